#include "desktop/providers/incoming_message_dispatcher.h"

#include <QScopeGuard>
#include <QUuid>
#include <algorithm>

#include "desktop/services/call_sound_service.h"
#include "desktop/services/encryption_service.h"
#include "desktop/services/message_store.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/log.h"
#include "desktop/services/websocket_bridge_service.h"
#include "websocket_client/websocket_client.h"
#include "shared/util/signal_wait.h"

namespace brenvoly {

const QString IncomingMessageDispatcher::kNoSessionText =
    QStringLiteral("[Verschlüsselt — keine Session]");
const QString IncomingMessageDispatcher::kNotUtf8Text = QStringLiteral("[Encrypted message]");

namespace {

// The first present of `names`, in its text form.
std::optional<QString> firstText(const Json& obj, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!obj.is_object() || !obj.contains(name) || obj[name].is_null()) continue;
        const Json& v = obj[name];
        if (v.is_string()) return json::fromStd(v.get<std::string>());
        return json::fromStd(v.dump());
    }
    return std::nullopt;
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    return json::fromUtf8Strict(bytes);  // keeps a leading U+FEFF
}

bool isMap(const Json& v) { return v.is_object(); }

}  // namespace

// ---- Dispatch ----------------------------------------------------------------------------------

void IncomingMessageDispatcher::handleIncomingMessage(const Json& frame) {
    if (_disposed || !frame.is_object()) return;
    if (!frame.contains("payload") || !isMap(frame["payload"])) return;
    if (!frame.contains("type") || !frame["type"].is_string()) return;
    const QString type = json::fromStd(frame["type"].get<std::string>());
    const Json& payload = frame["payload"];
    try {
        if (type == QLatin1String("message")) handlePlainMessage(payload);
        else if (type == QLatin1String("presence")) handlePresence(payload);
        else if (type == QLatin1String("history")) handleHistory(payload);
        else if (type == QLatin1String("contacts")) handleContacts(payload);
        else if (type == QLatin1String("typing")) handleTyping(payload);
        else if (type == QLatin1String("message_ack")) handleMessageAck(payload);
        else if (type == QLatin1String("encrypted_message"))
            startDetached(_handleEncryptedIncomingMessage(payload),
                          QStringLiteral("handling encrypted message"));
        else if (type == QLatin1String("conversations")) handleConversations(payload);
        else if (type == QLatin1String("messages_since"))
            startDetached(_handleMessagesSince(payload), QStringLiteral("catching up"));
        else if (type == QLatin1String("read_receipt")) handleReadReceipt(payload);
        else if (type == QLatin1String("conversation_read")) handleConversationRead(payload);
        else if (type == QLatin1String("conversation_reads")) handleConversationReads(payload);
        else if (type == QLatin1String("call_invite") || type == QLatin1String("call_offer") ||
                 type == QLatin1String("call_answer") ||
                 type == QLatin1String("call_ice_candidate") ||
                 type == QLatin1String("call_terminate") || type == QLatin1String("call_taken"))
            handleCallFrame(type, payload);
        else if (type == QLatin1String("message_recalled")) handleMessageRecalled(payload);
        else if (type == QLatin1String("recall_message_ack")) handleRecallAck(payload);
        else if (type == QLatin1String("peer_device_added")) handlePeerDeviceAdded(payload);
        else if (type == QLatin1String("knock")) handleKnock(payload);
        else if (type == QLatin1String("draft_put") || type == QLatin1String("drafts"))
            startDetached(handleDraftFrame(frame), QStringLiteral("applying drafts"));
        else if (type == QLatin1String("presence_scope")) handlePresenceScope(payload);
    } catch (const std::exception&) {
        // A field of an unexpected kind ends the handling of this frame; the next one is
        // handled normally.
    }
}

QCoro::Task<bool> IncomingMessageDispatcher::waitForAccount() {
    QPointer<IncomingMessageDispatcher> self(this);
    const QString userAtArrival = _currentUserJid.value_or(QString());
    const quint64 accountAtArrival = _accountGeneration;
    while (self && !_disposed && !accountReady()) {
        co_await waitForSignal(static_cast<ChatState*>(this), &ChatState::accountReadyChanged);
    }
    if (!self || _disposed) co_return false;
    // A frame that came while a user was logged in belongs to that login only (also when the
    // same user logged out and in again meanwhile).
    co_return userAtArrival.isEmpty() || accountAtArrival == _accountGeneration;
}

// ---- Shared state changes ----------------------------------------------------------------------

void IncomingMessageDispatcher::updateMessageStatus(const QString& jid, const QString& messageId,
                                                    MessageStatus status) {
    QList<Message>* list = _messages.find(jid);
    if (!list) return;
    const qsizetype at = indexOfMessage(*list, messageId, true);
    if (at < 0) return;
    // Statuses only move forward: a late "sent" must not undo "delivered" or "read".
    if (static_cast<int>((*list)[at].status()) >= static_cast<int>(status)) return;
    (*list)[at] = (*list)[at].copyWith({.status = status});
    notifyListeners();
}

void IncomingMessageDispatcher::addOrUpdateReactionToLocalMessage(const QString& jid,
                                                                  const QString& targetId,
                                                                  const QString& userName,
                                                                  const QString& emoji) {
    QList<Message>* list = _messages.find(jid);
    if (!list) return;
    const qsizetype at = indexOfReactionTarget(*list, targetId, userName);
    if (at < 0) return;
    const Message updated = (*list)[at].addReaction(userName, emoji);
    replaceMessageAt(jid, at, updated);
    notifyListeners();
}

void IncomingMessageDispatcher::applyPendingReactions(const QString& jid, const QString& messageId) {
    // Only reactions that arrived in this conversation: an id alone may be chosen by anyone.
    const QString key = pendingReactionKey(jid, messageId);
    const QList<PendingReaction>* found = _pendingReactions.find(key);
    if (!found) return;
    const QList<PendingReaction> pending = *found;
    _pendingReactions.remove(key);
    _pendingReactionCount -= pending.size();
    for (const PendingReaction& r : pending) {
        addOrUpdateReactionToLocalMessage(jid, messageId, r.username, r.emoji);
    }
}

void IncomingMessageDispatcher::parkReaction(const QString& jid, const QString& targetId,
                                             PendingReaction reaction) {
    _pendingReactions[pendingReactionKey(jid, targetId)].append(std::move(reaction));
    ++_pendingReactionCount;
    // Bounded: reactions to messages that never arrive must not pile up; the oldest go first.
    while (_pendingReactionCount > kMaxPendingReactions && !_pendingReactions.isEmpty()) {
        const QString oldest = _pendingReactions.keys().first();
        QList<PendingReaction>* list = _pendingReactions.find(oldest);
        list->removeFirst();
        --_pendingReactionCount;
        if (list->isEmpty()) _pendingReactions.remove(oldest);
    }
}

bool IncomingMessageDispatcher::_applyIncomingReaction(const Message& message, const QString& peer) {
    const QString jid = normalizeJid(peer);
    if (!message.isReaction()) return false;
    const Json* payload = message.bodyObject();  // read, not copied: the body may be large
    if (!payload || !(*payload)["toMessage"].is_string() || !(*payload)["reaction"].is_string()) {
        return false;
    }
    const QString target = json::fromStd((*payload)["toMessage"].get<std::string>());
    const QString emoji = json::fromStd((*payload)["reaction"].get<std::string>());
    const QString sender = jidUserName(message.fromJid());
    const QList<Message>* list = _messages.find(jid);
    if (list && indexOfId(*list, target) >= 0) {
        addOrUpdateReactionToLocalMessage(jid, target, sender, emoji);
    } else {
        parkReaction(jid, target, PendingReaction{emoji, sender});
    }
    return true;
}

std::optional<QByteArray> IncomingMessageDispatcher::_extractOfflineCiphertext(const QString& body) {
    if (body.isEmpty() || !body.startsWith(QLatin1Char('{'))) return std::nullopt;
    const auto obj = json::parseObject(json::toStd(body));
    if (!obj || !obj->contains("message") || !(*obj)["message"].is_string()) return std::nullopt;
    return json::fromBase64(json::fromStd((*obj)["message"].get<std::string>()));
}

// ---- Encrypted live message --------------------------------------------------------------------

QCoro::Task<void> IncomingMessageDispatcher::_handleEncryptedIncomingMessage(Json payload) {
    QPointer<IncomingMessageDispatcher> self(this);
    const QString jid = normalizeJid(json::string(payload, "from"));
    const QString id = json::string(payload, "id");
    QDateTime timestamp = QDateTime::currentDateTimeUtc();
    if (payload.contains("timestamp") && !payload["timestamp"].is_null()) {
        const auto parsed = json::parseIso(json::string(payload, "timestamp"));
        if (!parsed) co_return;  // not ISO-8601: nothing changes
        timestamp = *parsed;
    }
    // Without a usable sender nothing is shown; checked first so no session is ever keyed by "".
    if (jid.isEmpty()) co_return;
    const std::optional<QByteArray> bytes = json::fromBase64(json::string(payload, "message"));

    if (!co_await waitForAccount()) co_return;
    // From here on every wait may end under another account: the work then stops untouched.
    const quint64 account = _accountGeneration;
    auto lane = co_await _peerQueue.acquire(laneKey(jid));
    if (!self || !stillAccount(account)) co_return;

    // A message of the peer whose id is already known (a redelivery, or one deleted on this
    // device) is dropped before decryption: its message key is used up, so decrypting it again
    // would only give a broken duplicate. The user's own message of the same id is another one.
    if (!id.isEmpty()) {
        if (const QList<Message>* list = _messages.find(jid); list && indexOfMessage(*list, id, false) >= 0) {
            co_return;
        }
        const QStringList ids{id};
        // A store that cannot be read cannot say: the message is opened as a new one (a copy
        // opened before does not open twice, its key is used up).
        QSet<QString> known;
        try {
            known = co_await messageStore().heldOrDeleted(jid, QStringLiteral("received"), ids);
        } catch (const std::exception& e) {
            if (!self || !stillAccount(account)) co_return;
            logLine(QStringLiteral("Looking up a received message failed: ") + QString::fromUtf8(e.what()));
            noteStoreFailure(LocalStore::messages, StoreAccess::read, e);
        }
        if (!self || !stillAccount(account)) co_return;
        if (!known.isEmpty()) co_return;
    }

    QString body = kNoSessionText;
    bool decrypted = false;
    const std::optional<QString> key = sessionKeyFor(jid);
    if (bytes && !bytes->isEmpty() && (key || isPreKeyMessage(*bytes))) {
        try {
            const QByteArray plain = decryptUnsaved(key.value_or(jid), *bytes);
            if (auto text = strictUtf8(plain)) {
                body = *text;
                decrypted = true;
            } else {
                body = kNotUtf8Text;
            }
        } catch (const DuplicateMessageError&) {
            co_return;  // a replay of a message opened before: nothing changes
        } catch (const std::exception&) {
            body = kNoSessionText;
        }
    }

    const Message message = Message::fromBody(id, jid, _currentUserJid.value_or(QString()), body,
                                              timestamp);
    // The message is on disk before the session that opened it moves on: a kill in between
    // leaves either the stored message or a session that opens it again. A message the store
    // does not take is shown all the same (the user is told it is not kept), and the session
    // goes back to where it was, so a delivery after a new start opens it again.
    const QStringList opened{key.value_or(jid)};
    bool kept = true;
    if (decrypted) {
        kept = co_await persistAndBackupNow(jid, message, QStringLiteral("received"), body);
        if (!self || !stillAccount(account)) co_return;
    }
    if (kept) {
        co_await saveSessionsOf(opened);
        if (!self || !stillAccount(account)) co_return;
    } else {
        discardSessionsOf(opened);
    }
    lane.release();

    if (_applyIncomingReaction(message, jid)) co_return;  // kept as a row of its own, replayed at a restart
    int unread = 0;
    const bool open = _currentChatJid && *_currentChatJid == jid;
    if (!open) {
        const Conversation* conv = _conversations.find(jid);
        unread = (conv ? conv->unreadCount() : 0) + 1;
    }
    // Shown once also when the history was loaded from the store while this message was stored
    // and its session saved (the restore of the backup does so after a login); new either way.
    appendToConversation(jid, message, timestamp, unread);
    applyPendingReactions(jid, id);
    notifyListeners();
    // Shown as it arrives: read, also for the server's count and the user's other devices.
    if (open) markConversationRead(jid);
}

// ---- Catch-up ----------------------------------------------------------------------------------

QCoro::Task<void> IncomingMessageDispatcher::_handleMessagesSince(Json payload) {
    QPointer<IncomingMessageDispatcher> self(this);
    if (!co_await waitForAccount()) co_return;
    // From here on every wait may end under another account: the work then stops untouched.
    const quint64 account = _accountGeneration;
    std::optional<QDateTime> newest;
    std::optional<QDateTime> earliestFailure;
    // Per peer: the messages added by this catch-up (in order) and the time of the last one.
    // Records are rebuilt once at the end, so a long catch-up stays linear in its length.
    OrderedMap<QList<Message>> addedMessages;
    QHash<QString, QDateTime> lastTime;
    QHash<QString, int> added;
    QSet<QString> arrived;  // peers with a message new to the user
    QHash<QString, std::optional<QDateTime>> deletedAtCache;
    // Ids of the peer's messages held in memory per peer, and how many list entries the set covers.
    QHash<QString, QSet<QString>> knownIds;
    QHash<QString, qsizetype> knownCovers;
    const auto heldInMemory = [&](const QString& peer, const QString& id) {
        const QList<Message>* list = _messages.find(peer);
        if (!list) return false;
        QSet<QString>& ids = knownIds[peer];
        qsizetype& covers = knownCovers[peer];
        if (covers > list->size()) {  // the list shrank meanwhile: start over
            ids.clear();
            covers = 0;
        }
        for (; covers < list->size(); ++covers) {
            if (!isOwnMessage((*list)[covers])) ids.insert((*list)[covers].id());
        }
        return ids.contains(id);
    };
    const Json messages = payload.contains("messages") && payload["messages"].is_array()
                              ? payload["messages"]
                              : Json::array();
    MessageStore& store = messageStore();

    // The peer's messages of the answer, in its order (the user's own are never taken from it).
    struct Incoming {
        QString id;
        QString peer;
        QString fromJid;
        QString toJid;
        QString body;
        QDateTime time;
    };
    std::vector<Incoming> incoming;
    QSet<QString> inAnswer;  // peer + "\n" + id: an id named twice is handled once
    for (const Json& el : messages) {
        if (!el.is_object()) continue;
        const QString sender = firstText(el, {"from", "sender", "sender_username"}).value_or(QString());
        const QString recipient =
            firstText(el, {"to", "recipient", "recipient_username", "destinationUser"})
                .value_or(QString());
        const QString body = firstText(el, {"body", "content", "message"}).value_or(QString());
        const QString id = firstText(el, {"id", "clientId", "serverId"})
                               .value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const auto timeText = firstText(el, {"timestamp", "created_at"});
        QDateTime time = QDateTime::currentDateTimeUtc();
        if (timeText) {
            if (auto parsed = json::parseIso(*timeText)) time = *parsed;
        }
        const QString fromJid = normalizeJid(sender);
        const QString toJid = normalizeJid(recipient);
        if (fromJid.isEmpty() && toJid.isEmpty()) continue;
        QString peer = fromJid.isEmpty() ? toJid : fromJid;
        const bool own = _currentUserJid && !_currentUserJid->isEmpty() && peer == *_currentUserJid;
        if (own) peer = toJid;
        if (peer.isEmpty()) continue;
        if (!newest || time > *newest) newest = time;
        if (own) continue;
        if (inAnswer.contains(peer + QLatin1Char('\n') + id)) continue;
        inAnswer.insert(peer + QLatin1Char('\n') + id);
        incoming.push_back(Incoming{id, peer, fromJid, toJid, body, time});
    }

    bool storeUnreadable = false;
    // Batches of one peer's consecutive messages, each inside that peer's lane: the batch's ids
    // are looked up in one query, its messages decrypted in memory and stored in one transaction,
    // and only then is the peer's session saved, once. A kill at any point leaves every message
    // either stored or still openable by the stored session, and a stored one is never opened
    // (nor shown) twice.
    const QString received = QStringLiteral("received");
    std::size_t next = 0;
    while (next < incoming.size()) {
        const QString peer = incoming[next].peer;
        std::size_t end = next;
        while (end < incoming.size() && end - next < kCatchUpBatch && incoming[end].peer == peer) ++end;

        auto lane = co_await _peerQueue.acquire(laneKey(peer));
        if (!self || !stillAccount(account)) co_return;
        QStringList ids;
        for (std::size_t i = next; i < end; ++i) ids.append(incoming[i].id);
        // Without the store's answer what is new cannot be told from what was opened before:
        // the catch-up stops there, its point stays, and the messages wait on the server for a
        // catch-up that can read the store (the user is told the store cannot be read).
        QSet<QString> known;
        try {
            known = co_await store.heldOrDeleted(peer, received, ids);
            if (!self || !stillAccount(account)) co_return;
            if (!deletedAtCache.contains(peer)) {
                const std::optional<QDateTime> deleted = co_await store.deletedAt(peer);
                if (!self || !stillAccount(account)) co_return;
                deletedAtCache.insert(peer, deleted);
            }
        } catch (const std::exception& e) {
            if (!self || !stillAccount(account)) co_return;
            logLine(QStringLiteral("Catch-up: reading the store failed: ") + QString::fromUtf8(e.what()));
            noteStoreFailure(LocalStore::messages, StoreAccess::read, e);
            storeUnreadable = true;
            break;
        }
        const std::optional<QDateTime> deletedAt = deletedAtCache.value(peer);

        struct Opened {
            Message shown;
            Message stored;
            bool keep;  // stored and backed up (a placeholder is only shown)
        };
        std::vector<Opened> opened;
        QList<MessageStoreItem> rows;
        bool sessionChanged = false;
        const QString me = _currentUserJid.value_or(QString());
        for (std::size_t i = next; i < end; ++i) {
            const Incoming& m = incoming[i];
            if (known.contains(m.id) || heldInMemory(peer, m.id)) continue;
            if (deletedAt && *deletedAt >= m.time) continue;
            const QString from = m.fromJid.isEmpty() ? me : m.fromJid;
            const QString to = m.toJid.isEmpty() ? me : m.toJid;
            QString text = m.body;
            if (const auto cipher = _extractOfflineCiphertext(m.body)) {
                const std::optional<QString> key = sessionKeyFor(peer);
                bool ok = false;
                bool duplicate = false;
                bool notText = false;
                if (key || isPreKeyMessage(*cipher)) {
                    try {
                        const QByteArray plain = decryptUnsaved(key.value_or(peer), *cipher);
                        sessionChanged = true;
                        if (auto decoded = strictUtf8(plain)) {
                            text = *decoded;
                            ok = true;
                        } else {
                            notText = true;
                        }
                    } catch (const DuplicateMessageError&) {
                        duplicate = true;
                    } catch (const std::exception&) {
                    }
                }
                if (duplicate) continue;  // a replay of a message opened before
                if (notText) {
                    // Opened, but no text: its key is used up, so trying again cannot help.
                    const Message placeholder(m.id, from, to, kNotUtf8Text, MessageType::text, m.time,
                                              MessageStatus::delivered);
                    opened.push_back(Opened{placeholder, placeholder, false});
                    continue;
                }
                if (!ok) {
                    const QString failure = me + QLatin1Char('\n') + peer + QLatin1Char('\n') + m.id;
                    if (!_failedInCatchUp.contains(failure)) {
                        // Tried once more by the next catch-up: the catch-up point stays before it.
                        _failedInCatchUp.insert(failure);
                        if (!earliestFailure || m.time < *earliestFailure) earliestFailure = m.time;
                        continue;
                    }
                    // Failed twice: shown as lost, and the catch-up moves past it.
                    _failedInCatchUp.remove(failure);
                    const Message placeholder(m.id, from, to, kNoSessionText, MessageType::text, m.time,
                                              MessageStatus::delivered);
                    opened.push_back(Opened{placeholder, placeholder, false});
                    continue;
                }
                _failedInCatchUp.remove(me + QLatin1Char('\n') + peer + QLatin1Char('\n') + m.id);
            }
            const Message stored(m.id, from, to, text, MessageType::text, m.time, MessageStatus::delivered);
            rows.append(MessageStoreItem{peer, stored, received});
            opened.push_back(Opened{stored.forDisplay(), stored, true});
        }
        // Rows the store does not take are shown all the same (the user is told they are not
        // kept) and the session goes back to where it was: it opens them again when they come
        // once more, after a new start.
        bool kept = true;
        if (!rows.isEmpty()) {
            try {
                co_await store.saveAll(std::move(rows));
                if (!self || !stillAccount(account)) co_return;
                noteStoreSuccess(LocalStore::messages, StoreAccess::write);
            } catch (const std::exception& e) {
                if (!self || !stillAccount(account)) co_return;
                logLine(QStringLiteral("Catch-up: storing messages failed: ") + QString::fromUtf8(e.what()));
                noteStoreFailure(LocalStore::messages, StoreAccess::write, e);
                kept = false;
            }
        }
        if (sessionChanged) {
            const QStringList sessionKeys{sessionKeyFor(peer).value_or(peer)};
            if (kept) {
                co_await saveSessionsOf(sessionKeys);
                if (!self || !stillAccount(account)) co_return;
            } else {
                discardSessionsOf(sessionKeys);
            }
        }
        // The history may have been loaded from the store while this batch was stored and its
        // session saved (the restore of the backup does so after a login): what it holds
        // already is shown once.
        QSet<QString> loadedMeanwhile;
        if (const QList<Message>* list = _messages.find(peer)) {
            for (const Message& m : *list) {
                if (!isOwnMessage(m)) loadedMeanwhile.insert(m.id());
            }
        }
        for (const Opened& o : opened) {
            if (o.keep && kept) backupStored(peer, o.stored, received);
            if (_applyIncomingReaction(o.shown, peer)) continue;  // kept as a row of its own
            if (!loadedMeanwhile.contains(o.shown.id())) {
                _messages[peer].append(o.shown);
                addedMessages[peer].append(o.shown);
                lastTime.insert(peer, o.shown.timestamp());
            }
            // New to the user either way.
            arrived.insert(peer);
            if (!(_currentChatJid && *_currentChatJid == peer)) added[peer] += 1;
        }
        lane.release();
        next = end;
    }

    const auto byTime = [](const Message& a, const Message& b) { return a.timestamp() < b.timestamp(); };
    for (const QString& jid : addedMessages.keys()) {
        if (QList<Message>* list = _messages.find(jid)) {
            std::stable_sort(list->begin(), list->end(), byTime);
        }
        const QList<Message>& fresh = *addedMessages.find(jid);
        if (const Conversation* conv = _conversations.find(jid)) {
            QList<Message> msgs = conv->messages();
            msgs.append(fresh);
            std::stable_sort(msgs.begin(), msgs.end(), byTime);
            _conversations.insert(jid, conv->copyWith({.messages = std::move(msgs),
                                                       .lastActivity = lastTime.value(jid)}));
        } else {
            QList<Message> msgs = fresh;
            std::stable_sort(msgs.begin(), msgs.end(), byTime);
            _conversations.insert(jid, newConversation(jid, std::move(msgs), lastTime.value(jid)));
        }
    }
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        if (const Conversation* conv = _conversations.find(it.key())) {
            _conversations.insert(it.key(), conv->copyWith({.unreadCount = conv->unreadCount() + it.value()}));
        }
    }
    // After a store that could not be read the point stays where it was: what was not looked
    // at comes again.
    if (newest && !storeUnreadable) {
        // Never past a message that could not be decrypted: the next catch-up retries it.
        const QDateTime point = earliestFailure && *earliestFailure < *newest ? *earliestFailure : *newest;
        _lastSince = json::isoUtc(point.toUTC());
    } else if (!newest && payload.contains("since") && payload["since"].is_string()) {
        _lastSince = json::fromStd(payload["since"].get<std::string>());
    }
    if (!arrived.isEmpty()) notifyListeners();
    // The peer's messages that arrived in the open conversation are read there.
    if (_currentChatJid && arrived.contains(*_currentChatJid)) markConversationRead(*_currentChatJid);
    if (_unreadCountsAfterCatchUp) {
        _unreadCountsAfterCatchUp = false;
        if (_services.bridge) {
            if (WebSocketClient* client = _services.bridge->client()) client->requestConversationReads();
        }
    }
}

// ---- Plain frames ------------------------------------------------------------------------------

void IncomingMessageDispatcher::handlePlainMessage(const Json& payload) {
    const QString from = json::string(payload, "from").trimmed();
    const QString to = json::string(payload, "to").trimmed();
    const QString body = json::string(payload, "body");
    QString id = json::optString(payload, "clientId").value_or(json::string(payload, "id"));
    QDateTime timestamp = QDateTime::currentDateTimeUtc();
    if (payload.contains("timestamp") && !payload["timestamp"].is_null()) {
        const auto parsed = json::parseIso(json::string(payload, "timestamp"));
        if (!parsed) return;
        timestamp = *parsed;
    }
    const QString fromJid = normalizeJid(from);
    const QString toJid = normalizeJid(to);
    const bool own = _currentUserJid && !_currentUserJid->isEmpty() && fromJid == *_currentUserJid;
    const QString peer = own ? toJid : fromJid;
    if (peer.isEmpty()) return;
    if (!id.isEmpty()) {
        if (const QList<Message>* list = _messages.find(peer); list && indexOfMessage(*list, id, own) >= 0) return;
    }
    // Reply, vapor and file bodies are unpacked as on every other path, so the chat shows them.
    const Message message = Message::fromBody(id, fromJid, toJid, body, timestamp);
    if (_applyIncomingReaction(message, peer)) return;
    persistAndBackup(peer, message, own ? QStringLiteral("sent") : QStringLiteral("received"), body);
    const Conversation* conv = _conversations.find(peer);
    int unread = conv ? conv->unreadCount() : 0;
    // The user's own messages (sent from another device) are never unread.
    const bool open = _currentChatJid && *_currentChatJid == peer;
    if (open) unread = 0;
    else if (!own) unread += 1;
    appendToConversation(peer, message, timestamp, unread);
    applyPendingReactions(peer, id);
    if (open && !own) markConversationRead(peer);
}

void IncomingMessageDispatcher::handlePresence(const Json& payload) {
    const QString status = json::string(payload, "status", QStringLiteral("offline"));
    QString user = json::string(payload, "username").trimmed();
    if (user.isEmpty()) user = json::string(payload, "userId").trimmed();
    if (user.isEmpty()) return;
    const QString jid = normalizeJid(user);
    const bool online = status == QLatin1String("online");
    if (online == _onlineUsers.contains(jid)) return;
    if (online) _onlineUsers.insert(jid);
    else _onlineUsers.remove(jid);
    // The list's dot and the chat header read the set: every change shows at once.
    notifyListeners();
}

void IncomingMessageDispatcher::handleHistory(const Json& payload) {
    const QString jid = normalizeJid(json::string(payload, "contactJid"));
    if (jid.isEmpty() || _conversations.contains(jid)) return;
    _conversations.insert(jid, newConversation(jid, getMessagesForConversation(jid),
                                               QDateTime::currentDateTimeUtc()));
}

void IncomingMessageDispatcher::handleContacts(const Json& payload) {
    if (!payload.contains("contacts") || !payload["contacts"].is_array()) return;
    for (const Json& c : payload["contacts"]) {
        if (!c.is_object()) return;
        const QString jid = normalizeJid(json::string(c, "jid"));
        if (jid.isEmpty() || _conversations.contains(jid)) continue;
        _conversations.insert(jid, newConversation(jid, {}, QDateTime::currentDateTimeUtc(), 0,
                                                   json::string(c, "name")));
    }
}

void IncomingMessageDispatcher::handleTyping(const Json& payload) {
    const QString key = json::string(payload, "from").trimmed();
    // With typing indicators switched off, a peer is never shown as typing.
    const bool typing = json::boolean(payload, "typing", false) && typingIndicatorsWanted();
    const Conversation* conv = _conversations.find(key);
    if (!conv) return;
    _conversations.insert(key, conv->copyWith({.isTyping = typing}));
    notifyListeners();
    // An older frame's clear time must not end the flag that a newer frame set.
    const quint64 frame = ++_typingFrames[key];
    if (!typing) return;
    QTimer::singleShot(_timings.typingClear, this, [this, key, frame] {
        if (_typingFrames.value(key) != frame) return;
        if (const Conversation* conv = _conversations.find(key); conv && conv->isTyping()) {
            _conversations.insert(key, conv->copyWith({.isTyping = false}));
            notifyListeners();
        }
    });
}

void IncomingMessageDispatcher::handleMessageAck(const Json& payload) {
    if (!json::has(payload, "serverId") || !json::has(payload, "originalId")) return;
    const QString original = json::string(payload, "originalId");
    const MessageStatus status = json::string(payload, "status") == QLatin1String("delivered")
                                     ? MessageStatus::delivered
                                     : MessageStatus::sent;
    for (const QString& jid : _messages.keys()) updateMessageStatus(jid, original, status);
    // The server holds it now: its outbox row can go (only a row this engine sent; an id it
    // never sent leaves the outbox as it is).
    if (auto sent = _sentOnConnection.find(original);
        sent != _sentOnConnection.end() && *sent != kAcknowledged) {
        *sent = kAcknowledged;
        startDetached(messageStore().dequeueOutbox(original), QStringLiteral("removing acknowledged message"));
    }
}

void IncomingMessageDispatcher::handleConversations(const Json& payload) {
    if (!payload.contains("conversations") || !payload["conversations"].is_array()) return;
    QList<ListedConversation> listed;
    QStringList readAgain;
    const auto tellRead = qScopeGuard([this, &readAgain] {
        for (const QString& jid : readAgain) markConversationRead(jid);
    });
    for (const Json& c : payload["conversations"]) {
        if (!c.is_object()) return;
        const QString jid = normalizeJid(json::string(c, "jid"));
        if (jid.isEmpty()) continue;
        QDateTime last = QDateTime::currentDateTimeUtc();
        bool dated = false;
        if (c.contains("lastActivity") && !c["lastActivity"].is_null()) {
            const auto parsed = json::parseIso(json::string(c, "lastActivity"));
            if (!parsed) return;
            last = *parsed;
            dated = true;
        }
        int unread = static_cast<int>(json::integer(c, "unreadCount", 0));
        // The open conversation is read: a count the server still holds is told it is read.
        if (unread > 0 && _currentChatJid && *_currentChatJid == jid) {
            unread = 0;
            readAgain.append(jid);
        }
        if (const Conversation* conv = _conversations.find(jid)) {
            _conversations.insert(jid, Conversation(jid, conv->name(), conv->messages(), last, unread,
                                                    conv->isTyping()));
        } else {
            listed.append(ListedConversation{jid, last, dated, unread});
        }
    }
    if (!listed.isEmpty()) startDetached(_addListedConversations(std::move(listed)), QStringLiteral("listing conversations"));
}

QCoro::Task<void> IncomingMessageDispatcher::_addListedConversations(QList<ListedConversation> listed) {
    QPointer<IncomingMessageDispatcher> self(this);
    if (!co_await waitForAccount()) co_return;
    const quint64 account = _accountGeneration;
    // The server keeps listing a conversation the user deleted here: it comes back only with
    // activity after the deletion.
    bool any = false;
    for (const ListedConversation& c : listed) {
        const std::optional<QDateTime> deleted = co_await messageStore().deletedAt(c.jid);
        if (!self || !stillAccount(account)) co_return;
        // Without a time from the server, a deleted conversation shows no activity since.
        if (deleted && (!c.dated || *deleted >= c.lastActivity)) continue;
        if (_conversations.contains(c.jid)) continue;  // arrived meanwhile
        _conversations.insert(c.jid, newConversation(c.jid, {}, c.lastActivity, c.unread));
        any = true;
    }
    if (any) notifyListeners();
}

void IncomingMessageDispatcher::handleReadReceipt(const Json& payload) {
    const QString jid = normalizeJid(json::string(payload, "from"));
    QSet<QString> ids;
    if (payload.contains("messageIds") && payload["messageIds"].is_array()) {
        for (const Json& v : payload["messageIds"]) {
            if (v.is_string()) ids.insert(json::fromStd(v.get<std::string>()));
        }
    }
    QList<Message>* list = _messages.find(jid);
    if (jid.isEmpty() || ids.isEmpty() || !list) return;
    bool any = false;
    // The peer's receipt names the user's own messages.
    for (Message& m : *list) {
        if (ids.contains(m.id()) && isOwnMessage(m) && m.status() != MessageStatus::read) {
            m = m.copyWith({.status = MessageStatus::read});
            any = true;
        }
    }
    if (any) notifyListeners();
}

void IncomingMessageDispatcher::handleConversationRead(const Json& payload) {
    const QString contact = json::string(payload, "contactJid");
    if (contact.isEmpty()) return;
    const QString jid = normalizeJid(contact);
    if (const Conversation* conv = _conversations.find(jid); conv && conv->unreadCount() != 0) {
        _conversations.insert(jid, conv->copyWith({.unreadCount = 0}));
        notifyListeners();
    }
}

void IncomingMessageDispatcher::handleConversationReads(const Json& payload) {
    if (!payload.contains("unread") || !payload["unread"].is_object()) return;
    const Json& unread = payload["unread"];
    bool any = false;
    std::optional<QString> readAgain;
    for (const QString& jid : _conversations.keys()) {
        const Conversation* conv = _conversations.find(jid);
        int n = static_cast<int>(json::integer(unread, json::toStd(jidUserName(jid)).c_str(), 0));
        // The open conversation is read: a count the server still holds is told it is read.
        if (n > 0 && _currentChatJid && *_currentChatJid == jid) {
            n = 0;
            readAgain = jid;
        }
        if (n != conv->unreadCount()) {
            _conversations.insert(jid, conv->copyWith({.unreadCount = n}));
            any = true;
        }
    }
    if (any) notifyListeners();
    if (readAgain) markConversationRead(*readAgain);
}

void IncomingMessageDispatcher::handleCallFrame(const QString& type, const Json& payload) {
    Json event = Json::object();
    event["type"] = json::toStd(type);
    for (auto it = payload.begin(); it != payload.end(); ++it) event[it.key()] = it.value();
    // The call tones are the call service's: only it knows whether an invite is the call that now
    // rings, and whether a "call_terminate" or "call_taken" ends that call or another one.
    emit callEvent(event);
}

QCoro::Task<void> IncomingMessageDispatcher::handleDraftFrame(Json frame) {
    QPointer<IncomingMessageDispatcher> self(this);
    const bool changed = co_await _entwuerfe.handleFrame(frame);
    if (self && changed) notifyListeners();
}

void IncomingMessageDispatcher::handlePresenceScope(const Json& payload) {
    setAnwesenheitGeteilt(json::boolean(payload, "shared", true));
}

void IncomingMessageDispatcher::handleMessageRecalled(const Json& payload) {
    const QString jid = normalizeJid(json::string(payload, "from"));
    QSet<QString> ids;
    for (const char* key : {"messageId", "clientId"}) {
        if (payload.contains(key) && payload[key].is_string()) ids.insert(json::string(payload, key));
    }
    if (jid.isEmpty() || ids.isEmpty()) return;
    // A peer can recall only what that peer sent: the user's own messages and notices in the
    // same conversation stay, whatever ids the frame names.
    QSet<QString> recalled;
    if (const QList<Message>* list = _messages.find(jid)) {
        for (const Message& m : *list) {
            if (ids.contains(m.id()) && normalizeJid(m.fromJid()) == jid && !isSystemNotice(m)) {
                recalled.insert(m.id());
            }
        }
    }
    if (recalled.isEmpty()) return;
    removeMessages(jid, recalled, jid);
    for (const QString& id : std::as_const(recalled)) {
        // Remembered as deleted: no restore or catch-up brings it back.
        startDetached(messageStore().deleteMessage(jid, id, QStringLiteral("received")),
                      QStringLiteral("deleting recalled message"));
    }
    notifyListeners();
}

void IncomingMessageDispatcher::handleRecallAck(const Json& payload) {
    if (!payload.contains("messageId")) return;
    const QString id = json::string(payload, "messageId");
    const QPointer<RecallWaiter> waiter = _recallWaiters.take(id);
    if (waiter && !waiter->done) {
        waiter->complete(payload.contains("success") && payload["success"].is_boolean() &&
                         payload["success"].get<bool>());
    }
}

namespace {
// Changes the peer's message list and its record's list alike, each in place.
template <typename Edit>
void editLists(OrderedMap<QList<Message>>& messages, OrderedMap<Conversation>& conversations, const QString& jid,
               const Edit& edit) {
    edit(messages[jid]);
    if (Conversation* conv = conversations.find(jid)) *conv = std::move(*conv).withMessagesEdited(edit);
}

// Takes the notice `id` out of `list`. A notice was appended when it was made, so it is looked for
// from the end: the messages before it are not walked, however long the history.
void removeNotice(QList<Message>& list, const QString& id) {
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).id() == id) {
            list.removeAt(i);
            return;
        }
    }
}
}  // namespace

QString IncomingMessageDispatcher::_systemHinweis(const QString& peer, const QString& text, const QString& kind,
                                                  const std::optional<QString>& replacing) {
    const QString jid = normalizeJid(peer);
    Json meta = Json::object();
    meta["system"] = json::toStd(kind);
    const QString id = QStringLiteral("sys-%1-%2")
                           .arg(QDateTime::currentMSecsSinceEpoch() * 1000 + (_noticeCounter++ % 1000))
                           .arg(kind);
    const Message notice(id, jid, _currentUserJid.value_or(QString()), text, MessageType::text,
                         QDateTime::currentDateTimeUtc(), MessageStatus::delivered, std::nullopt,
                         std::nullopt, std::nullopt, meta);
    editLists(_messages, _conversations, jid, [&](QList<Message>& list) {
        if (replacing) removeNotice(list, *replacing);
        list.append(notice);
    });
    return id;
}

void IncomingMessageDispatcher::_keepOneNotice(OrderedMap<QString>& notices, const QString& peer, const QString& text,
                                               const QString& kind) {
    const QString jid = normalizeJid(peer);
    std::optional<QString> earlier;
    if (const QString* id = notices.find(jid)) {
        earlier = *id;
        notices.remove(jid);
    }
    while (notices.size() >= kMaxKnockAndDeviceNoticePeers) {
        const QString oldest = notices.keys().first();
        const QString id = *notices.find(oldest);
        notices.remove(oldest);
        if (_messages.contains(oldest)) {
            editLists(_messages, _conversations, oldest, [&](QList<Message>& list) { removeNotice(list, id); });
        }
    }
    notices.insert(jid, _systemHinweis(peer, text, kind, earlier));
}

void IncomingMessageDispatcher::handlePeerDeviceAdded(const Json& payload) {
    const QString user = jidUserName(json::string(payload, "contactJid"));
    if (user.isEmpty()) return;
    const QString device = json::string(payload, "deviceName", QStringLiteral("ein Gerät"));
    const QString platform = json::string(payload, "platform");
    const QString suffix = platform.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(platform);
    const QString kind = QStringLiteral("device_added");
    if (_currentUserJid && user == jidUserName(*_currentUserJid)) {
        const QString text = QStringLiteral("Neues Gerät an deinem Konto: ") + device + suffix;
        // Every conversation, in their order; of more than the notices' bound, the most recently
        // active ones.
        QStringList jids = _conversations.keys();
        if (jids.size() > kMaxKnockAndDeviceNoticePeers) {
            QList<std::pair<QDateTime, qsizetype>> byActivity;
            byActivity.reserve(jids.size());
            for (qsizetype i = 0; i < jids.size(); ++i) {
                byActivity.append({_conversations.find(jids.at(i))->lastActivity(), i});
            }
            std::nth_element(byActivity.begin(), byActivity.begin() + kMaxKnockAndDeviceNoticePeers, byActivity.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            QList<qsizetype> chosen;
            for (qsizetype k = 0; k < kMaxKnockAndDeviceNoticePeers; ++k) chosen.append(byActivity.at(k).second);
            std::sort(chosen.begin(), chosen.end());
            QStringList recent;
            for (const qsizetype i : std::as_const(chosen)) recent.append(jids.at(i));
            jids = recent;
        }
        for (const QString& jid : std::as_const(jids)) _keepOneNotice(_deviceNotices, jid, text, kind);
    } else {
        _keepOneNotice(_deviceNotices, user, user + QStringLiteral(" hat ein neues Gerät angemeldet: ") + device + suffix,
                       kind);
    }
    notifyListeners();
}

void IncomingMessageDispatcher::handleKnock(const Json& payload) {
    const QString user = jidUserName(json::string(payload, "from"));
    if (user.isEmpty()) return;
    _keepOneNotice(_knockNotices, user, user + QStringLiteral(" hat angeklopft"), QStringLiteral("knock"));
    if (soundWanted()) startDetached(_callSounds->playKnock(), QStringLiteral("playing knock"));
    notifyListeners();
}

// ---- Disposal ----------------------------------------------------------------------------------

void IncomingMessageDispatcher::disposeIncoming() {
    for (QTimer* t : std::as_const(_vaporTimers)) {
        t->stop();
        t->deleteLater();
    }
    _vaporTimers.clear();
    _pendingReactions.clear();
    _pendingReactionCount = 0;
}

}  // namespace brenvoly
