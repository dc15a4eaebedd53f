#pragma once
// Actions on whole conversations and sessions: setting up an end-to-end session with a peer
// (one set-up per peer at a time, shared by every caller), deleting a conversation or a message.
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/providers/chat_state.h"

namespace brenvoly {

// One session set-up in flight; every caller that asks meanwhile waits for the same one.
class SessionSetup : public QObject {
    Q_OBJECT
public:
    bool done = false;
signals:
    void finished();
};

// A recall waiting for the server's answer; completes once.
class RecallWaiter : public QObject {
    Q_OBJECT
public:
    bool done = false;
    void complete(bool success) {
        if (done) return;
        done = true;
        emit completed(success);
    }
signals:
    void completed(bool success);
};

class ConversationActions : public ChatState {
public:
    // Makes sure a session with `userName` exists: fetches the peer's pre-key bundle and builds
    // the session, unless one exists or a set-up for that user name is already running (then it
    // waits for that one). Failures are logged, not passed on.
    QCoro::Task<void> establishSession(QString userName);
    // Removes the conversation here, in the store (with its outbox rows) and on the server.
    QCoro::Task<void> deleteConversation(QString peerJid);
    // Removes one message here, in the store and from the outbox when it still waits there.
    // Only the user's own message is also deleted on the server; a message of the peer is
    // removed on this device alone (the peer's copy is not the user's to delete). Both sides may
    // use one id: `own` names the side (the user's message or the peer's); without it, the first
    // message of that id in the list. The store remembers the message as deleted.
    QCoro::Task<void> deleteMessage(QString peerJid, QString messageId, std::optional<bool> own = std::nullopt);

    // Undo send: asks the server to recall a just-sent text and waits for its answer; true when
    // the message was recalled (it is then gone here and in the store).
    QCoro::Task<bool> recallMessage(QString peerJid, QString messageId);

protected:
    using ChatState::ChatState;

    // Recalls waiting for "recall_message_ack", by message id.
    QHash<QString, QPointer<RecallWaiter>> _recallWaiters;
    // Removes every message with one of `ids` (and, with `onlyFrom`, sent from that JID) from
    // the live list and the record; true if any.
    bool removeMessages(const QString& jid, const QSet<QString>& ids,
                        const std::optional<QString>& onlyFrom = std::nullopt);

    // Whether the encryption service holds a session under `key` (JID or user name).
    bool hasSessionFor(const QString& key) const;
    // The key under which a session with the peer exists: the JID, else its user name.
    std::optional<QString> sessionKeyFor(const QString& jid) const;
    // The lane key that orders every encrypt and decrypt of one peer's session.
    static QString laneKey(const QString& jidOrUser);

private:
    QCoro::Task<void> _doEstablishSession(QString userName);

    QHash<QString, QPointer<SessionSetup>> _sessionSetups;
};

}  // namespace brenvoly
