/*
 * Holds the base layer of the chat engine: in-memory conversations and message lists, the
 * per-login set-up, the reaction to an authenticated connection, and the path of a message to the
 * local store and the server backup. A login sets the user, points the store at that account and
 * loads the history; when the load ends with the two still matching, the account counts as ready.
 * Outbox flush and catch-up need both an authenticated connection and a ready account, and
 * whichever comes second starts them. Coroutines here test a guarded pointer after a wait before
 * they touch members again. Store results feed a health record, and listeners are told when it
 * changes.
 */
#include "desktop/providers/chat_state.h"

#include <QDateTime>

#include "desktop/services/call_sound_service.h"
#include "desktop/services/message_store.h"
#include "desktop/services/preferences_service.h"
#include "desktop/services/profile_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/log.h"
#include "websocket_client/websocket_client.h"

namespace brenvoly {

namespace {
// Stands in for a missing catch-up point, so the first request of an account asks for messages
// from the beginning of time.
const QString kEpoch = QStringLiteral("1970-01-01T00:00:00.000Z");
}  // namespace

// The search is given the address of `_historyBackup`, which the header declares before it.
// Members are built in declaration order, so keep the two in that order.
ChatState::ChatState(const ChatServices& services, QString supportDir, ChatTimings timings,
                     QObject* parent)
    : QObject(parent),
      _services(services),
      _timings(timings),
      _supportDir(std::move(supportDir)),
      _historyBackup(services.bridge),
      _entwuerfe(services.bridge),
      _geraeteSuche(&_historyBackup) {
    _callSounds = &CallSoundService::instance();
    // Without a bridge nothing is subscribed, and the engine works on local data only, reporting
    // itself as disconnected.
    if (_services.bridge) {
        // The connection handles are kept so that `dispose` can cut both streams before the layers
        // above are torn down.
        _messageSubscription =
            connect(_services.bridge, &WebSocketBridgeService::messageStream, this,
                    [this](const Json& frame) { handleIncomingMessage(frame); });
        _stateSubscription =
            connect(_services.bridge, &WebSocketBridgeService::connectionStateStream, this,
                    [this](ConnectionState state) { onConnectionState(state); });
    }
    // The timer runs from construction on, but a tick does nothing until the connection is
    // authenticated.
    _refreshTimer = new QTimer(this);
    _refreshTimer->setInterval(_timings.refresh);
    connect(_refreshTimer, &QTimer::timeout, this, &ChatState::onRefreshTick);
    _refreshTimer->start();
}

// Defined here, where `MessageStore` is a complete type; the header only declares it forward, and
// the unique pointer needs the full type to delete it.
ChatState::~ChatState() = default;

// ---- Notification and helpers ------------------------------------------------------------------

void ChatState::notifyListeners() {
    // Work that finishes after disposal may still call this; the screens then hear nothing more.
    if (!_disposed) emit changed();
}

// Creates the store at first use and returns the same one afterwards. Which account it reads is
// decided by `switchAccount`, not here.
MessageStore& ChatState::messageStore() {
    // Only in the folder given: without one every operation fails and says so.
    if (!_messageStore) _messageStore = std::make_unique<MessageStore>(_supportDir);
    return *_messageStore;
}

void ChatState::noteStoreFailure(LocalStore store, StoreAccess access, const std::exception& error) {
    // An exception that maps to no storage fault is dropped here, so a caller may pass on whatever
    // it caught.
    if (const std::optional<StorageFault> fault = LocalDataHealth::faultOf(error)) noteStoreFault(store, access, *fault);
}

void ChatState::noteStoreFault(LocalStore store, StoreAccess access, StorageFault fault) {
    if (_localData.fail(store, access, fault)) notifyListeners();
}

void ChatState::noteStoreSuccess(LocalStore store, StoreAccess access) {
    if (_localData.recover(store, access)) notifyListeners();
}

ConnectionState ChatState::bridgeState() const {
    // A missing bridge reads as disconnected, which makes every check through
    // `bridgeAuthenticated` fail without a null test of its own.
    return _services.bridge ? _services.bridge->connectionState() : ConnectionState::disconnected;
}

bool ChatState::bridgeAuthenticated() const {
    return bridgeState() == ConnectionState::authenticated;
}

std::optional<QString> ChatState::bridgeToken() const {
    if (!_services.bridge) return std::nullopt;
    return _services.bridge->token();
}

Conversation ChatState::newConversation(const QString& jid, QList<Message> messages,
                                        QDateTime lastActivity, int unreadCount,
                                        const QString& name) {
    return Conversation(jid, name.isEmpty() ? jidUserName(jid) : name, std::move(messages),
                        std::move(lastActivity), unreadCount, false);
}

// Looks at the id alone and returns the first match or -1. Where both sides may hold the same id,
// use `indexOfMessage`.
qsizetype ChatState::indexOfId(const QList<Message>& list, const QString& id) {
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id() == id) return i;
    }
    return -1;
}

bool ChatState::isOwnMessage(const Message& message) const {
    // Both sides are normalized before they are compared. The empty test matters while nobody is
    // logged in: a message without a sender would otherwise count as the user's own.
    const QString me = normalizeJid(_currentUserJid.value_or(QString()));
    return !me.isEmpty() && normalizeJid(message.fromJid()) == me;
}

QString ChatState::directionOf(const Message& message) const {
    return isOwnMessage(message) ? QStringLiteral("sent") : QStringLiteral("received");
}

qsizetype ChatState::indexOfMessage(const QList<Message>& list, const QString& id, bool own) const {
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id() == id && isOwnMessage(list[i]) == own) return i;
    }
    return -1;
}

// Picks the side opposite to the reactor first. If the peer reacts to id 7 and both sides have a
// message 7, `reactorIsMe` is false, so the user's own message 7 is chosen; if only the peer's
// exists, the search by id alone finds it.
qsizetype ChatState::indexOfReactionTarget(const QList<Message>& list, const QString& targetId,
                                           const QString& reactorUserName) const {
    const QString me = jidUserName(_currentUserJid.value_or(QString())).toLower();
    const bool reactorIsMe = !me.isEmpty() && reactorUserName.toLower() == me;
    const qsizetype preferred = indexOfMessage(list, targetId, !reactorIsMe);
    return preferred >= 0 ? preferred : indexOfId(list, targetId);
}

bool ChatState::isSystemNotice(const Message& message) {
    const auto& meta = message.metadata();
    return meta && meta->is_object() && meta->contains("system");
}

// A message lives in two copies, the live list and the conversation record, and both must change
// together. The index is valid for the live list only.
void ChatState::replaceMessageAt(const QString& jid, qsizetype index, const Message& message) {
    // An index out of range, or no live list, skips this copy; the record below is still brought
    // up to date.
    if (QList<Message>* list = _messages.find(jid); list && index >= 0 && index < list->size()) {
        (*list)[index] = message;
    }
    if (const Conversation* conv = _conversations.find(jid)) {
        QList<Message> msgs = conv->messages();
        // Positions in the record may differ from those in the live list, so the message is looked
        // up again by id and side.
        const qsizetype at = indexOfMessage(msgs, message.id(), isOwnMessage(message));
        if (at >= 0) {
            msgs[at] = message;
            _conversations.insert(jid, conv->copyWith({.messages = std::move(msgs)}));
        }
    }
}

void ChatState::appendToConversation(const QString& jid, const Message& message,
                                     const QDateTime& activity, std::optional<int> unreadCount) {
    // A message the lists hold already (the history was loaded from the store while its sender
    // waited, after a login) is not added again; the record's values still change.
    const QList<Message>* shown = _messages.find(jid);
    // A message without an id can't be recognized again, so it is appended each time.
    const bool held = !message.id().isEmpty() && shown && indexOfMessage(*shown, message.id(), isOwnMessage(message)) >= 0;
    if (!held) _messages[jid].append(message);
    if (const Conversation* conv = _conversations.find(jid)) {
        QList<Message> msgs = conv->messages();
        if (!held) msgs.append(message);
        _conversations.insert(jid, conv->copyWith({.messages = std::move(msgs),
                                                   .lastActivity = activity,
                                                   .unreadCount = unreadCount}));
    } else {
        // The first message of an unknown peer creates the record, with an unread count of 0 when
        // the caller gives none.
        _conversations.insert(jid, newConversation(jid, {message}, activity, unreadCount.value_or(0)));
    }
}

// ---- Per login ---------------------------------------------------------------------------------

void ChatState::setCurrentUser(const QString& userName) {
    const QString jid = normalizeJid(userName);
    // Setting the same user again keeps the catch-up point, the ready state, the keys and the
    // bookkeeping; the block below is for a real change of user.
    if (_currentUserJid.value_or(QString()) != jid) {
        // The catch-up point belongs to the account: another user starts from the beginning.
        _lastSince.reset();
        // Comes first, so that outbox flush and catch-up are held back while the account's data is
        // being cleared.
        setAccountReady(false);
        // The previous user's backup key must not seal or open the new user's entries, nor
        // their drafts and search cache reach the new user.
        _historyBackup.clearKey();
        _entwuerfe.clear();
        _geraeteSuche.clear();
        // Moves the account generation on too, so work that was suspended under the previous user
        // can tell that it must stop.
        clearAccountBookkeeping();
        // Each account has a message file of its own: what went wrong with the previous one is
        // not this one's (the key store is one file for all, its state stays).
        const bool readShown = _localData.recover(LocalStore::messages, StoreAccess::read);
        // Both calls are made before their results are combined; written directly into the `||`
        // below, the second would be skipped whenever the first returned true.
        const bool writeShown = _localData.recover(LocalStore::messages, StoreAccess::write);
        if (readShown || writeShown) notifyListeners();
    }
    _currentUserJid = jid;
}

// Takes the name by value, because a coroutine may outlive the caller's argument.
QCoro::Task<void> ChatState::switchAccount(QString userName) {
    QPointer<ChatState> self(this);
    const QString account = userName.toLower();
    // Readiness is withdrawn before the wait, so no flush or catch-up starts on the store while it
    // changes files. The comparison uses the lower-case name, so "Anna" after "anna" is no switch.
    if (account != _storeAccount) {
        _lastSince.reset();
        setAccountReady(false);
    }
    _storeAccount = account;
    co_await messageStore().setAccount(userName);
    Q_UNUSED(self);
}

// The order matters: local history comes first, so it shows without waiting for the server; the
// backup key must be set before `restoreHistory` can use it; the drafts are requested last, with
// their key in place.
QCoro::Task<void> ChatState::startHistory(QString userName, QString password) {
    // The guarded pointer turns null when the engine is destroyed during a wait, so it is tested
    // after each one before a member is used.
    QPointer<ChatState> self(this);
    co_await loadLocalHistory();
    if (!self) co_return;
    _historyBackup.init(password, userName);
    _entwuerfe.init(password, userName);
    co_await restoreHistory();
    if (!self) co_return;
    _entwuerfe.anfordern();
}

QCoro::Task<void> ChatState::loadLocalHistory() {
    QPointer<ChatState> self(this);
    MessageStore& store = messageStore();
    // Remembered because the account may change during the waits below; the end of the load
    // compares it with the user logged in by then.
    const QString accountAtStart = _storeAccount;
    // A store that cannot be read leaves the lists as far as they came; the login goes on
    // without the history (the user is told), and new messages are still shown.
    try {
        const QStringList jids = co_await store.conversationJids();
        if (!self) co_return;
        for (const QString& jid : jids) {
            QList<Message> stored = co_await store.getForConversation(jid);
            if (!self) co_return;
            // Reactions are kept as rows of their own and replayed onto their targets, so a
            // restart shows them as they were.
            QList<Message> list;
            list.reserve(stored.size());
            QList<Message> reactions;
            const QDateTime now = QDateTime::currentDateTimeUtc();
            for (const Message& m : stored) {
                if (m.isReaction()) {
                    // Sorts the rows three ways: reactions are held back for the replay, expired
                    // own vapor messages are deleted and not shown, the rest are listed.
                    reactions.append(m);
                } else if (isExpiredOwnVapor(m, now)) {
                    // Its lifetime ended while the application was closed.
                    startDetached(store.deleteMessage(jid, m.id(), QStringLiteral("sent")),
                                  QStringLiteral("deleting vapor message"));
                } else {
                    list.append(m);
                }
            }
            for (const Message& r : reactions) {
                const Json* payload = r.bodyObject();  // read, not copied: the body may be large
                // A reaction row whose body is no JSON object names no target and is passed over;
                // the row itself stays in the store.
                if (!payload) continue;
                const QString target = json::string(*payload, "toMessage");
                const QString emoji = json::string(*payload, "reaction");
                // The replay needs the complete list, since a reaction's target is searched in all
                // of it. A reaction whose target isn't found is left out of the display.
                const qsizetype at = indexOfReactionTarget(list, target, jidUserName(r.fromJid()));
                if (at >= 0 && !emoji.isEmpty()) {
                    list[at] = list[at].addReaction(jidUserName(r.fromJid()), emoji);
                }
            }
            // A conversation whose rows were all reactions or expired messages gets no entry, so
            // no empty conversation appears, and `last()` below has an element to read.
            if (list.isEmpty()) continue;
            const QDateTime last = list.last().timestamp();
            _messages.insert(jid, list);
            // A record that exists already keeps its name and unread count; only its messages and
            // last activity are taken from the store.
            if (const Conversation* conv = _conversations.find(jid)) {
                _conversations.insert(jid, conv->copyWith({.messages = list, .lastActivity = last}));
            } else {
                _conversations.insert(jid, newConversation(jid, list, last));
            }
        }
        // Messages still waiting in the outbox have not gone out: they show as sending.
        const QList<OutboxEntry> queued = co_await store.getOutbox();
        if (!self) co_return;
        // Runs after all lists are filled, because it looks the messages up in them. A row whose
        // message isn't loaded is skipped.
        for (const OutboxEntry& row : queued) {
            if (QList<Message>* list = _messages.find(row.toJid)) {
                const qsizetype at = indexOfMessage(*list, row.clientId, true);
                if (at >= 0) replaceMessageAt(row.toJid, at, (*list)[at].copyWith({.status = MessageStatus::sending}));
            }
        }
        // Reached only when the conversations and the outbox were both read without an exception,
        // so a partial load doesn't clear an earlier read fault.
        noteStoreSuccess(LocalStore::messages, StoreAccess::read);
    } catch (const std::exception& e) {
        if (!self) co_return;
        logLine(QStringLiteral("Loading the local history failed: ") + QString::fromUtf8(e.what()));
        noteStoreFailure(LocalStore::messages, StoreAccess::read, e);
    }
    // Also reached after a failed read, so the login can go on. If the load began for "anna" and
    // the user is "ben" by now, the account stays not ready, and ben's own load has to set it.
    if (_currentUserJid && !_currentUserJid->isEmpty() &&
        accountAtStart == jidUserName(*_currentUserJid)) {
        // May start the waiting outbox flush and catch-up at once, so it must come after the lists
        // are filled.
        setAccountReady(true);
    }
    notifyListeners();
}

// Merges through the store: the entries are written there and everything is loaded again, so
// restored and local messages take the same path into memory. An empty backup ends here without a
// reload.
QCoro::Task<void> ChatState::restoreHistory() {
    QPointer<ChatState> self(this);
    const QList<RestoredMessage> entries = co_await _historyBackup.restore();
    if (!self || entries.isEmpty()) co_return;
    const QString me = _currentUserJid.value_or(QString());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<MessageStoreItem> items;
    items.reserve(entries.size());
    for (const RestoredMessage& e : entries) {
        const QString peer = normalizeJid(e.peerUsername);
        if (peer.isEmpty()) continue;
        // The backup names only the peer and a direction. "sent" gives user to peer; any other
        // value gives peer to user.
        const bool sent = e.direction == QLatin1String("sent");
        // Stored as it travelled (not in its display form), like every stored body.
        const Message message(e.msgId, sent ? me : peer, sent ? peer : me, e.text, MessageType::text,
                              e.timestamp, MessageStatus::delivered);
        // Vapor messages are not backed up; entries of earlier versions stay dissolved too.
        if (message.isVapor()) continue;
        items.append(MessageStoreItem{peer, message, e.direction});
    }
    // One batched write: a long history is not one awaited round trip per entry.
    if (!items.isEmpty()) {
        try {
            co_await messageStore().saveAll(std::move(items));
            if (!self) co_return;
            noteStoreSuccess(LocalStore::messages, StoreAccess::write);
        } catch (const std::exception& e) {
            if (!self) co_return;
            // The backup stays on the server: a later restore brings the entries in.
            logLine(QStringLiteral("Restoring the history failed: ") + QString::fromUtf8(e.what()));
            noteStoreFailure(LocalStore::messages, StoreAccess::write, e);
        }
    }
    // Runs after a failed write too, so memory shows what the store does hold.
    co_await loadLocalHistory();
}

QString ChatState::pendingReactionKey(const QString& jid, const QString& messageId) {
    // A newline occurs in neither a JID nor a message id the engine keeps.
    return jid + QLatin1Char('\n') + messageId;
}

bool ChatState::readReceiptsWanted() const {
    return !preferencesService || preferencesService->preferences().readReceipts;
}

bool ChatState::typingIndicatorsWanted() const {
    return !preferencesService || preferencesService->preferences().typingIndicators;
}

bool ChatState::soundWanted() const {
    return !preferencesService || preferencesService->preferences().soundEnabled;
}

// Only a positive timer counts; a vapor message without one never expires here. The sender is
// compared exactly with the normalized JID of the user.
bool ChatState::isExpiredOwnVapor(const Message& message, const QDateTime& now) const {
    if (!_currentUserJid || message.fromJid() != *_currentUserJid || !message.isVapor()) return false;
    const std::optional<int> seconds = message.vaporTimerSeconds();
    // The end itself counts as expired: sent at 10:00:00 with 30 seconds, the message is gone from
    // 10:00:30 on.
    return seconds && *seconds > 0 && message.timestamp().addSecs(*seconds) <= now;
}

// The flag changes before the signal goes out, so listeners that ask `accountReady` see the new
// value. The signal is sent only on a real change.
void ChatState::setAccountReady(bool ready) {
    const bool was = _accountReady;
    _accountReady = ready;
    if (was != ready) emit accountReadyChanged(ready);
    // The case where the connection came first: `onConnectionState` left the work pending, and it
    // starts now if the connection still stands.
    if (ready && _onlineWorkPending && bridgeAuthenticated()) runOnlineWork();
}

// Clears memory only. The stored messages and the current user stay as they are.
void ChatState::clearLocalState() {
    _messages.clear();
    _conversations.clear();
    _onlineUsers.clear();
    _currentChatJid.reset();
    notifyListeners();
}

void ChatState::clearAccountBookkeeping() {
    ++_accountGeneration;
    _sentOnConnection.clear();
    _receiptedIds.clear();
    _knockNotices.clear();
    _deviceNotices.clear();
}

// Must be called while the whole engine still exists: `disposeIncoming` belongs to a later layer,
// which is already gone when this class's destructor runs. A second call does nothing.
void ChatState::dispose() {
    if (_disposed) return;
    ++_accountGeneration;
    _refreshTimer->stop();
    if (_syncTimer) _syncTimer->stop();
    disconnect(_stateSubscription);
    disconnect(_messageSubscription);
    // Called before `_disposed` is set, so the incoming layer shuts down while the engine still
    // counts as live.
    disposeIncoming();
    _disposed = true;
    // Work waiting for the per-login set-up wakes up, sees the disposal and ends, so nothing
    // stays suspended (and its frame held) after the engine is gone.
    if (_accountReady) _accountReady = false;
    // Sent directly and not through `setAccountReady`, which stays silent when the flag was false
    // already; tasks that wait for readiness are waiting in just that case.
    emit accountReadyChanged(false);
    // Store jobs still under way finish and hand their answers back now, while the engine is
    // whole: the tasks waiting for them see the disposal and end.
    if (_messageStore) _messageStore->settle();
}

// ---- The connection ----------------------------------------------------------------------------

void ChatState::onConnectionState(ConnectionState state) {
    // Only reaching the authenticated state starts work; a lost connection changes nothing here.
    if (_disposed || state != ConnectionState::authenticated) return;
    // Presence scope and drafts need no local files. The unread counts follow the catch-up.
    if (_services.bridge) {
        if (WebSocketClient* client = _services.bridge->client()) {
            client->setPresenceShared(std::nullopt);
            client->requestDrafts();
        }
    }
    // Rows sent on an earlier connection without an acknowledgement go out again.
    ++_connectionNumber;
    // The flush and the catch-up read and write the account's files and sessions: until the
    // per-login set-up has switched the store and loaded the history they wait for it.
    _onlineWorkPending = true;
    // If the account isn't ready yet, the pending flag stays set and `setAccountReady` picks it up
    // later.
    if (_accountReady) runOnlineWork();
}

// Expects an authenticated connection and a ready account; both callers check this. The pending
// flag is cleared first, so the work runs once per connection.
void ChatState::runOnlineWork() {
    _onlineWorkPending = false;
    startDetached(_flushOutbox(), QStringLiteral("flushing outbox"));
    _unreadCountsAfterCatchUp = true;
    // Without a catch-up point, as after a change of user, this asks for everything.
    requestMessagesSince(_lastSince);
    // Created once and reused by later connections, so repeated reconnects don't pile up timers.
    if (!_syncTimer) {
        _syncTimer = new QTimer(this);
        connect(_syncTimer, &QTimer::timeout, this, [this] {
            // Both conditions are checked again at each tick, because the connection or the
            // account may have changed since the timer started.
            if (bridgeAuthenticated() && _accountReady) requestMessagesSince(_lastSince);
        });
    }
    // Restarted so that the next periodic catch-up comes a full interval after the one just sent,
    // by default 300,000 ms or five minutes.
    _syncTimer->stop();
    _syncTimer->setInterval(_timings.catchUp);
    _syncTimer->start();
}

void ChatState::onRefreshTick() {
    if (!bridgeAuthenticated()) return;
    requestConversations();
    // The conversation list above needs no local files, but the flush reads the outbox and so
    // waits for the account.
    if (_accountReady) startDetached(_flushOutbox(), QStringLiteral("flushing outbox"));
    if (_currentChatJid) loadHistory(*_currentChatJid);
}

// ---- Requests ----------------------------------------------------------------------------------

void ChatState::requestConversations() {
    // Like the requests below, this is dropped without an error when there is no bridge.
    if (_services.bridge) _services.bridge->requestConversations();
}

void ChatState::loadHistory(const QString& jid) {
    if (_services.bridge) _services.bridge->loadHistory(jid);
}

void ChatState::requestMessagesSince(const std::optional<QString>& since) {
    if (_services.bridge) _services.bridge->requestMessagesSince(since.value_or(kEpoch));
}

void ChatState::klopfe(const QString& peerJid) {
    // The bridge is given the bare user name, not the JID.
    if (_services.bridge) _services.bridge->sendKnock(jidUserName(peerJid));
}

void ChatState::zeigeAnwesenheit(bool shared) {
    if (_services.bridge) _services.bridge->setPresenceShared(shared);
}

QCoro::Task<bool> ChatState::checkUserExists(QString userName) {
    // Without a profile service nothing can be checked, so each name counts as existing and the
    // caller isn't held up.
    if (!profileService) co_return true;
    co_return co_await profileService->checkUserExists(userName);
}

QCoro::Task<void> ChatState::merkeEntwurf(QString peerJid, QString text) {
    co_await _entwuerfe.speichere(jidUserName(peerJid), text);
}

std::optional<Draft> ChatState::entwurfFuer(const QString& peerJid) const {
    return _entwuerfe.fuer(jidUserName(peerJid));
}

QCoro::Task<QList<SearchHit>> ChatState::sucheUeberGeraete(QString query) {
    QPointer<ChatState> self(this);
    co_await _geraeteSuche.aktualisiere();
    if (!self) co_return {};
    // Gathered after the wait, so messages that arrived during the update are included.
    QSet<QString> ids;
    for (const QString& jid : _messages.keys()) {
        for (const Message& m : *_messages.find(jid)) ids.insert(m.id());
    }
    co_return _geraeteSuche.suche(query, ids);
}

// ---- Accessors ---------------------------------------------------------------------------------

std::optional<Conversation> ChatState::getConversation(const QString& jid) const {
    if (const Conversation* c = _conversations.find(jid)) return *c;
    return std::nullopt;
}

QList<Message> ChatState::getMessagesForConversation(const QString& jid) const {
    if (const QList<Message>* list = _messages.find(jid)) return *list;
    return {};
}

bool ChatState::isUserOnline(const QString& jid) const {
    // Accepts any form of the JID, unlike the two lookups above, which need the exact key.
    return _onlineUsers.contains(normalizeJid(jid));
}

bool ChatState::canRecall() const {
    // Without a session service, recall is allowed.
    return _services.session ? _services.session->undoSendEnabled : true;
}

// Changes the local flag only; telling the server is the job of `zeigeAnwesenheit`.
void ChatState::setAnwesenheitGeteilt(bool shared) {
    _anwesenheitGeteilt = shared;
    notifyListeners();
}

// ---- Storage -----------------------------------------------------------------------------------

Message ChatState::storedForm(const Message& message, const std::optional<QString>& wireBody) {
    // The usual case needs no rebuilt message: no wire body was given, or it equals the shown
    // body.
    if (!wireBody || *wireBody == message.body()) return message;
    return Message(message.id(), message.fromJid(), message.toJid(), *wireBody, message.type(),
                   message.timestamp(), message.status(), message.threadId(), message.subject(),
                   message.replyToId(), message.metadata());
}

void ChatState::backupStored(const QString& jid, const Message& stored, const QString& direction) {
    if (stored.isVapor()) return;
    _historyBackup.backup(direction, stored.id(), jidUserName(jid), stored.body(), stored.timestamp());
}

// The backup doesn't wait for the save, so a message whose local write fails is still handed to
// the backup. Use `persistAndBackupNow` where the row must be written first.
void ChatState::persistAndBackup(const QString& jid, const Message& message,
                                 const QString& direction, const std::optional<QString>& wireBody) {
    const Message stored = storedForm(message, wireBody);
    startDetached(saveQuietly(jid, stored, direction), QStringLiteral("saving message"));
    backupStored(jid, stored, direction);
}

// Runs detached, so nobody is there to receive an exception; a failed save is caught and recorded
// here.
QCoro::Task<void> ChatState::saveQuietly(QString jid, Message stored, QString direction) {
    QPointer<ChatState> self(this);
    try {
        co_await messageStore().save(jid, stored, direction);
    } catch (const std::exception& e) {
        if (!self) co_return;
        logLine(QStringLiteral("Saving a message failed: ") + QString::fromUtf8(e.what()));
        noteStoreFailure(LocalStore::messages, StoreAccess::write, e);
        co_return;
    }
    // A write that works again clears an earlier write fault.
    if (self) noteStoreSuccess(LocalStore::messages, StoreAccess::write);
}

// False also comes back when the engine was destroyed during the wait, so it doesn't prove that
// the row is missing.
QCoro::Task<bool> ChatState::persistAndBackupNow(QString jid, Message message, QString direction,
                                                 std::optional<QString> wireBody) {
    QPointer<ChatState> self(this);
    const Message stored = storedForm(message, wireBody);
    try {
        co_await messageStore().save(jid, stored, direction);
    } catch (const std::exception& e) {
        if (!self) co_return false;
        logLine(QStringLiteral("Saving a message failed: ") + QString::fromUtf8(e.what()));
        noteStoreFailure(LocalStore::messages, StoreAccess::write, e);
        co_return false;
    }
    if (!self) co_return false;
    noteStoreSuccess(LocalStore::messages, StoreAccess::write);
    // Comes only after the row is written, so the backup holds no message from this path that the
    // local store refused.
    backupStored(jid, stored, direction);
    co_return true;
}

}  // namespace brenvoly
