#pragma once
// The chat engine's state: conversations and their live message lists, the online set, the
// open conversation and the current user, the timers, and what happens each time the
// connection becomes authenticated. The engine is one object built from six concerns, each a
// layer over the previous one (ChatState, ConversationActions, EncryptedSender,
// IncomingMessageDispatcher, VaporManager, OutgoingMessageSender); ChatProvider is the whole.
//
// Change notification is the signal `changed()`; it is emitted exactly where the screens need a
// rebuild, never for internal bookkeeping.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/providers/local_data_health.h"
#include "desktop/providers/ordered_map.h"
#include "desktop/providers/peer_work_queue.h"
#include "shared/models/conversation.h"
#include "shared/backup/history_backup_service.h"
#include "shared/drafts/draft.h"
#include "shared/drafts/draft_sync_service.h"
#include "shared/search/cross_device_search.h"
#include "shared/search/search_hit.h"
#include "shared/models/message.h"
#include "shared/util/json_util.h"
#include "websocket_client/connection_state.h"

namespace brenvoly {

class CallSoundService;
class EncryptionService;
class FileUploadServiceBase;
class MessageRecallService;
class MessageStore;
class PreferencesService;
class PreKeyService;
class ProfileService;
class SessionService;
class WebSocketBridgeService;

// Durations of the engine; the defaults are the product's, tests pass short ones.
struct ChatTimings {
    std::chrono::milliseconds refresh{120'000};     // conversation list, outbox, open history
    std::chrono::milliseconds catchUp{300'000};     // "messages_since"
    std::chrono::milliseconds typingClear{5'000};   // a "typing" flag clears itself
    std::chrono::milliseconds vaporAfterRead{5'000};
    std::chrono::milliseconds recallWait{8'000};
    // The clock of new text ids (epoch milliseconds); empty: the system clock.
    std::function<qint64()> idClock;
};

// The services the engine uses but does not own (all kept by the composition root).
struct ChatServices {
    EncryptionService* encryption = nullptr;
    FileUploadServiceBase* upload = nullptr;
    MessageRecallService* recall = nullptr;
    PreKeyService* preKeys = nullptr;
    SessionService* session = nullptr;
    WebSocketBridgeService* bridge = nullptr;
};

// A reaction whose target message is not held yet.
struct PendingReaction {
    QString emoji;
    QString username;
};

class ChatState : public QObject {
    Q_OBJECT
public:
    ~ChatState() override;

    // Attached by the composition root after construction; may stay empty.
    QPointer<ProfileService> profileService;
    // The user's choices on read receipts and typing indicators; without it both are on.
    QPointer<PreferencesService> preferencesService;

    // ---- Per login -------------------------------------------------------------------------
    // The logged-in user ("" clears it). Another user than before starts a new catch-up point.
    void setCurrentUser(const QString& userName);
    // Points the message store at the account's own database file.
    QCoro::Task<void> switchAccount(QString userName);
    // Local history, backup and draft keys, backup restore, draft request.
    QCoro::Task<void> startHistory(QString userName, QString password);
    // Fills memory from the message store, then notifies.
    QCoro::Task<void> loadLocalHistory();
    // Writes the server's history backup into the message store, then reloads.
    QCoro::Task<void> restoreHistory();
    // Forgets the logged-in user's chat state (conversations, lists, online set, open chat).
    void clearLocalState();
    // Stops the timers and subscriptions and ends change notification.
    void dispose();

    // ---- Requests --------------------------------------------------------------------------
    void requestConversations();
    void loadHistory(const QString& jid);
    void requestMessagesSince(const std::optional<QString>& since);
    void klopfe(const QString& peerJid);
    void zeigeAnwesenheit(bool shared);
    QCoro::Task<bool> checkUserExists(QString userName);
    // Keeps the draft for the peer (by user name) and syncs it sealed to the server.
    QCoro::Task<void> merkeEntwurf(QString peerJid, QString text);
    // The draft kept for the peer (by user name), or none.
    std::optional<Draft> entwurfFuer(const QString& peerJid) const;
    // Searches the history of every device of the user (newer backup entries fetched first).
    QCoro::Task<QList<SearchHit>> sucheUeberGeraete(QString query);

    // ---- Accessors -------------------------------------------------------------------------
    // Conversations in insertion order (a copy made at the call).
    QList<Conversation> conversations() const { return _conversations.values(); }
    QStringList conversationJids() const { return _conversations.keys(); }
    std::optional<Conversation> getConversation(const QString& jid) const;
    // The live list under exactly that key; an empty, unstored list when there is none.
    QList<Message> getMessagesForConversation(const QString& jid) const;
    bool isUserOnline(const QString& jid) const;
    bool canRecall() const;
    std::optional<QString> currentUserJid() const { return _currentUserJid; }
    std::optional<QString> currentChatJid() const { return _currentChatJid; }
    bool anwesenheitGeteilt() const { return _anwesenheitGeteilt; }
    void setAnwesenheitGeteilt(bool shared);
    // The catch-up point: the newest message time seen by the catch-up for this account.
    std::optional<QString> lastSince() const { return _lastSince; }
    // Whether the per-login set-up (user, store account, local history) has finished, so the
    // outbox flush and the catch-up may use the store.
    bool accountReady() const { return _accountReady; }

    // ---- Local data ------------------------------------------------------------------------
    // Whether the key store and the message store can be read and written, as far as the
    // engine and the login have met them.
    const LocalDataHealth& localData() const { return _localData; }
    // Records a failed access to a store; a failure that is no store's own error (a protocol
    // error, say) changes nothing. Listeners are told when what is shown changes.
    void noteStoreFailure(LocalStore store, StoreAccess access, const std::exception& error);
    void noteStoreFault(LocalStore store, StoreAccess access, StorageFault fault);
    // Records that an access to a store worked (again).
    void noteStoreSuccess(LocalStore store, StoreAccess access);

    // ---- Shared by the concerns ------------------------------------------------------------
    // Stores and backs up one message ("sent" or "received"), without waiting; a failure is
    // logged and shown as the message store's trouble. The stored and backed-up body is
    // `wireBody` when given (the body as it travels), else the message's body.
    void persistAndBackup(const QString& jid, const Message& message, const QString& direction,
                          const std::optional<QString>& wireBody = std::nullopt);
    // The same, waiting until the store has written the row (false when it failed; then nothing
    // is backed up).
    QCoro::Task<bool> persistAndBackupNow(QString jid, Message message, QString direction,
                                          std::optional<QString> wireBody = std::nullopt);

signals:
    // Something the screens show has changed.
    void changed();
    // A call frame for the call service: {"type", ...payload}.
    void callEvent(const brenvoly::Json& event);
    // The per-login set-up finished (or was undone by a new login).
    void accountReadyChanged(bool ready);

protected:
    ChatState(const ChatServices& services, QString supportDir, ChatTimings timings,
              QObject* parent);

    // Provided by later concerns.
    virtual void handleIncomingMessage(const Json& frame) = 0;
    virtual QCoro::Task<void> _flushOutbox() = 0;
    virtual void disposeIncoming() = 0;
    // Unread count 0, read receipts and "conversation_read" (VaporManager).
    virtual void markConversationRead(const QString& jid) = 0;

    void notifyListeners();
    MessageStore& messageStore();
    bool bridgeAuthenticated() const;
    ConnectionState bridgeState() const;
    std::optional<QString> bridgeToken() const;

    // A new record: name = user name of the JID, unread 0, not typing.
    static Conversation newConversation(const QString& jid, QList<Message> messages,
                                        QDateTime lastActivity, int unreadCount = 0,
                                        const QString& name = {});
    // Replaces `message` in the live list (by index) and in the record's list (by id).
    void replaceMessageAt(const QString& jid, qsizetype index, const Message& message);
    // Appends to the live list and the record (created when missing) with the given values; a
    // message they hold already (same id and side) is not appended twice.
    void appendToConversation(const QString& jid, const Message& message, const QDateTime& activity,
                              std::optional<int> unreadCount);
    static qsizetype indexOfId(const QList<Message>& list, const QString& id);
    // A message is known by its sender and its id: the index of the user's own message (`own`)
    // or of the peer's message with that id.
    qsizetype indexOfMessage(const QList<Message>& list, const QString& id, bool own) const;
    // The message a reaction of `reactorUserName` names by `targetId`: when both sides hold a
    // message of that id, the other side's (people react to what they were sent), else the one.
    qsizetype indexOfReactionTarget(const QList<Message>& list, const QString& targetId,
                                    const QString& reactorUserName) const;
    // Whether the user sent it.
    bool isOwnMessage(const Message& message) const;
    // "sent" or "received", as the store keeps it.
    QString directionOf(const Message& message) const;
    // The form a message is stored and backed up in (the wire body when given).
    static Message storedForm(const Message& message, const std::optional<QString>& wireBody);
    // Backs up a stored message (vapor messages are never backed up: they exist to dissolve).
    void backupStored(const QString& jid, const Message& stored, const QString& direction);
    // A local notice (metadata "system"): shown only, never stored, sent or receipted.
    static bool isSystemNotice(const Message& message);
    // A timed vapor message of the user's own whose lifetime ended by `now`.
    bool isExpiredOwnVapor(const Message& message, const QDateTime& now) const;

    // The engine's services.
    ChatServices _services;
    ChatTimings _timings;
    QString _supportDir;  // where the message store keeps its files

    OrderedMap<Conversation> _conversations;
    OrderedMap<QList<Message>> _messages;
    QSet<QString> _onlineUsers;
    QHash<QString, QTimer*> _vaporTimers;
    // Counts the "typing" frames of each peer: only the newest frame's clear time ends the flag.
    QHash<QString, quint64> _typingFrames;
    // Reactions waiting for their target, keyed by conversation and target id (see
    // pendingReactionKey), oldest first; at most kMaxPendingReactions are kept.
    OrderedMap<QList<PendingReaction>> _pendingReactions;
    qsizetype _pendingReactionCount = 0;
    static constexpr qsizetype kMaxPendingReactions = 500;
    static QString pendingReactionKey(const QString& jid, const QString& messageId);
    // The user's preferences allow sending read receipts / typing frames.
    bool readReceiptsWanted() const;
    bool typingIndicatorsWanted() const;
    bool soundWanted() const;
    std::optional<QString> _currentUserJid;
    std::optional<QString> _currentChatJid;
    std::optional<QString> _lastSince;
    QTimer* _refreshTimer = nullptr;
    QTimer* _syncTimer = nullptr;
    CallSoundService* _callSounds = nullptr;
    bool _anwesenheitGeteilt = true;
    bool _flushing = false;
    // Peers whose outbox rows are being sent, and those asked for again meanwhile.
    QSet<QString> _flushingPeers;
    QSet<QString> _flushAgain;
    // Counts authenticated connections. A row of the outbox stays until the server acknowledges
    // its id; it is sent once per connection: `_sentOnConnection` holds the connection number it
    // went out on, or kAcknowledged once the server has it (until the account changes).
    quint64 _connectionNumber = 0;
    QHash<QString, quint64> _sentOnConnection;
    static constexpr quint64 kAcknowledged = ~quint64(0);
    // Changes whenever the logged-in user changes and at disposal: work that resumes after a
    // wait compares it with the value it started with and stops without touching anything when
    // they differ (another account's lists, store and sessions are not its to change).
    quint64 _accountGeneration = 0;
    bool stillAccount(quint64 generation) const { return !_disposed && generation == _accountGeneration; }
    QSet<QString> _receiptedIds;
    // The one knock notice each peer has in its list (peer -> notice id), oldest peer first.
    OrderedMap<QString> _knockNotices;
    // How many peers keep a knock notice, and how many keep a notice of a new device (each
    // kind bounded on its own).
    static constexpr qsizetype kMaxKnockAndDeviceNoticePeers = 200;
    // The one notice of a new device each conversation has in its list (peer -> notice id).
    OrderedMap<QString> _deviceNotices;
    // Forgets what belongs to the previous account (sent and receipted ids, knock and device
    // notices) and moves `_accountGeneration` on.
    void clearAccountBookkeeping();
    PeerWorkQueue _peerQueue;
    HistoryBackupService _historyBackup;
    DraftSyncService _entwuerfe;
    CrossDeviceSearch _geraeteSuche;
    bool _disposed = false;
    // The unread counts are asked for once the first catch-up of a connection is in, so the
    // server's counts (which include the caught-up messages) are not added to a second time.
    bool _unreadCountsAfterCatchUp = false;

private:
    void onConnectionState(ConnectionState state);
    void runOnlineWork();
    void onRefreshTick();
    void setAccountReady(bool ready);

    // Writes one message row; a failure is logged and recorded.
    QCoro::Task<void> saveQuietly(QString jid, Message stored, QString direction);

    LocalDataHealth _localData;
    std::unique_ptr<MessageStore> _messageStore;
    QString _storeAccount;       // the account the store was last switched to
    bool _accountReady = false;  // user set, store switched to that user, history loaded
    bool _onlineWorkPending = false;
    QMetaObject::Connection _messageSubscription;
    QMetaObject::Connection _stateSubscription;
};

}  // namespace brenvoly
