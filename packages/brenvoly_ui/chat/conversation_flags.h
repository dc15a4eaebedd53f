#pragma once
// Local per-conversation flags (pinned, muted until, archived), the immutable book of them with
// its stored JSON form, and the split of the conversation list into shelves.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <optional>

#include "shared/models/conversation.h"
#include "shared/util/json_util.h"

// `forever` names the mute end without end here, not Qt's loop keyword macro.
#ifdef forever
#undef forever
#endif

namespace brenvoly {

class ConversationFlags {
public:
    struct Changes {
        std::optional<bool> pinned{};
        std::optional<QDateTime> mutedUntil{};
        std::optional<bool> archived{};
        bool clearMute = false;  // drops the mute end whatever mutedUntil says
    };

    // The mute end is held in UTC.
    explicit ConversationFlags(bool pinned = false, std::optional<QDateTime> mutedUntil = std::nullopt,
                               bool archived = false);

    bool pinned() const { return pinned_; }
    const std::optional<QDateTime>& mutedUntil() const { return mutedUntil_; }
    bool archived() const { return archived_; }

    // Fields not given keep their value. Use with designated initialisers: f.copyWith({.pinned = true}).
    ConversationFlags copyWith(const Changes& changes) const;
    // True when a mute end is set and lies strictly after `now`.
    bool isMuted(const QDateTime& now) const;
    bool isDefault() const { return *this == ConversationFlags(); }

    Json toJson() const;
    static ConversationFlags fromJson(const Json& object);

    // The mute end of muting without end: 9999-01-01 00:00:00 UTC.
    static const QDateTime& forever();

    bool operator==(const ConversationFlags& other) const;
    bool operator!=(const ConversationFlags& other) const { return !(*this == other); }

private:
    bool pinned_ = false;
    std::optional<QDateTime> mutedUntil_;
    bool archived_ = false;
};

size_t qHash(const ConversationFlags& flags, size_t seed = 0);

// An immutable, insertion-ordered map from conversation JID to flags that holds only entries
// differing from the default. Every operation answers a new book. Keys are used verbatim.
class ConversationFlagsBook {
public:
    using Entry = QPair<QString, ConversationFlags>;

    ConversationFlagsBook() = default;
    static const ConversationFlagsBook& empty();

    // The record of `jid`, or the default record.
    ConversationFlags of(const QString& jid) const;
    const QList<Entry>& entries() const { return entries_; }
    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }

    // An existing entry keeps its place, a new one goes last; the default record removes the entry.
    ConversationFlagsBook withFlags(const QString& jid, const ConversationFlags& flags) const;
    ConversationFlagsBook togglePin(const QString& jid) const;
    // Archiving unpins; un-archiving does not pin again.
    ConversationFlagsBook toggleArchive(const QString& jid) const;
    // No time unmutes.
    ConversationFlagsBook muteUntil(const QString& jid, const std::optional<QDateTime>& time) const;
    // Only the given JIDs, with mute ends that are not after `now` cleared.
    ConversationFlagsBook prune(const QSet<QString>& jids, const QDateTime& now) const;

    // Compact JSON text, keys in the book's order; "{}" for the empty book.
    QString encode() const;
    // Never fails: anything unreadable gives the empty book; members that are not objects are skipped.
    static ConversationFlagsBook decode(const std::optional<QString>& text);

    // Same entries, in any order.
    bool operator==(const ConversationFlagsBook& other) const;
    bool operator!=(const ConversationFlagsBook& other) const { return !(*this == other); }

private:
    QList<Entry> entries_;
};

size_t qHash(const ConversationFlagsBook& book, size_t seed = 0);

struct ConversationShelf {
    QList<Conversation> active;    // pinned ones, then the normal ones
    QList<Conversation> archived;
    int archivedUnread = 0;
};

// Looks each conversation up under its JID as given (no normalisation); each group newest first.
ConversationShelf buildConversationShelf(const QList<Conversation>& conversations, const ConversationFlagsBook& book);

}  // namespace brenvoly
