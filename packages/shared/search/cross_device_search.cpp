/*
 * Searches backed-up messages in memory. aktualisiere fetches entries from the backup, merges them
 * by key into the cache and sorts it newest first; suche then scans that cache without any
 * fetching. The cache is three lists sharing one index (entry, shown text, lowercase text), so
 * they must always change together. newest_ marks where the next fetch starts, and generation_
 * tells a suspended refresh that its results are no longer wanted.
 */
#include "shared/search/cross_device_search.h"

#include "shared/models/message_body.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace brenvoly {

namespace {

// What a backed-up body shows: the text of a reply, the name of a file; reactions show nothing.
// Plain text and any other JSON are shown as they are.
QString shownText(const QString& body) {
    const std::optional<Json> object = MessageBody::parseObject(body);
    if (!object) return body;
    // replyEnvelope has already established that "text" is a string, so at() and get() cannot
    // throw here.
    if (MessageBody::replyEnvelope(*object)) return json::fromStd(object->at("text").get<std::string>());
    if (MessageBody::isMedia(*object)) {
        const auto name = object->find("fileName");
        // A file without a usable name shows an empty text, which no search word can match.
        return name != object->end() && name->is_string() ? json::fromStd(name->get<std::string>()) : QString();
    }
    if (MessageBody::isReaction(*object) || MessageBody::isVapor(*object)) return QString();
    return body;
}

using EntryKey = std::tuple<QString, QString, QString>;

// The id alone does not identify an entry: the same id with another peer or direction is kept
// separately.
EntryKey keyOf(const RestoredMessage& m) {
    return {m.peerUsername, m.direction, m.msgId};
}

}  // namespace

CrossDeviceSearch::CrossDeviceSearch(HistoryBackupService* backup)
    : backup_(backup), generation_(std::make_shared<int>(0)) {}

// A suspended refresh holds its own reference to the counter, so it can still read the -1 after
// this object is gone.
CrossDeviceSearch::~CrossDeviceSearch() {
    *generation_ = -1;
}

void CrossDeviceSearch::clear() {
    cache_.clear();
    shown_.clear();
    lowered_.clear();
    // Forgetting the newest time makes the next refresh fetch without a start time.
    newest_.reset();
    ++*generation_;
}

QCoro::Task<int> CrossDeviceSearch::aktualisiere() {
    if (!backup_ || !backup_->hasKey()) {
        co_return 0;
    }
    std::optional<QString> since;
    if (newest_) {
        since = json::isoUtc(newest_->toUTC());
    }
    // Copies the pointer as well as the number, because members may no longer exist after the
    // await.
    const auto generation = generation_;
    const int startedIn = *generation;
    const QList<RestoredMessage> fetched = co_await backup_->restore(since);
    // This must run before any member is touched again.
    if (*generation != startedIn) {
        co_return 0;  // cleared or destroyed meanwhile: these entries belong to nobody here
    }
    if (fetched.isEmpty()) {
        co_return 0;
    }
    // Entries already cached keep what they show: only the fetched ones are read (a body that
    // is a large JSON object is parsed once, not again on every search).
    QList<RestoredMessage> merged = cache_;
    // These copies are made after the await, so they include whatever another refresh merged in
    // the meantime.
    QList<QString> shown = shown_;
    QList<QString> lowered = lowered_;
    std::map<EntryKey, qsizetype> index;
    for (qsizetype i = 0; i < merged.size(); ++i) {
        index[keyOf(merged[i])] = i;
    }
    for (const RestoredMessage& entry : fetched) {
        // The size is the position a new entry will take: with 3 cached entries it gets 3, and a
        // later entry with the same key finds 3 and replaces it.
        const auto [it, inserted] = index.try_emplace(keyOf(entry), merged.size());
        QString text = shownText(entry.text);
        QString lower = text.toLower();
        if (inserted) {
            merged.append(entry);
            shown.append(std::move(text));
            lowered.append(std::move(lower));
        } else {
            merged[it->second] = entry;
            shown[it->second] = std::move(text);
            lowered[it->second] = std::move(lower);
        }
    }
    std::vector<qsizetype> order(static_cast<std::size_t>(merged.size()));
    for (qsizetype i = 0; i < merged.size(); ++i) order[static_cast<std::size_t>(i)] = i;
    // Sorting positions instead of entries lets one order rearrange all three lists: times 10, 30,
    // 20 give the order 1, 2, 0. Equal times keep their previous order.
    std::stable_sort(order.begin(), order.end(),
                     [&merged](qsizetype a, qsizetype b) { return merged[a].timestamp > merged[b].timestamp; });
    cache_.clear();
    cache_.reserve(merged.size());
    shown_.clear();
    shown_.reserve(merged.size());
    lowered_.clear();
    lowered_.reserve(merged.size());
    for (const qsizetype i : order) {
        // Each position occurs once in the order, so nothing is read after being moved.
        cache_.append(std::move(merged[i]));
        shown_.append(std::move(shown[i]));
        lowered_.append(std::move(lowered[i]));
    }
    // The cache cannot be empty here, since at least one entry was fetched; its first entry is the
    // newest.
    newest_ = cache_.first().timestamp;
    co_return static_cast<int>(fetched.size());
}

QList<SearchHit> CrossDeviceSearch::suche(const QString& query, const QSet<QString>& localIds) const {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList words = query.toLower().split(whitespace, Qt::SkipEmptyParts);
    QList<SearchHit> hits;
    // Without this return a blank query would match every entry, as all_of is true for an empty
    // list.
    if (words.isEmpty()) {
        return hits;
    }
    for (qsizetype i = 0; i < cache_.size(); ++i) {
        const RestoredMessage& entry = cache_[i];
        const QString& text = lowered_[i];
        const bool matches =
            std::all_of(words.begin(), words.end(), [&](const QString& word) { return text.contains(word); });
        if (!matches) {
            continue;
        }
        // The last field is true when the message id is not among the local ones.
        hits.append(SearchHit{entry.peerUsername, entry.timestamp, shown_[i], !localIds.contains(entry.msgId)});
        // The cache runs from newest to oldest, so stopping at the limit drops the oldest matches.
        if (hits.size() >= kMaxHits) {
            break;
        }
    }
    return hits;
}

}  // namespace brenvoly
