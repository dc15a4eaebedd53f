#pragma once
// The chat part of the test server: encrypted messages between users, the offline queue and
// the catch-up ("messages_since"), acknowledgements, the conversation list and unread counts,
// and presence: each change is told to the other users, a client that authenticates is told
// who is online at that moment, and a user whose last connection ends goes offline (and online
// again when the user authenticates anew without having said "offline").
// It plugs into TestServer through its frame hook, so the core server knows nothing of chats.
//
// Every "encrypted_message" is kept (like a real server keeps it until it expires) with a
// server time that strictly grows, so a catch-up answers messages in sending order. A message
// whose recipient is online is also pushed live; the catch-up answers every kept message of the
// user since the asked time, the client filters what it already holds.
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include "shared/util/json_util.h"
#include "support/test_server.h"

namespace brenvoly::testing {

class TestChatServer : public QObject {
    Q_OBJECT
public:
    struct StoredMessage {
        QString serverId;
        QString clientId;
        QString fromUser;  // lower-case user names
        QString toUser;
        QString ciphertext;  // base64 text as the sender sent it
        QDateTime time;      // server time, UTC
        bool deliveredLive = false;
    };

    explicit TestChatServer(TestServer& server, QObject* parent = nullptr);

    // ---- Controls -------------------------------------------------------------------------
    // The catch-up names its fields "sender_username", "recipient_username", "content",
    // "serverId" (no "id") and "created_at" instead of "from", "to", "body", "id", "timestamp".
    void setAliasFieldNames(bool on) { aliases_ = on; }
    // false: "encrypted_message" is kept but never pushed live (as if the recipient were away).
    void setLiveDelivery(bool on) { liveDelivery_ = on; }
    // false: no "message_ack" is sent.
    void setAcknowledge(bool on) { acknowledge_ = on; }
    // true: "encrypted_message" frames are ignored, as if they were lost with the connection.
    void setLoseMessages(bool on) { lose_ = on; }
    // Drops every connection of `user` `count` times, each right after one of the next
    // `withinMessages` "encrypted_message" frames kept (any sender); which ones is drawn from
    // `seed`, so a run can be repeated. Frames still on their way in that connection are lost.
    void scheduleDrops(const QString& user, int count, int withinMessages, quint32 seed);
    int dropsDone() const { return dropsDone_; }
    // How "recall_message" is answered: recalled (the sender gets "recall_message_ack" with
    // success true and the peer "message_recalled"), refused (success false) or not at all.
    enum class RecallAnswer { recall, refuse, silent };
    void setRecallAnswer(RecallAnswer answer) { recallAnswer_ = answer; }
    // Frames the server pushes on its own: a new device of `user` logged in (told to the
    // user's connections and to every other online user), the user's contact list, and a plain
    // unencrypted "message" from `from` to `to` (sent to both users' connections).
    void announceNewDevice(const QString& user, const QString& deviceName, const QString& platform);
    void sendContacts(const QString& user, const QList<std::pair<QString, QString>>& jidAndName);
    void sendPlainMessage(const QString& from, const QString& to, const QString& id, const QString& body);
    // Keeps a message as if `from` had sent it (ciphertext as base64 text); pushes it live when
    // the recipient is online and live delivery is on. Answers the stored record.
    StoredMessage deliver(const QString& from, const QString& to, const QString& clientId,
                          const QString& ciphertext);

    // ---- What it holds --------------------------------------------------------------------
    QList<StoredMessage> messages() const { return messages_; }
    QList<StoredMessage> messagesBetween(const QString& a, const QString& b) const;
    int unreadCount(const QString& user, const QString& peer) const;
    int catchUpRequests(const QString& user) const { return catchUps_.value(user.toLower()); }

signals:
    void messageStored(const QString& fromUser, const QString& toUser, const QString& clientId);

private:
    void onEncrypted(const TestClient& from, const Json& frame);
    void onMessagesSince(const TestClient& from, const Json& frame);
    void onConversations(const TestClient& from, const Json& frame);
    void onConversationReads(const TestClient& from, const Json& frame);
    void onConversationRead(const TestClient& from, const Json& frame);
    void onHistory(const TestClient& from, const Json& frame);
    void onRecall(const TestClient& from, const Json& frame);
    void onPresence(const TestClient& from, const Json& frame);
    void onPresenceScope(const TestClient& from, const Json& frame);
    void onAuthenticated(quint64 clientId, const QString& user);
    void onDisconnected(const QString& user);
    static Json presenceFrame(const QString& user, const QString& status);
    QDateTime nextTime();
    Json catchUpElement(const StoredMessage& m) const;

    TestServer& server_;
    QList<StoredMessage> messages_;
    QMap<QString, QMap<QString, int>> unread_;  // user -> peer -> count
    QMap<QString, int> catchUps_;
    QDateTime lastTime_;
    bool aliases_ = false;
    bool liveDelivery_ = true;
    bool acknowledge_ = true;
    bool lose_ = false;
    QString dropUser_;
    QList<int> dropPoints_;  // message counts after which the user is dropped, ascending
    int keptSinceSchedule_ = 0;
    int dropsDone_ = 0;
    RecallAnswer recallAnswer_ = RecallAnswer::recall;
    QMap<QString, bool> presenceShared_;  // user -> shares presence
    QMap<QString, QString> presence_;     // user -> last status announced; "dropped": lost while online
};

}  // namespace brenvoly::testing
