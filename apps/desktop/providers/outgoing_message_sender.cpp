#include "desktop/providers/outgoing_message_sender.h"

#include <QUuid>

#include "shared/api/file_upload_service_base.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/message_store.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/models/jid.h"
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

QCoro::Task<void> OutgoingMessageSender::enqueue(const QString& jid, const QString& body,
                                                 const QString& id) {
    co_await messageStore().enqueueOutbox(id, jid, body, QDateTime::currentDateTimeUtc());
}

QCoro::Task<void> OutgoingMessageSender::encryptAndSend(QString jid, QString body, QString id,
                                                        Keep keep, QString dropLine) {
    QPointer<OutgoingMessageSender> self(this);
    if (keep == Keep::queue && !bridgeAuthenticated()) {
        co_await enqueue(jid, body, id);
        co_return;
    }
    const std::optional<QByteArray> cipher = co_await encryptForPeer(jid, body);
    if (!self) co_return;
    if (!cipher) {
        if (keep == Keep::queue) co_await enqueue(jid, body, id);
        else logLine(dropLine);
        co_return;
    }
    // The connection may have gone while encrypting: the bridge would drop the frame without a
    // word, so a message that may wait goes to the outbox instead of being lost.
    if (keep == Keep::queue && !bridgeAuthenticated()) {
        co_await enqueue(jid, body, id);
        co_return;
    }
    sendEncryptedTo(jid, *cipher, id);
}

// ---- Senders -----------------------------------------------------------------------------------

QCoro::Task<void> OutgoingMessageSender::sendMessage(QString peerJid, QString text) {
    QPointer<OutgoingMessageSender> self(this);
    const QString jid = normalizeJid(peerJid);
    const QString id = nextTextMessageId(jid);
    co_await encryptAndSend(jid, text, id, Keep::queue);
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return;
    const Message echo = buildLocalOutgoing(text, id, jid);
    if (canRecall() && _services.recall) _services.recall->sendMessage(id);
    appendLocalOutgoing(jid, echo);
    notifyListeners();
}

QCoro::Task<void> OutgoingMessageSender::sendReply(QString peerJid, QString text, Message target) {
    QPointer<OutgoingMessageSender> self(this);
    const QString jid = normalizeJid(peerJid);
    const QString id = newUuid();
    const QString body = Message::encodeReplyBody(
        text, Message::previewForReply(target.previewText()), target.id(),
        jidUserName(target.fromJid()));
    co_await encryptAndSend(jid, body, id, Keep::queue);
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return;
    // Shown unpacked; stored as it travels, so the quote comes back after a restart.
    appendLocalOutgoing(jid, buildLocalOutgoing(body, id, jid).forDisplay(), body);
    notifyListeners();
}

QCoro::Task<void> OutgoingMessageSender::sendVaporMessage(QString peerJid, QString text, int seconds,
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
    co_await encryptAndSend(jid, body, id, Keep::drop,
                            QStringLiteral("No session, vapor dropped (no plaintext)"));
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return;
    Json meta = Json::object();
    meta["vapor"] = true;
    if (seconds == -1) meta["vaporTimer"] = "afterRead";
    else meta["vaporTimer"] = seconds;
    const Message echo = buildLocalOutgoing(body, id, jid, MessageType::text, meta).forDisplay();
    appendLocalOutgoing(jid, echo, body);
    if (seconds > 0) startVaporTimer(jid, id, std::chrono::seconds(seconds));
    notifyListeners();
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

QCoro::Task<void> OutgoingMessageSender::sendFileMessage(QString peerJid, QByteArray bytes,
                                                         QString fileName, QString mimeType) {
    QPointer<OutgoingMessageSender> self(this);
    const QString jid = normalizeJid(peerJid);
    MessageType type = MessageType::file;
    if (mimeType.startsWith(QLatin1String("image/"))) type = MessageType::image;
    else if (mimeType.startsWith(QLatin1String("video/"))) type = MessageType::video;
    else if (mimeType.startsWith(QLatin1String("audio/"))) type = MessageType::audio;
    const auto bodyJson = co_await uploadBody(bytes, fileName, mimeType, messageTypeName(type), std::nullopt);
    if (!self || !bodyJson) co_return;
    const QString body = json::fromStd(json::dump(*bodyJson));
    const QString id = newUuid();
    co_await encryptAndSend(jid, body, id, Keep::queue);
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return;
    Json meta = Json::object();
    for (const char* key : {"fileUrl", "fileName", "fileSize", "fileType"}) meta[key] = (*bodyJson)[key];
    appendLocalOutgoing(jid, buildLocalOutgoing(body, id, jid, type, meta));
    notifyListeners();
}

QCoro::Task<void> OutgoingMessageSender::sendVoiceMessage(QString peerJid, QByteArray wavBytes,
                                                          int seconds) {
    QPointer<OutgoingMessageSender> self(this);
    const QString jid = normalizeJid(peerJid);
    const QString fileName =
        QStringLiteral("voice_%1.wav").arg(QDateTime::currentMSecsSinceEpoch());
    const auto bodyJson =
        co_await uploadBody(wavBytes, fileName, QStringLiteral("audio/wav"), QStringLiteral("audio"), seconds);
    if (!self || !bodyJson) co_return;
    const QString body = json::fromStd(json::dump(*bodyJson));
    const QString id = newUuid();
    co_await encryptAndSend(jid, body, id, Keep::queue);
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return;
    Json meta = Json::object();
    meta["fileUrl"] = (*bodyJson)["fileUrl"];
    meta["fileName"] = (*bodyJson)["fileName"];
    meta["fileSize"] = (*bodyJson)["fileSize"];
    meta["fileType"] = "audio/wav";
    meta["duration"] = seconds;
    appendLocalOutgoing(jid, buildLocalOutgoing(body, id, jid, MessageType::audio, meta));
    notifyListeners();
}

QCoro::Task<void> OutgoingMessageSender::forwardMessage(QString peerJid, Message message) {
    QPointer<OutgoingMessageSender> self(this);
    const QString jid = normalizeJid(peerJid);
    const QString id = newUuid();
    co_await encryptAndSend(jid, message.body(), id, Keep::queue);
    if (!self || !_currentUserJid || _currentUserJid->isEmpty()) co_return;
    Json meta = Json::object();
    meta["forwarded"] = true;
    meta["originalFrom"] = json::toStd(message.fromJid());
    meta["originalTimestamp"] = json::toStd(json::isoUtc(message.timestamp()));
    appendLocalOutgoing(jid, buildLocalOutgoing(message.body(), id, jid, message.type(), meta));
    notifyListeners();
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
    MessageStore& store = messageStore();
    QList<OutboxEntry> rows;
    try {
        rows = co_await store.getOutbox();
    } catch (...) {
        if (self) _flushing = false;
        throw;
    }
    if (!self) co_return;
    for (const OutboxEntry& row : rows) {
        // Only while authenticated: a frame handed to a connection that is not authenticated is
        // dropped by it, and its row must stay for the next flush.
        if (!bridgeAuthenticated()) break;
        try {
            const std::optional<QByteArray> cipher = co_await encryptForPeer(row.toJid, row.body);
            if (!self) co_return;
            if (!cipher) continue;
            if (!bridgeAuthenticated()) break;
            sendEncryptedTo(row.toJid, *cipher, row.clientId);
            co_await store.dequeueOutbox(row.clientId);
            if (!self) co_return;
            updateMessageStatus(row.toJid, row.clientId, MessageStatus::sent);
            backupStored(row.toJid,
                         Message(row.clientId, _currentUserJid.value_or(QString()), row.toJid, row.body,
                                 MessageType::text, row.createdAt, MessageStatus::sent),
                         QStringLiteral("sent"));
        } catch (const std::exception&) {
            if (!self) co_return;
        }
    }
    _flushing = false;
}

}  // namespace brenvoly
