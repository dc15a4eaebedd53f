/*
 * Turns pin, mute and archive flags into small value records, keeps them per JID in a
 * copy-on-change book, reads and writes that book as JSON, and uses it to split a conversation
 * list. The toggles and muteUntil read the current record with of(), change it through copyWith()
 * and store it with withFlags(), which drops a record equal to the default. The book's equality,
 * hashing and lookup lean on that, and on each JID occurring once.
 */
#include "brenvoly_ui/chat/conversation_flags.h"

#include <QHash>
#include <QTimeZone>
#include <algorithm>

namespace brenvoly {

namespace {

// An invalid time counts as no time. As the constructor passes its argument through here, a mute
// end that is set is valid and in UTC, which isMuted() and toJson() take for granted.
std::optional<QDateTime> toUtc(std::optional<QDateTime> time) {
    if (time && time->isValid()) {
        return time->toUTC();
    }
    return std::nullopt;
}

// ISO-8601 text; a text without a zone designator is local time.
std::optional<QDateTime> parseIsoLocal(const QString& text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        t = QDateTime::fromString(text, Qt::ISODate);
    }
    // Text that fits neither format gives nullopt, so a damaged mute end reads as "not muted"
    // while the rest of the record is still used.
    if (!t.isValid()) {
        return std::nullopt;
    }
    return t.toUTC();
}

QString isoMillisUtc(const QDateTime& time) {
    // QDateTime holds milliseconds only, so no microsecond digits ever follow.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

}  // namespace

ConversationFlags::ConversationFlags(bool pinned, std::optional<QDateTime> mutedUntil, bool archived)
    : pinned_(pinned), mutedUntil_(toUtc(std::move(mutedUntil))), archived_(archived) {}

ConversationFlags ConversationFlags::copyWith(const Changes& changes) const {
    // An empty mutedUntil means "keep the old one", so it can't also express removal; that is what
    // clearMute is for, and it is applied last to win.
    std::optional<QDateTime> mute = changes.mutedUntil ? changes.mutedUntil : mutedUntil_;
    if (changes.clearMute) {
        mute.reset();
    }
    return ConversationFlags(changes.pinned.value_or(pinned_), mute, changes.archived.value_or(archived_));
}

bool ConversationFlags::isMuted(const QDateTime& now) const {
    return mutedUntil_ && *mutedUntil_ > now;
}

// Fields at their default are left out, so a default record becomes {}, and fromJson() reads a
// missing key as that same default.
Json ConversationFlags::toJson() const {
    Json out = Json::object();
    if (pinned_) {
        out["pinned"] = true;
    }
    if (archived_) {
        out["archived"] = true;
    }
    if (mutedUntil_) {
        out["mutedUntil"] = json::toStd(isoMillisUtc(*mutedUntil_));
    }
    return out;
}

ConversationFlags ConversationFlags::fromJson(const Json& object) {
    if (!object.is_object()) {
        return ConversationFlags();
    }
    // Just a JSON true counts. A number 1 or the text "true" reads as false, and the type test
    // before get() keeps a wrong type from throwing.
    const auto literalTrue = [&](const char* key) {
        const auto it = object.find(key);
        return it != object.end() && it->is_boolean() && it->get<bool>();
    };
    std::optional<QDateTime> mute;
    const auto it = object.find("mutedUntil");
    if (it != object.end() && it->is_string()) {
        mute = parseIsoLocal(json::fromStd(it->get<std::string>()));
    }
    return ConversationFlags(literalTrue("pinned"), mute, literalTrue("archived"));
}

// Built on first use and shared afterwards. Year 9999 still has the four digits that
// isoMillisUtc() writes, so the value survives being stored and read back.
const QDateTime& ConversationFlags::forever() {
    static const QDateTime time(QDate(9999, 1, 1), QTime(0, 0), QTimeZone::utc());
    return time;
}

bool ConversationFlags::operator==(const ConversationFlags& other) const {
    return pinned_ == other.pinned_ && archived_ == other.archived_ && mutedUntil_ == other.mutedUntil_;
}

size_t qHash(const ConversationFlags& flags, size_t seed) {
    // -1 is also a real instant, one millisecond before the epoch, so has_value() is hashed beside
    // it to tell "no mute" from that time.
    const qint64 mute = flags.mutedUntil() ? flags.mutedUntil()->toMSecsSinceEpoch() : -1;
    return qHashMulti(seed, flags.pinned(), flags.archived(), flags.mutedUntil().has_value(), mute);
}

const ConversationFlagsBook& ConversationFlagsBook::empty() {
    static const ConversationFlagsBook book;
    return book;
}

// A linear search may stop at the first hit because a JID has one entry at most.
ConversationFlags ConversationFlagsBook::of(const QString& jid) const {
    for (const auto& e : entries_) {
        if (e.first == jid) {
            return e.second;
        }
    }
    return ConversationFlags();
}

ConversationFlagsBook ConversationFlagsBook::withFlags(const QString& jid, const ConversationFlags& flags) const {
    ConversationFlagsBook out(*this);
    // The search runs on the copy, not on entries_: begin() detaches the copied list from this
    // book, so the erase or assignment through the iterator leaves this book as it was.
    const auto it = std::find_if(out.entries_.begin(), out.entries_.end(), [&](const Entry& e) { return e.first == jid; });
    if (flags.isDefault()) {
        if (it != out.entries_.end()) {
            out.entries_.erase(it);
        }
    } else if (it != out.entries_.end()) {
        it->second = flags;
    } else {
        out.entries_.append({jid, flags});
    }
    return out;
}

ConversationFlagsBook ConversationFlagsBook::togglePin(const QString& jid) const {
    const ConversationFlags current = of(jid);
    return withFlags(jid, current.copyWith({.pinned = !current.pinned()}));
}

ConversationFlagsBook ConversationFlagsBook::toggleArchive(const QString& jid) const {
    const ConversationFlags current = of(jid);
    if (current.archived()) {
        return withFlags(jid, current.copyWith({.archived = false}));
    }
    // Both fields change in one record. A pinned, unmuted chat becomes {archived}; the next toggle
    // yields the default record, and withFlags() then removes the entry.
    return withFlags(jid, current.copyWith({.pinned = false, .archived = true}));
}

ConversationFlagsBook ConversationFlagsBook::muteUntil(const QString& jid, const std::optional<QDateTime>& time) const {
    const ConversationFlags current = of(jid);
    // An invalid time takes the same way as no time and unmutes.
    if (time && time->isValid()) {
        return withFlags(jid, current.copyWith({.mutedUntil = time->toUTC()}));
    }
    return withFlags(jid, current.copyWith({.clearMute = true}));
}

ConversationFlagsBook ConversationFlagsBook::prune(const QSet<QString>& jids, const QDateTime& now) const {
    ConversationFlagsBook out;
    for (const auto& e : entries_) {
        if (!jids.contains(e.first)) {
            continue;
        }
        ConversationFlags flags = e.second;
        // The exact opposite of the test in isMuted(): a mute ending at 12:00 is cleared when now
        // is 12:00.
        if (flags.mutedUntil() && !(*flags.mutedUntil() > now)) {
            flags = flags.copyWith({.clearMute = true});
        }
        // Tested after the mute was cleared, so a chat whose one flag was an expired mute leaves
        // the book.
        if (!flags.isDefault()) {
            out.entries_.append({e.first, flags});
        }
    }
    return out;
}

QString ConversationFlagsBook::encode() const {
    Json out = Json::object();
    for (const auto& e : entries_) {
        out[json::toStd(e.first)] = e.second.toJson();
    }
    return json::fromStd(json::dump(out));
}

ConversationFlagsBook ConversationFlagsBook::decode(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) {
        return empty();
    }
    const auto parsed = json::parseObject(json::toStd(*text));
    if (!parsed) {
        return empty();
    }
    ConversationFlagsBook book;
    for (const auto& [key, value] : parsed->items()) {
        if (!value.is_object()) {
            continue;
        }
        const ConversationFlags flags = ConversationFlags::fromJson(value);
        // {} or {"pinned": false} reads as the default and gets no entry, as the book holds none
        // of those.
        if (!flags.isDefault()) {
            // A repeated key keeps its first place and its last value, as a JSON object reads.
            book = book.withFlags(json::fromStd(key), flags);
        }
    }
    return book;
}

bool ConversationFlagsBook::operator==(const ConversationFlagsBook& other) const {
    // With equal sizes and unique JIDs, finding each entry of one side in the other is enough; no
    // second pass the other way is needed.
    if (entries_.size() != other.entries_.size()) {
        return false;
    }
    for (const auto& e : entries_) {
        const auto it = std::find_if(other.entries_.cbegin(), other.entries_.cend(),
                                     [&](const Entry& o) { return o.first == e.first; });
        if (it == other.entries_.cend() || it->second != e.second) {
            return false;
        }
    }
    return true;
}

size_t qHash(const ConversationFlagsBook& book, size_t seed) {
    // Order-independent: the pairs' hashes are summed.
    size_t sum = 0;
    for (const auto& e : book.entries()) {
        // The inner seed is fixed so that a pair hashes alike at any place; the caller's seed is
        // mixed in once at the end.
        sum += qHashMulti(0, e.first, qHash(e.second));
    }
    return qHashMulti(seed, book.size(), sum);
}

ConversationShelf buildConversationShelf(const QList<Conversation>& conversations, const ConversationFlagsBook& book) {
    QList<Conversation> pinned;
    QList<Conversation> normal;
    ConversationShelf shelf;
    for (const auto& c : conversations) {
        const ConversationFlags flags = book.of(c.jid());
        // Archived is asked first: stored text may carry both flags, and such a chat goes to the
        // archive alone.
        if (flags.archived()) {
            shelf.archived.append(c);
        } else if (flags.pinned()) {
            pinned.append(c);
        } else {
            normal.append(c);
        }
    }
    // The strict comparison with a stable sort leaves chats of equal activity time in their
    // incoming order.
    const auto newestFirst = [](const Conversation& a, const Conversation& b) {
        return a.lastActivity() > b.lastActivity();
    };
    std::stable_sort(pinned.begin(), pinned.end(), newestFirst);
    std::stable_sort(normal.begin(), normal.end(), newestFirst);
    std::stable_sort(shelf.archived.begin(), shelf.archived.end(), newestFirst);
    shelf.active = pinned + normal;
    for (const auto& c : shelf.archived) {
        // Counts messages, not chats: two archived chats with 2 and 3 unread give 5.
        shelf.archivedUnread += c.unreadCount();
    }
    return shelf;
}

}  // namespace brenvoly
