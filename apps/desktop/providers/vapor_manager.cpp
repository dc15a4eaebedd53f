#include "desktop/providers/vapor_manager.h"

#include "desktop/services/message_store.h"
#include "desktop/services/websocket_bridge_service.h"
#include "websocket_client/websocket_client.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"

namespace brenvoly {

const QString VaporManager::kDissolvedText = QStringLiteral("💤 Nachricht aufgelöst");

void VaporManager::setCurrentChatJid(const std::optional<QString>& jid) {
    _currentChatJid = jid;
    if (jid) markConversationRead(*jid);
}

void VaporManager::markConversationRead(const QString& jid) {
    if (const Conversation* conv = _conversations.find(jid)) {
        _conversations.insert(jid, conv->copyWith({.unreadCount = 0}));
        notifyListeners();
    }
    _sendReadReceipts(jid);
    if (_services.bridge) {
        if (WebSocketClient* client = _services.bridge->client()) {
            client->sendConversationRead(jidUserName(normalizeJid(jid)));
        }
    }
}

void VaporManager::_sendReadReceipts(const QString& peer) {
    const QString jid = normalizeJid(peer);
    if (!_currentUserJid || _currentUserJid->isEmpty()) return;
    // Receipts switched off: nothing goes out and nothing is counted as receipted, so the
    // peer learns nothing of what the user reads.
    if (!readReceiptsWanted()) return;
    const QList<Message>* list = _messages.find(jid);
    if (!list || list->isEmpty()) return;
    const QString me = normalizeJid(*_currentUserJid);
    QStringList ids;
    for (const Message& m : *list) {
        if (normalizeJid(m.fromJid()) == me) continue;
        // Local notices exist on this device only; their ids mean nothing to the peer.
        if (isSystemNotice(m)) continue;
        if (_receiptedIds.contains(m.id())) continue;
        _receiptedIds.insert(m.id());
        ids.append(m.id());
    }
    if (!ids.isEmpty() && _services.bridge) _services.bridge->sendReadReceipt(ids, jid);
}

void VaporManager::startVaporTimer(const QString& jid, const QString& messageId,
                                   std::chrono::milliseconds delay) {
    if (QTimer* old = _vaporTimers.take(messageId)) {
        old->stop();
        old->deleteLater();
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(delay);
    connect(timer, &QTimer::timeout, this, [this, jid, messageId] {
        expireVaporMessage(jid, messageId);
    });
    _vaporTimers.insert(messageId, timer);
    timer->start();
}

void VaporManager::expireVaporMessage(const QString& peerJid, const QString& messageId) {
    const QString jid = normalizeJid(peerJid);
    QList<Message>* list = _messages.find(jid);
    if (!list) return;
    // The vapor message of that id (the other side may use the same id for another message).
    qsizetype at = -1;
    for (qsizetype i = 0; i < list->size() && at < 0; ++i) {
        if ((*list)[i].id() == messageId && (*list)[i].isVapor()) at = i;
    }
    if (at < 0) return;
    const Message& old = (*list)[at];
    Json meta = old.metadata().value_or(Json::object());
    meta["vaporExpired"] = true;
    const Message dissolved =
        Message(old.id(), old.fromJid(), old.toJid(), kDissolvedText, MessageType::text,
                old.timestamp(), old.status(), old.threadId(), old.subject(), old.replyToId(), meta);
    const QString direction = directionOf(old);
    replaceMessageAt(jid, at, dissolved);
    if (QTimer* t = _vaporTimers.take(messageId)) t->deleteLater();
    // Dissolved for good: the stored copy goes too and is remembered as deleted, so neither a
    // restart nor a catch-up brings it back.
    startDetached(messageStore().deleteMessage(jid, messageId, direction), QStringLiteral("deleting vapor message"));
    notifyListeners();
}

void VaporManager::markVaporRead(const QString& messageId) {
    for (const QString& jid : _messages.keys()) {
        const QList<Message>* list = _messages.find(jid);
        // The vapor message of that id (the other side may use the same id for another message).
        qsizetype at = -1;
        for (qsizetype i = 0; i < list->size() && at < 0; ++i) {
            if ((*list)[i].id() == messageId && (*list)[i].isVapor()) at = i;
        }
        if (at < 0) at = indexOfId(*list, messageId);
        if (at < 0) continue;
        const Message& m = (*list)[at];
        const bool expired = m.metadata() && m.metadata()->is_object() &&
                             m.metadata()->value("vaporExpired", false) == true;
        if (m.isVapor() && m.vaporTimerSeconds() == -1 && !expired) {
            startVaporTimer(jid, messageId, _timings.vaporAfterRead);
        }
        return;
    }
}

}  // namespace brenvoly
