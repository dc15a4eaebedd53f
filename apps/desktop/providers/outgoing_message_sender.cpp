#include "desktop/providers/outgoing_message_sender.h"

#include <QUuid>

#include "shared/api/file_upload_service_base.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/message_store.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/log.h"

namespace brenvoly {

namespace {
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
}  // namespace

QString OutgoingMessageSender::nextTextMessageId(const QString& jid) {
    qint64 now = _timings.idClock ? _timings.idClock() : QDateTime::currentMSecsSinceEpoch();
    if (now <= _lastTextId) now = _lastTextId + 1;
    // Plain-text ids are times, so the peer's messages carry ids of the same kind: never take one
    // this conversation already holds, or the peer would drop ours as a redelivery.
    if (const QList<Message>* list = _messages.find(jid)) {
        while (indexOfId(*list, QString::number(now)) >= 0) ++now;
    }
    _lastTextId = now;
    return QString::number(now);
}

// ---- Common path -------------------------------------------------------------------------------

bool OutgoingMessageSender::keysUnreadable() const {
    const std::optional<StoreTrouble> keys = localData().trouble(LocalStore::keys);
    return keys && keys->access == StoreAccess::read;
}

QCoro::Task<bool> OutgoingMessageSender::enqueue(QString jid, QString body, QString id) {
    QPointer<OutgoingMessageSender> self(this);
    try {
        co_await messageStore().enqueueOutbox(id, jid, body, QDateTime::currentDateTimeUtc());
    } catch (const std::exception& e) {
        if (!self) co_return false;
        logLine(QStringLiteral("Queueing a message failed: ") + QString::fromUtf8(e.what()));
        noteStoreFailure(LocalStore::messages, StoreAccess::write, e);
        co_return false;
    }
    if (!self) co_return true;
    noteStoreSuccess(LocalStore::messages, StoreAccess::write);
    co_return true;
}

QCoro::Task<bool> OutgoingMessageSender::encryptAndSend(QString jid, QString body, QString id,
                                                        Keep keep, QString dropLine) {
    QPointer<OutgoingMessageSender> self(this);
    // Without readable keys nothing can go out: the message is not taken (not shown as pending).
    if (keysUnreadable()) {
        logLine(QStringLiteral("Not sent: the keys cannot be read"));
        co_return false;
    }
    if (keep == Keep::queue) {
        // A message that may wait always goes out through the outbox: its row stays until the
        // server acknowledges the id, so a frame lost with the connection is sent again, and
        // the peer's rows leave in the order they were written, behind any flush for that peer.
        // The flush starts without being waited for, so the caller's echo is in place before
        // the acknowledgement can arrive.
        const bool queued = co_await enqueue(jid, body, id);
        if (!self || !queued) co_return queued;
        if (bridgeAuthenticated() && accountReady()) {
            startDetached(flushPeer(jid), QStringLiteral("flushing outbox"));
        }
        co_return true;
    }
    std::optional<QByteArray> cipher;
    try {
        cipher = co_await encryptForPeer(jid, body);
    } catch (const std::exception& e) {
        if (!self) co_return false;
        logLine(QStringLiteral("Encrypting a message failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    if (!self) co_return false;
    if (!cipher) {
        logLine(dropLine);
        co_return false;
    }
    sendEncryptedTo(jid, *cipher, id);
    co_return true;
}

// ---- Senders -----------------------------------------------------------------------------------

QCoro::Task<bool> OutgoingMessageSender::sendMessage(QString peerJid, QString text) {
    QPointer<OutgoingMessageSender> self(this);
    const QString jid = normalizeJid(peerJid);
    const QString id = nextTextMessageId(jid);
    if (!co_await encryptAndSend(jid, text, id, Keep::queue)) co_return false;
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return true;
    const Message echo = buildLocalOutgoing(text, id, jid);
    if (canRecall() && _services.recall) _services.recall->sendMessage(id);
    appendLocalOutgoing(jid, echo);
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> OutgoingMessageSender::sendReply(QString peerJid, QString text, Message target) {
    QPointer<OutgoingMessageSender> self(this);
    const QString jid = normalizeJid(peerJid);
    const QString id = newUuid();
    const QString body = Message::encodeReplyBody(
        text, Message::previewForReply(target.previewText()), target.id(),
        jidUserName(target.fromJid()));
    if (!co_await encryptAndSend(jid, body, id, Keep::queue)) co_return false;
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return true;
    // Shown unpacked; stored as it travels, so the quote comes back after a restart.
    appendLocalOutgoing(jid, buildLocalOutgoing(body, id, jid).forDisplay(), body);
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> OutgoingMessageSender::sendVaporMessage(QString peerJid, QString text, int seconds,
                                                          std::optional<Message> target) {
    QPointer<OutgoingMessageSender> self(this);
    const QString jid = normalizeJid(peerJid);
    const QString id = newUuid();
    QString body;
    if (target) {
        body = Message::encodeVaporBody(text, seconds, target->id(), jidUserName(target->fromJid()),
                                        Message::previewForReply(target->previewText()));
    } else {
        body = Message::encodeVaporBody(text, seconds);
    }
    if (!co_await encryptAndSend(jid, body, id, Keep::drop,
                                 QStringLiteral("No session, vapor dropped (no plaintext)"))) {
        co_return false;
    }
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return true;
    Json meta = Json::object();
    meta["vapor"] = true;
    if (seconds == -1) meta["vaporTimer"] = "afterRead";
    else meta["vaporTimer"] = seconds;
    const Message echo = buildLocalOutgoing(body, id, jid, MessageType::text, meta).forDisplay();
    appendLocalOutgoing(jid, echo, body);
    if (seconds > 0) startVaporTimer(jid, id, std::chrono::seconds(seconds));
    notifyListeners();
    co_return true;
}

QCoro::Task<std::optional<Json>> OutgoingMessageSender::uploadBody(const QByteArray& bytes,
                                                                   const QString& fileName,
                                                                   const QString& mimeType,
                                                                   const QString& typeName,
                                                                   std::optional<int> duration) {
    if (!_services.upload) co_return std::nullopt;
    const auto result = co_await _services.upload->uploadFile(bytes, fileName, mimeType, bridgeToken());
    if (!result) co_return std::nullopt;
    Json body = Json::object();
    body["fileUrl"] = json::toStd(_services.upload->getFileUrl(result->url));
    body["fileName"] = json::toStd(result->fileName);
    body["fileSize"] = result->fileSize;
    body["fileType"] = json::toStd(result->fileType);
    body["type"] = json::toStd(typeName);
    if (duration) body["duration"] = *duration;
    co_return body;
}

QCoro::Task<bool> OutgoingMessageSender::sendFileMessage(QString peerJid, QByteArray bytes,
                                                         QString fileName, QString mimeType) {
    QPointer<OutgoingMessageSender> self(this);
    const QString jid = normalizeJid(peerJid);
    MessageType type = MessageType::file;
    if (mimeType.startsWith(QLatin1String("image/"))) type = MessageType::image;
    else if (mimeType.startsWith(QLatin1String("video/"))) type = MessageType::video;
    else if (mimeType.startsWith(QLatin1String("audio/"))) type = MessageType::audio;
    const auto bodyJson = co_await uploadBody(bytes, fileName, mimeType, messageTypeName(type), std::nullopt);
    if (!self || !bodyJson) co_return false;
    const QString body = json::fromStd(json::dump(*bodyJson));
    const QString id = newUuid();
    if (!co_await encryptAndSend(jid, body, id, Keep::queue)) co_return false;
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return true;
    Json meta = Json::object();
    for (const char* key : {"fileUrl", "fileName", "fileSize", "fileType"}) meta[key] = (*bodyJson)[key];
    appendLocalOutgoing(jid, buildLocalOutgoing(body, id, jid, type, meta));
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> OutgoingMessageSender::sendVoiceMessage(QString peerJid, QByteArray wavBytes,
                                                          int seconds) {
    QPointer<OutgoingMessageSender> self(this);
    const QString jid = normalizeJid(peerJid);
    const QString fileName =
        QStringLiteral("voice_%1.wav").arg(QDateTime::currentMSecsSinceEpoch());
    const auto bodyJson =
        co_await uploadBody(wavBytes, fileName, QStringLiteral("audio/wav"), QStringLiteral("audio"), seconds);
    if (!self || !bodyJson) co_return false;
    const QString body = json::fromStd(json::dump(*bodyJson));
    const QString id = newUuid();
    if (!co_await encryptAndSend(jid, body, id, Keep::queue)) co_return false;
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return true;
    Json meta = Json::object();
    meta["fileUrl"] = (*bodyJson)["fileUrl"];
    meta["fileName"] = (*bodyJson)["fileName"];
    meta["fileSize"] = (*bodyJson)["fileSize"];
    meta["fileType"] = "audio/wav";
    meta["duration"] = seconds;
    appendLocalOutgoing(jid, buildLocalOutgoing(body, id, jid, MessageType::audio, meta));
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> OutgoingMessageSender::forwardMessage(QString peerJid, Message message) {
    QPointer<OutgoingMessageSender> self(this);
    const QString jid = normalizeJid(peerJid);
    const QString id = newUuid();
    if (!co_await encryptAndSend(jid, message.body(), id, Keep::queue)) co_return false;
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return true;
    Json meta = Json::object();
    meta["forwarded"] = true;
    meta["originalFrom"] = json::toStd(message.fromJid());
    meta["originalTimestamp"] = json::toStd(json::isoUtc(message.timestamp()));
    appendLocalOutgoing(jid, buildLocalOutgoing(message.body(), id, jid, message.type(), meta));
    notifyListeners();
    co_return true;
}

QCoro::Task<void> OutgoingMessageSender::sendReaction(QString peerJid, QString targetMessageId,
                                                      SignalReaction reaction) {
    const QString jid = normalizeJid(peerJid);
    const QString me = jidUserName(_currentUserJid.value_or(QString()));
    const QString body = Message::encodeReactionBody(reaction.emoji(), targetMessageId);
    const QString id = newUuid();
    if (!me.isEmpty()) {
        if (const QList<Message>* list = _messages.find(jid); list && indexOfId(*list, targetMessageId) >= 0) {
            addOrUpdateReactionToLocalMessage(jid, targetMessageId, me, reaction.emoji());
            // Kept as a row of its own so a restart replays the toggle onto the target.
            persistAndBackup(jid, buildLocalOutgoing(body, id, jid).copyWith({.status = MessageStatus::sent}),
                             QStringLiteral("sent"));
        }
    }
    co_await encryptAndSend(jid, body, id, Keep::drop,
                            QStringLiteral("No session, reaction dropped (no plaintext)"));
}

void OutgoingMessageSender::sendTypingIndicator(const QString& peerJid) {
    if (!typingIndicatorsWanted()) return;
    if (_services.bridge) _services.bridge->sendTyping(normalizeJid(peerJid));
}

// ---- Outbox ------------------------------------------------------------------------------------

QCoro::Task<void> OutgoingMessageSender::_flushOutbox() {
    if (_flushing) co_return;
    _flushing = true;
    QPointer<OutgoingMessageSender> self(this);
    QList<OutboxEntry> rows;
    try {
        rows = co_await messageStore().getOutbox();
    } catch (const std::exception& e) {
        if (self) {
            _flushing = false;
            noteStoreFailure(LocalStore::messages, StoreAccess::read, e);
        }
        throw;
    }
    if (!self) co_return;
    // Each peer's rows go out in order, one at a time; peers do not wait for each other (a
    // peer without a session may wait for its key bundle).
    QStringList peers;
    for (const OutboxEntry& row : std::as_const(rows)) {
        if (!peers.contains(row.toJid)) peers.append(row.toJid);
    }
    std::vector<QCoro::Task<void>> running;
    running.reserve(peers.size());
    for (const QString& peer : std::as_const(peers)) running.push_back(flushPeer(peer));
    for (QCoro::Task<void>& task : running) co_await std::move(task);
    if (self) _flushing = false;
}

QCoro::Task<void> OutgoingMessageSender::flushPeer(QString jid) {
    if (_flushingPeers.contains(jid)) {
        // The running flush for this peer reads the outbox again when it is through.
        _flushAgain.insert(jid);
        co_return;
    }
    QPointer<OutgoingMessageSender> self(this);
    const quint64 account = _accountGeneration;
    _flushingPeers.insert(jid);
    const auto finish = [&] {
        _flushingPeers.remove(jid);
        _flushAgain.remove(jid);
    };
    MessageStore& store = messageStore();
    do {
        _flushAgain.remove(jid);
        // One pass sends on one connection: when the connection changes under a wait, the pass
        // starts over from the oldest row, so a row lost with the old connection goes out again
        // before the rows behind it.
        const quint64 connection = _connectionNumber;
        QList<OutboxEntry> rows;
        try {
            rows = co_await store.getOutbox();
        } catch (const std::exception& e) {
            if (!self) co_return;
            logLine(QStringLiteral("Error flushing outbox: %1").arg(QString::fromUtf8(e.what())));
            break;
        }
        if (!self) co_return;
        if (!stillAccount(account)) break;
        for (const OutboxEntry& row : std::as_const(rows)) {
            if (row.toJid != jid) continue;
            // Only while authenticated: a frame handed to a connection that is not
            // authenticated is dropped by it; the row stays for the next connection.
            if (!bridgeAuthenticated()) break;
            const auto sent = _sentOnConnection.constFind(row.clientId);
            if (sent != _sentOnConnection.constEnd() &&
                (*sent == kAcknowledged || *sent == _connectionNumber)) {
                continue;
            }
            std::optional<QByteArray> cipher;
            try {
                cipher = co_await encryptForPeer(row.toJid, row.body);
            } catch (const std::exception&) {
                cipher.reset();
            }
            if (!self) co_return;
            // Suspended in the encryption (a key bundle wait), the account may have changed:
            // this account's plaintext never goes out from another.
            if (!stillAccount(account)) {
                logLine(QStringLiteral("Outbox flush stopped: the account changed"));
                break;
            }
            // No session: this row and the peer's later ones wait for a later flush, so the
            // peer never gets them out of order.
            if (!cipher) break;
            if (!bridgeAuthenticated()) break;
            if (_connectionNumber != connection) {
                _flushAgain.insert(jid);
                break;
            }
            sendEncryptedTo(row.toJid, *cipher, row.clientId);
            _sentOnConnection.insert(row.clientId, _connectionNumber);
            backupStored(row.toJid,
                         Message(row.clientId, _currentUserJid.value_or(QString()), row.toJid, row.body,
                                 MessageType::text, row.createdAt, MessageStatus::sent),
                         QStringLiteral("sent"));
        }
    } while (_flushAgain.contains(jid) && bridgeAuthenticated() && stillAccount(account));
    finish();
}

}  // namespace brenvoly
