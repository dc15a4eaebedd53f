#include "desktop/providers/conversation_actions.h"


#include "desktop/services/encryption_service.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/message_store.h"
#include "desktop/services/pre_key_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/log.h"
#include "websocket_client/websocket_client.h"
#include "shared/util/signal_wait.h"

namespace brenvoly {

bool ConversationActions::hasSessionFor(const QString& key) const {
    return _services.encryption && _services.encryption->hasSession(key);
}

std::optional<QString> ConversationActions::sessionKeyFor(const QString& jid) const {
    if (hasSessionFor(jid)) return jid;
    const QString user = jidUserName(jid);
    if (hasSessionFor(user)) return user;
    return std::nullopt;
}

QString ConversationActions::laneKey(const QString& jidOrUser) {
    return jidUserName(jidOrUser).toLower();
}

QCoro::Task<void> ConversationActions::establishSession(QString userName) {
    if (hasSessionFor(userName)) co_return;
    if (QPointer<SessionSetup> running = _sessionSetups.value(userName); running) {
        if (!running->done) co_await waitForSignal(running.data(), &SessionSetup::finished);
        co_return;
    }
    QPointer<ConversationActions> self(this);
    auto* setup = new SessionSetup;
    setup->setParent(this);
    _sessionSetups.insert(userName, setup);
    try {
        co_await _doEstablishSession(userName);
    } catch (...) {
        // _doEstablishSession logs its own failures; nothing else may escape a set-up.
    }
    if (!self) co_return;
    _sessionSetups.remove(userName);
    setup->done = true;
    emit setup->finished();
    setup->deleteLater();
}

QCoro::Task<void> ConversationActions::_doEstablishSession(QString userName) {
    QPointer<ConversationActions> self(this);
    try {
        if (!_services.preKeys || !_services.encryption) {
            throw std::runtime_error("no key services");
        }
        const quint64 account = _accountGeneration;
        std::optional<signal_protocol::PreKeyBundle> bundle;
        {
            // The bundle answer names no user: with two fetches open at once each would take
            // the first answer, and a session could be built on another user's keys. One fetch
            // at a time keeps answer and request together.
            auto fetchLane = co_await _peerQueue.acquire(QStringLiteral("\x01keys_bundle"));
            if (!self) co_return;
            bundle = co_await _services.preKeys->fetchPreKeyBundle(userName);
        }
        // A bundle fetched for the previous account builds no session under the next one.
        if (!self || !bundle || !stillAccount(account)) co_return;
        // Inside the peer's lane: a pre-key message of the same peer may be in decryption.
        auto lane = co_await _peerQueue.acquire(laneKey(userName));
        if (!self || !stillAccount(account)) co_return;
        if (!hasSessionFor(userName)) {
            co_await _services.encryption->processPreKeyBundle(userName, *bundle);
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Failed to establish session with %1: %2")
                    .arg(userName, QString::fromUtf8(e.what())));
        if (self) noteStoreFailure(LocalStore::keys, StoreAccess::write, e);
    }
}

QCoro::Task<void> ConversationActions::deleteConversation(QString peerJid) {
    QPointer<ConversationActions> self(this);
    const QString jid = normalizeJid(peerJid);
    _messages.remove(jid);
    _conversations.remove(jid);
    co_await messageStore().deleteConversation(jid);
    if (!self) co_return;
    if (_services.bridge && _services.bridge->client()) {
        Json payload = Json::object();
        payload["contactJid"] = json::toStd(jid);
        Json frame = Json::object();
        frame["type"] = "delete_conversation";
        frame["payload"] = std::move(payload);
        _services.bridge->client()->sendRaw(frame);
    }
    if (_currentChatJid && *_currentChatJid == jid) _currentChatJid.reset();
    notifyListeners();
}

QCoro::Task<void> ConversationActions::deleteMessage(QString peerJid, QString messageId, std::optional<bool> own) {
    QPointer<ConversationActions> self(this);
    const QString jid = normalizeJid(peerJid);
    // Whether the user sent it decides whether the server is told: the server deletes by id
    // alone, so asking it to delete the peer's message would reach into the peer's copy.
    if (!own) {
        if (const QList<Message>* list = _messages.find(jid)) {
            for (const Message& m : *list) {
                if (m.id() == messageId) {
                    own = isOwnMessage(m);
                    break;
                }
            }
        }
    }
    const bool mine = own.value_or(false);
    removeMessages(jid, {messageId}, mine ? normalizeJid(_currentUserJid.value_or(QString())) : jid);
    co_await messageStore().deleteMessage(jid, messageId, mine ? QStringLiteral("sent") : QStringLiteral("received"));
    if (!self) co_return;
    // A deleted message must not go out later: a row still waiting in the outbox goes too.
    if (mine) {
        co_await messageStore().dequeueOutbox(messageId);
        if (!self) co_return;
    }
    if (mine && _services.bridge && _services.bridge->client()) {
        Json payload = Json::object();
        payload["messageId"] = json::toStd(messageId);
        Json frame = Json::object();
        frame["type"] = "delete_message";
        frame["payload"] = std::move(payload);
        _services.bridge->client()->sendRaw(frame);
    }
    notifyListeners();
}

bool ConversationActions::removeMessages(const QString& jid, const QSet<QString>& ids,
                                         const std::optional<QString>& onlyFrom) {
    const auto matches = [&](const Message& m) {
        return ids.contains(m.id()) && (!onlyFrom || normalizeJid(m.fromJid()) == *onlyFrom);
    };
    bool removed = false;
    if (QList<Message>* list = _messages.find(jid)) {
        removed = list->removeIf(matches) > 0;
    }
    if (const Conversation* conv = _conversations.find(jid)) {
        QList<Message> msgs = conv->messages();
        if (msgs.removeIf(matches) > 0) {
            _conversations.insert(jid, conv->copyWith({.messages = std::move(msgs)}));
        }
    }
    return removed;
}

QCoro::Task<bool> ConversationActions::recallMessage(QString peerJid, QString messageId) {
    QPointer<ConversationActions> self(this);
    const QString jid = normalizeJid(peerJid);
    if (!canRecall() || !_services.recall || !_services.recall->canRecall(messageId) ||
        !_services.bridge || !_services.bridge->client()) {
        co_return false;
    }
    QPointer<RecallWaiter> waiter = new RecallWaiter;
    waiter->setParent(this);
    // A later recall of the same id takes the slot; the earlier one runs out its wait.
    _recallWaiters.insert(messageId, waiter);
    Json payload = Json::object();
    payload["messageId"] = json::toStd(messageId);
    payload["to"] = json::toStd(jid);
    Json frame = Json::object();
    frame["type"] = "recall_message";
    frame["payload"] = std::move(payload);
    _services.bridge->client()->sendRaw(frame);
    const auto answer = co_await waitForSignal(waiter.data(), &RecallWaiter::completed, _timings.recallWait);
    if (!self) co_return false;
    if (_recallWaiters.value(messageId) == waiter) _recallWaiters.remove(messageId);
    if (waiter) waiter->deleteLater();
    if (!answer || !*answer) co_return false;
    removeMessages(jid, {messageId}, normalizeJid(_currentUserJid.value_or(QString())));
    startDetached(messageStore().deleteMessage(jid, messageId, QStringLiteral("sent")),
                  QStringLiteral("deleting recalled message"));
    _services.recall->recall(messageId);
    notifyListeners();
    co_return true;
}

}  // namespace brenvoly
