#pragma once
// The conversation flags of this machine's user, kept in the preferences store and announced to
// the chat list after every change.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "brenvoly_ui/chat/conversation_flags.h"
#include "desktop/platform/preferences_store.h"

namespace brenvoly {

class ConversationFlagsService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    static inline const QString kStoreKey = QStringLiteral("brenvoly_conversation_flags");

    // Reads the stored book at once; the store must outlive the service.
    explicit ConversationFlagsService(PreferencesStore& store, Clock clock = {}, QObject* parent = nullptr);

    const ConversationFlagsBook& book() const { return book_; }
    // The flags of `jid` after normalisation.
    ConversationFlags of(const QString& jid) const;
    bool isMuted(const QString& jid) const;

    void togglePin(const QString& jid);
    void toggleArchive(const QString& jid);
    // No end time unmutes.
    void mute(const QString& jid, const std::optional<QDateTime>& until);
    // Keeps only the given conversations (the chat engine's complete set) and drops passed mutes.
    void prune(const QStringList& jids);

signals:
    void changed();

private:
    void load();
    void apply(const ConversationFlagsBook& next);

    PreferencesStore& store_;
    Clock clock_;
    ConversationFlagsBook book_;
};

}  // namespace brenvoly
