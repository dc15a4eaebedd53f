/*
 * Gives the rest of the app one stable object to talk to the server through, while the client
 * behind it is replaced at every login. connect() makes a fresh client and passes its states and
 * frames on as the bridge's own signals; unbind() cuts that link before the client goes. Outgoing
 * calls either build a JSON frame here or hand their arguments to the client, and without a client
 * they send nothing. The two fetches send a request, then listen on the client itself for the
 * first usable answer, and return an empty result when none comes in time.
 */
#include "desktop/services/websocket_bridge_service.h"

#include <QUuid>
#include <memory>
#include <qcoro/qcorotimer.h>

#include "shared/util/signal_wait.h"

namespace brenvoly {

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

std::string nowIso() { return json::toStd(json::isoUtc(QDateTime::currentDateTimeUtc())); }

// Tells a waiting backup fetch that its answer is in.
class BackupArrival : public QObject {
    Q_OBJECT
public:
    void arrive() { emit arrived(); }
signals:
    void arrived();
};

// A one-shot wait for the first matching frame of one client; the handler disconnects itself.
struct FrameWait {
    // Stays empty when no client was there to listen to; stop() then has nothing to cut. It is
    // also called twice in the normal course, once by the handler on its answer and again after
    // the wait, and the second call has no effect.
    QMetaObject::Connection connection;
    bool completed = false;
    void stop() {
        if (connection) {
            QObject::disconnect(connection);
        }
    }
};

}  // namespace

WebSocketBridgeService::WebSocketBridgeService(DeviceIdentity& identity, WebSocketBridgeOptions options,
                                               QObject* parent)
    : QObject(parent), identity_(identity), options_(std::move(options)) {}

// Ends the session without a last state signal, unlike disconnect(), which announces one.
WebSocketBridgeService::~WebSocketBridgeService() {
    unbind();
}

std::optional<QString> WebSocketBridgeService::token() const {
    return client_ ? client_->token() : std::nullopt;
}

// The order matters: subscriptions are cut first, so that states raised by old->disconnect() are
// not passed on, and client_ is cleared before that call, so that code reached from it finds no
// client. Deletion is deferred because this may run inside a signal of the same client or while
// its connect() is still suspended.
void WebSocketBridgeService::unbind() {
    QObject::disconnect(stateSubscription_);
    QObject::disconnect(frameSubscription_);
    stateSubscription_ = {};
    frameSubscription_ = {};
    if (WebSocketClient* old = client_) {
        client_ = nullptr;
        old->disconnect();
        old->deleteLater();
    }
}

// Sets the device details on the new client before its login starts, and returns true only if the
// login succeeded and that client still exists afterwards. A second call while one is pending
// replaces the first client.
QCoro::Task<bool> WebSocketBridgeService::connect(QString username, QString password) {
    auto* client = new WebSocketClient(options_.client, this);
    client->setDeviceId(identity_.get());
    client->setDeviceName(DeviceIdentity::name());
    client->setPlatform(QStringLiteral("macos"));

    // The previous client's later states and frames no longer reach the bridge.
    unbind();
    // Set before the login is awaited, so the sending methods already reach the new client while
    // it is still logging in.
    client_ = client;
    stateSubscription_ = QObject::connect(client, &WebSocketClient::connectionStateStream, this,
                                          [this, client](ConnectionState state) {
                                              // The device id confirmed by the server is adopted
                                              // before the state goes out, so listeners that react
                                              // to authenticated run after the adoption.
                                              if (state == ConnectionState::authenticated) {
                                                  if (const auto confirmed = client->serverDeviceId()) {
                                                      identity_.adopt(*confirmed);
                                                  }
                                              }
                                              // Stored before the signal, so a slot that reads the
                                              // state back sees the new one.
                                              connectionState_ = state;
                                              emit connectionStateStream(state);
                                          });
    frameSubscription_ = QObject::connect(client, &WebSocketClient::messageStream, this,
                                          [this](const Json& frame) { emit messageStream(frame); });

    // Turns null if the client is deleted during the wait, as unbind() arranges on a further
    // connect() or a disconnect(); the login then counts as failed whatever it returned.
    QPointer<WebSocketClient> guard(client);
    const bool ok = co_await client->connect(std::move(username), std::move(password));
    co_return ok && guard;
}

void WebSocketBridgeService::disconnect() {
    unbind();
    connectionState_ = ConnectionState::disconnected;
    // unbind() has already cut the client's own state signal, so the bridge raises this one
    // itself, also when there was no client to close.
    emit connectionStateStream(ConnectionState::disconnected);
}

// ---- Frames built here ------------------------------------------------------------------------

void WebSocketBridgeService::sendEncryptedMessage(const QString& recipientJid, const QString& ciphertext,
                                                  const QString& messageId) {
    if (!client_) {
        return;
    }
    Json frame = Json::object();
    frame["type"] = "encrypted_message";
    frame["payload"] = Json{{"destinationUser", json::toStd(recipientJid)},
                            {"message", json::toStd(ciphertext)},
                            {"messageType", "normal"}};
    // The id is the caller's, whereas uploadPreKeys() makes a fresh one for its frame.
    frame["id"] = json::toStd(messageId);
    frame["timestamp"] = nowIso();
    client_->sendRaw(frame);
}

// Takes the full bundleWait on every call: an early answer is kept and handed out when the sleep
// ends, and without a client the same time passes before the empty result.
QCoro::Task<std::optional<Json>> WebSocketBridgeService::fetchPreKeyBundle(QString username) {
    // Shared with the handler, which can outlive this coroutine's own variables if the coroutine
    // is destroyed while suspended.
    auto wait = std::make_shared<FrameWait>();
    auto answer = std::make_shared<std::optional<Json>>();
    const std::chrono::milliseconds waitFor = options_.bundleWait;
    if (WebSocketClient* client = client_) {
        // Owners are compared in lower case, so a request for "Anna" accepts a bundle named
        // "anna"; the request itself keeps the caller's spelling.
        const QString asked = username.toLower();
        // Connected before the request is sent, so no answer can slip past. The client is also the
        // context object, so the connection ends with it, and a fetch whose client was replaced
        // returns empty.
        wait->connection = QObject::connect(
            client, &WebSocketClient::messageStream, client, [wait, answer, asked](const Json& frame) {
                if (wait->completed || !frame.is_object() || json::string(frame, "type") != "keys_bundle_response") {
                    return;
                }
                const auto it = frame.find("payload");
                if (it == frame.end() || !it->is_object()) {
                    return;  // not an answer this wait can use
                }
                // A server that names the bundle's owner lets overlapping fetches tell their
                // answers apart; an answer for somebody else is left to its own wait.
                if (const auto owner = json::optString(*it, "username"); owner && owner->toLower() != asked) {
                    return;
                }
                wait->completed = true;
                *answer = *it;
                wait->stop();
            });
        Json frame = Json::object();
        frame["type"] = "keys_bundle";
        frame["payload"] = Json{{"username", json::toStd(username)}};
        client->sendRaw(frame);
    }
    co_await QCoro::sleepFor(waitFor);
    // Needed when no answer came, since the handler would otherwise stay connected and take a late
    // frame.
    wait->stop();
    co_return *answer;
}

void WebSocketBridgeService::uploadPreKeys(const QString& identityKey, const QString& identitySigningKey,
                                           std::int64_t signedPreKeyId, const QString& signedPreKeyPublic,
                                           const QString& signedPreKeySignature, const Json& oneTimePreKeys) {
    if (!client_) {
        return;
    }
    const auto token = client_->token();
    Json payload = Json::object();
    // Without a token the key is still sent, with a JSON null as its value.
    payload["token"] = token ? Json(json::toStd(*token)) : Json(nullptr);
    payload["identityKey"] = json::toStd(identityKey);
    payload["identitySigningKey"] = json::toStd(identitySigningKey);
    payload["signedPreKey"] = Json{{"keyId", signedPreKeyId},
                                   {"publicKey", json::toStd(signedPreKeyPublic)},
                                   {"signature", json::toStd(signedPreKeySignature)}};
    // Anything but an array is sent as an empty list, so the field has the same shape in every
    // upload.
    payload["oneTimePreKeys"] = oneTimePreKeys.is_array() ? oneTimePreKeys : Json::array();
    Json frame = Json::object();
    frame["type"] = "keys_upload";
    frame["payload"] = std::move(payload);
    frame["id"] = json::toStd(newUuid());
    frame["timestamp"] = nowIso();
    client_->sendRaw(frame);
}

void WebSocketBridgeService::uploadHistoryBackup(const Json& entries) {
    // An empty list is not uploaded at all, so this call cannot be used to send an empty backup.
    if (!client_ || !entries.is_array() || entries.empty()) {
        return;
    }
    Json frame = Json::object();
    frame["type"] = "history_backup_upload";
    frame["payload"] = Json{{"entries", entries}};
    client_->sendRaw(frame);
}

// An empty list can mean an empty backup, no answer in time or no client; the caller cannot tell
// these apart.
QCoro::Task<QList<Json>> WebSocketBridgeService::fetchHistoryBackup(std::optional<QString> since) {
    auto wait = std::make_shared<FrameWait>();
    auto answer = std::make_shared<std::optional<QList<Json>>>();
    const std::chrono::milliseconds waitFor = options_.backupWait;
    // The wait ends with the answer: a login's restore and a search need not sit out the rest.
    auto arrival = std::make_unique<BackupArrival>();
    // The handler may hold on to this after the coroutine and its arrival object are gone; the
    // pointer is then null and nothing is raised.
    QPointer<BackupArrival> arrived = arrival.get();
    if (WebSocketClient* client = client_) {
        wait->connection = QObject::connect(
            client, &WebSocketClient::messageStream, client, [wait, answer, arrived](const Json& frame) {
                if (wait->completed || !frame.is_object() || json::string(frame, "type") != "history_backup") {
                    return;
                }
                // Filled apart from the answer, so a frame is taken whole or not at all: with
                // three entries of which the last is no object, the first two are discarded and
                // the wait goes on. A missing or null payload or entries list counts as a valid,
                // empty backup.
                QList<Json> entries;
                const auto payload = frame.find("payload");
                if (payload != frame.end() && !payload->is_null()) {
                    if (!payload->is_object()) {
                        return;
                    }
                    const auto list = payload->find("entries");
                    if (list != payload->end() && !list->is_null()) {
                        if (!list->is_array()) {
                            return;
                        }
                        for (const Json& e : *list) {
                            if (!e.is_object()) {
                                return;
                            }
                            entries.append(e);
                        }
                    }
                }
                wait->completed = true;
                *answer = std::move(entries);
                wait->stop();
                if (arrived) arrived->arrive();
            });
        Json payload = Json::object();
        // Without a start point the key is left out rather than sent as null, and the payload is
        // an empty object.
        if (since) {
            payload["since"] = json::toStd(*since);
        }
        Json frame = Json::object();
        frame["type"] = "history_backup_fetch";
        frame["payload"] = std::move(payload);
        client->sendRaw(frame);
    }
    // If the answer already came while the request was being sent, its signal has passed with
    // nobody waiting; the flag avoids sitting out the whole wait for it.
    if (!wait->completed) co_await waitForSignal(arrival.get(), &BackupArrival::arrived, waitFor);
    wait->stop();
    co_return answer->value_or(QList<Json>());
}

// ---- Forwarders -------------------------------------------------------------------------------

void WebSocketBridgeService::sendReadReceipt(const QStringList& messageIds, const QString& peerJid) {
    // The client takes the peer first and the ids second, the reverse of this method.
    if (client_) client_->sendReadReceipt(peerJid, messageIds);
}
void WebSocketBridgeService::loadHistory(const QString& conversationJid) {
    if (client_) client_->loadHistory(conversationJid);
}
void WebSocketBridgeService::requestConversations() {
    if (client_) client_->requestConversations();
}
void WebSocketBridgeService::putDraft(const QString& peer, const QString& blob, const QDateTime& updatedAt) {
    if (client_) client_->putDraft(peer, blob, updatedAt);
}
void WebSocketBridgeService::requestDrafts() {
    if (client_) client_->requestDrafts();
}
void WebSocketBridgeService::requestMessagesSince(const QString& since) {
    if (client_) client_->requestMessagesSince(since);
}
void WebSocketBridgeService::sendKnock(const QString& peerUserName) {
    if (client_) client_->sendKnock(peerUserName);
}
void WebSocketBridgeService::sendPresence(const QString& status) {
    if (client_) client_->sendPresence(status);
}
void WebSocketBridgeService::sendTyping(const QString& peerJid) {
    if (client_) client_->sendTyping(peerJid);
}
void WebSocketBridgeService::setPresenceShared(std::optional<bool> shared) {
    if (client_) client_->setPresenceShared(shared);
}
void WebSocketBridgeService::sendCallInvite(const QString& peer, const QString& callId, bool video,
                                            std::optional<QString> reason) {
    // A missing reason becomes an empty string, so the client sees no difference between the two.
    // The request is filled by position, and peer and callId are both strings, so swapping them
    // would still compile.
    if (client_) client_->sendCallInvite(CallInviteRequest{peer, callId, video, reason.value_or(QString())});
}
void WebSocketBridgeService::sendCallOffer(const QString& peer, const QString& callId, const Json& sdp) {
    if (client_) client_->sendCallOffer(CallSdpRequest{peer, callId, sdp});
}
void WebSocketBridgeService::sendCallAnswer(const QString& peer, const QString& callId, const Json& sdp) {
    // Offer and answer use the same request type; only the client method called tells them apart.
    if (client_) client_->sendCallAnswer(CallSdpRequest{peer, callId, sdp});
}
void WebSocketBridgeService::sendCallIceCandidate(const QString& peer, const QString& callId, const Json& candidate) {
    if (client_) client_->sendCallIceCandidate(CallIceCandidateRequest{peer, callId, candidate});
}
void WebSocketBridgeService::sendCallTerminate(const QString& peer, const QString& callId, const QString& reason) {
    // Peer, call id and reason are all strings filled by position, so their order here must follow
    // the fields of the request.
    if (client_) client_->sendCallTerminate(CallTerminateRequest{peer, callId, reason});
}

}  // namespace brenvoly

#include "websocket_bridge_service.moc"
