#include "desktop/providers/vapor_manager.h"

#include "desktop/services/message_store.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"

namespace brenvoly {

const QString VaporManager::kDissolvedText = QStringLiteral("💤 Nachricht aufgelöst");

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
    const qsizetype at = indexOfId(*list, messageId);
    if (at < 0) return;
    const Message& old = (*list)[at];
    Json meta = old.metadata().value_or(Json::object());
    meta["vaporExpired"] = true;
    const Message dissolved =
        Message(old.id(), old.fromJid(), old.toJid(), kDissolvedText, MessageType::text,
                old.timestamp(), old.status(), old.threadId(), old.subject(), old.replyToId(), meta);
    replaceMessageAt(jid, at, dissolved);
    if (QTimer* t = _vaporTimers.take(messageId)) t->deleteLater();
    // Dissolved for good: the stored copy goes too, so a restart does not bring it back.
    startDetached(messageStore().deleteMessage(jid, messageId), QStringLiteral("deleting vapor message"));
    notifyListeners();
}

void VaporManager::markVaporRead(const QString& messageId) {
    for (const QString& jid : _messages.keys()) {
        const QList<Message>* list = _messages.find(jid);
        const qsizetype at = indexOfId(*list, messageId);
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
