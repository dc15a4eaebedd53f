#include "desktop/services/conversation_flags_service.h"

#include <QSet>

#include "shared/models/jid.h"

namespace brenvoly {

ConversationFlagsService::ConversationFlagsService(PreferencesStore& store, Clock clock, QObject* parent)
    : QObject(parent),
      store_(store),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {
    load();
}

void ConversationFlagsService::load() {
    // The store answers synchronously, so the stored book is in place before anyone can change
    // the flags: nothing has to be merged.
    std::optional<QString> text;
    try {
        text = store_.getString(kStoreKey);
    } catch (...) {
        return;  // an unreachable store leaves the empty book
    }
    const ConversationFlagsBook stored = ConversationFlagsBook::decode(text);
    if (stored != book_) {
        book_ = stored;
        emit changed();
    }
}

ConversationFlags ConversationFlagsService::of(const QString& jid) const {
    return book_.of(normalizeJid(jid));
}

bool ConversationFlagsService::isMuted(const QString& jid) const {
    return of(jid).isMuted(clock_());
}

void ConversationFlagsService::togglePin(const QString& jid) {
    apply(book_.togglePin(normalizeJid(jid)));
}

void ConversationFlagsService::toggleArchive(const QString& jid) {
    apply(book_.toggleArchive(normalizeJid(jid)));
}

void ConversationFlagsService::mute(const QString& jid, const std::optional<QDateTime>& until) {
    apply(book_.muteUntil(normalizeJid(jid), until));
}

void ConversationFlagsService::prune(const QStringList& jids) {
    QSet<QString> normalised;
    for (const auto& jid : jids) {
        normalised.insert(normalizeJid(jid));
    }
    const ConversationFlagsBook next = book_.prune(normalised, clock_());
    if (next != book_) {
        apply(next);
    }
}

void ConversationFlagsService::apply(const ConversationFlagsBook& next) {
    if (next == book_) {
        return;
    }
    book_ = next;
    emit changed();
    try {
        // A failed write is not reported: the change stays in memory for this run.
        store_.setString(kStoreKey, book_.encode());
    } catch (...) {
    }
}

}  // namespace brenvoly
