/*
 * Plays the chat side of the server in memory: frames arrive through handlers registered on
 * TestServer, and answers go back through its send functions. An encrypted message passes from
 * onEncrypted() to deliver(), which stamps it, sends it on if live delivery is on, stores it and
 * counts it as unread. The catch-up and conversation handlers then answer from that store.
 * Presence is kept apart, as the last known status of each user and whether it is shared. Settings
 * such as lose_, acknowledge_ and recallAnswer_ make the server misbehave on purpose.
 */
#include "support/test_chat_server.h"

#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <set>

namespace brenvoly::testing {

namespace {
QString str(const Json& obj, const char* key) { return json::string(obj, key); }
}  // namespace

TestChatServer::TestChatServer(TestServer& server, QObject* parent)
    : QObject(parent), server_(server) {
    // The handlers hold `this`, so the object must live as long as server_ can still call them.
    server_.onFrame(QStringLiteral("encrypted_message"),
                    [this](const TestClient& c, const Json& f) { onEncrypted(c, f); });
    server_.onFrame(QStringLiteral("messages_since"),
                    [this](const TestClient& c, const Json& f) { onMessagesSince(c, f); });
    server_.onFrame(QStringLiteral("conversations"),
                    [this](const TestClient& c, const Json& f) { onConversations(c, f); });
    server_.onFrame(QStringLiteral("conversation_reads"),
                    [this](const TestClient& c, const Json& f) { onConversationReads(c, f); });
    server_.onFrame(QStringLiteral("conversation_read"),
                    [this](const TestClient& c, const Json& f) { onConversationRead(c, f); });
    server_.onFrame(QStringLiteral("history"),
                    [this](const TestClient& c, const Json& f) { onHistory(c, f); });
    server_.onFrame(QStringLiteral("recall_message"),
                    [this](const TestClient& c, const Json& f) { onRecall(c, f); });
    server_.onFrame(QStringLiteral("presence"),
                    [this](const TestClient& c, const Json& f) { onPresence(c, f); });
    server_.onFrame(QStringLiteral("presence_scope"),
                    [this](const TestClient& c, const Json& f) { onPresenceScope(c, f); });
    // Deletions are kept on the server side only; nothing is relayed to the peer.
    server_.onFrame(QStringLiteral("delete_message"), [](const TestClient&, const Json&) {});
    server_.onFrame(QStringLiteral("delete_conversation"), [](const TestClient&, const Json&) {});
    connect(&server_, &TestServer::clientAuthenticated, this, &TestChatServer::onAuthenticated);
    // The connection's id is dropped here: what counts is whether the user has another connection
    // left.
    connect(&server_, &TestServer::clientDisconnected, this,
            [this](quint64, const QString& user) { onDisconnected(user); });
}

// Goes to every account, the user's own included, whether or not they have ever exchanged a
// message.
void TestChatServer::announceNewDevice(const QString& user, const QString& deviceName,
                                       const QString& platform) {
    Json out = Json::object();
    out["contactJid"] = json::toStd(server_.jidOf(TestServer::userNameOf(user)));
    out["deviceName"] = json::toStd(deviceName);
    out["platform"] = json::toStd(platform);
    const Json f = TestServer::makeFrame(QStringLiteral("peer_device_added"), out);
    for (const QString& account : server_.accounts()) server_.sendToUser(account, f);
}

void TestChatServer::sendContacts(const QString& user, const QList<std::pair<QString, QString>>& jidAndName) {
    Json list = Json::array();
    for (const auto& [jid, name] : jidAndName) {
        Json e = Json::object();
        e["jid"] = json::toStd(jid);
        // A contact without a name has no "name" field at all, rather than an empty one.
        if (!name.isEmpty()) e["name"] = json::toStd(name);
        list.push_back(std::move(e));
    }
    Json out = Json::object();
    out["contacts"] = std::move(list);
    server_.sendToUser(TestServer::userNameOf(user), TestServer::makeFrame(QStringLiteral("contacts"), out));
}

// Goes around deliver(): the message is sent to both sides but neither stored nor counted as
// unread, so a later messages_since does not return it. It does take its time from nextTime() and
// so moves the shared clock on.
void TestChatServer::sendPlainMessage(const QString& from, const QString& to, const QString& id,
                                      const QString& body) {
    Json out = Json::object();
    out["from"] = json::toStd(server_.jidOf(TestServer::userNameOf(from)));
    out["to"] = json::toStd(server_.jidOf(TestServer::userNameOf(to)));
    out["body"] = json::toStd(body);
    out["clientId"] = json::toStd(id);
    out["timestamp"] = json::toStd(json::isoUtc(nextTime()));
    const Json f = TestServer::makeFrame(QStringLiteral("message"), out);
    server_.sendToUser(TestServer::userNameOf(from), f);
    server_.sendToUser(TestServer::userNameOf(to), f);
}

void TestChatServer::onRecall(const TestClient& from, const Json& frame) {
    // Silent means no acknowledgement either, so the client is left waiting; any other setting but
    // recall answers with success false and keeps the message.
    if (recallAnswer_ == RecallAnswer::silent) return;
    const Json payload = json::object(frame, "payload");
    const QString id = str(payload, "messageId");
    const QString to = TestServer::userNameOf(str(payload, "to"));
    const bool ok = recallAnswer_ == RecallAnswer::recall;
    if (ok) {
        // Client ids are chosen by the senders, so the sender has to match as well; otherwise a
        // user could remove somebody else's message that has the same id. Success follows from the
        // setting alone, also when nothing matched.
        messages_.removeIf([&](const StoredMessage& m) { return m.clientId == id && m.fromUser == from.user; });
        Json out = Json::object();
        out["from"] = json::toStd(server_.jidOf(from.user));
        out["messageId"] = json::toStd(id);
        server_.sendToUser(to, TestServer::makeFrame(QStringLiteral("message_recalled"), out));
    }
    Json ack = Json::object();
    ack["messageId"] = json::toStd(id);
    ack["success"] = ok;
    server_.sendToClient(from.id, TestServer::makeFrame(QStringLiteral("recall_message_ack"), ack));
}

void TestChatServer::onPresence(const TestClient& from, const Json& frame) {
    const Json status = json::object(frame, "payload").value("status", Json("offline"));
    // Recorded before the sharing check, so the status is known even for a user who hides it.
    presence_[from.user] = status.is_string() ? json::fromStd(status.get<std::string>()) : QStringLiteral("offline");
    // Sharing is on for a user who has never sent a presence_scope.
    if (!presenceShared_.value(from.user, true)) return;
    Json out = Json::object();
    out["username"] = json::toStd(from.user);
    out["status"] = status;
    for (const QString& user : server_.accounts()) {
        if (user != from.user) server_.sendToUser(user, TestServer::makeFrame(QStringLiteral("presence"), out));
    }
}

Json TestChatServer::presenceFrame(const QString& user, const QString& status) {
    Json out = Json::object();
    out["username"] = json::toStd(user);
    out["status"] = json::toStd(status);
    return TestServer::makeFrame(QStringLiteral("presence"), out);
}

// Does two things in order: tells the others that a dropped user is back, then tells the new
// connection who is online. A user whose last status was "offline" stays so until a presence frame
// says otherwise.
void TestChatServer::onAuthenticated(quint64 clientId, const QString& user) {
    // Back after a lost connection (nobody said "offline"): online again for the others.
    if (presence_.value(user) == QLatin1String("dropped")) {
        presence_[user] = QStringLiteral("online");
        if (presenceShared_.value(user, true)) {
            const Json f = presenceFrame(user, QStringLiteral("online"));
            for (const QString& other : server_.accounts()) {
                if (other != user) server_.sendToUser(other, f);
            }
        }
    }
    // Who is online now: a client learns of later changes only from the frames above.
    for (const QString& other : server_.accounts()) {
        // Only the exact status "online" is announced; a user with any other status, or with none
        // yet, is left out.
        if (other == user || presence_.value(other) != QLatin1String("online")) continue;
        if (!server_.isOnline(other) || !presenceShared_.value(other, true)) continue;
        server_.sendToClient(clientId, presenceFrame(other, QStringLiteral("online")));
    }
}

void TestChatServer::onDisconnected(const QString& user) {
    // The last connection of a user who was online is gone: the others see the user offline.
    if (user.isEmpty() || server_.isOnline(user) || presence_.value(user) != QLatin1String("online")) return;
    // "dropped" is a mark for this class: it keeps a lost connection apart from an "offline" the
    // client sent itself, so that onAuthenticated() can restore the status. The others are sent
    // "offline".
    presence_[user] = QStringLiteral("dropped");
    if (!presenceShared_.value(user, true)) return;
    const Json f = presenceFrame(user, QStringLiteral("offline"));
    for (const QString& other : server_.accounts()) {
        if (other != user) server_.sendToUser(other, f);
    }
}

// Without a boolean "shared" the setting stays as it is, so such a frame just asks for the current
// value. A change sends no presence frame to the others; it takes effect with the next status.
void TestChatServer::onPresenceScope(const TestClient& from, const Json& frame) {
    const Json payload = json::object(frame, "payload");
    if (payload.contains("shared") && payload["shared"].is_boolean()) {
        presenceShared_[from.user] = payload["shared"].get<bool>();
    }
    Json out = Json::object();
    out["shared"] = presenceShared_.value(from.user, true);
    server_.sendToClient(from.id, TestServer::makeFrame(QStringLiteral("presence_scope"), out));
}

// Gives strictly rising times, also when the clock stands still or steps back: three calls within
// the millisecond .500 give .500, .501 and .502. The stored messages are therefore in order of
// time, which onConversations() relies on.
QDateTime TestChatServer::nextTime() {
    QDateTime t = QDateTime::currentDateTimeUtc();
    if (lastTime_.isValid() && t <= lastTime_) t = lastTime_.addMSecs(1);
    lastTime_ = t;
    return t;
}

// Does not look for duplicates: a message sent again with the same client id is stored as a second
// one, with its own server id and time.
TestChatServer::StoredMessage TestChatServer::deliver(const QString& from, const QString& to,
                                                      const QString& clientId,
                                                      const QString& ciphertext) {
    StoredMessage m;
    m.serverId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m.clientId = clientId;
    m.fromUser = TestServer::userNameOf(from);
    m.toUser = TestServer::userNameOf(to);
    m.ciphertext = ciphertext;
    m.time = nextTime();
    // With live delivery off the message is only stored, and the receiver gets it by asking with
    // messages_since.
    if (liveDelivery_) {
        Json payload = Json::object();
        payload["from"] = json::toStd(server_.jidOf(m.fromUser));
        payload["message"] = json::toStd(ciphertext);
        payload["id"] = json::toStd(clientId);
        payload["timestamp"] = json::toStd(json::isoUtc(m.time));
        payload["serverId"] = json::toStd(m.serverId);
        Json frame = TestServer::makeFrame(QStringLiteral("encrypted_message"), payload);
        m.deliveredLive = server_.sendToUser(m.toUser, frame) > 0;
    }
    // Counted even when it was delivered live; a conversation_read from the receiver sets it back
    // to 0.
    unread_[m.toUser][m.fromUser] += 1;
    messages_.append(m);
    // Emitted after the append, so a directly connected slot already finds the message in
    // messagesBetween().
    emit messageStored(m.fromUser, m.toUser, m.clientId);
    return m;
}

void TestChatServer::onEncrypted(const TestClient& from, const Json& frame) {
    // The frame vanishes without being stored, acknowledged or refused, as if it had been lost on
    // the way.
    if (lose_) return;
    const Json payload = json::object(frame, "payload");
    const QString to = TestServer::userNameOf(str(payload, "destinationUser"));
    const QString clientId = str(frame, "id");
    // A refused message is not stored and does not count towards the scheduled drops.
    if (to.isEmpty() || !server_.hasAccount(to)) {
        Json err = Json::object();
        err["message"] = "Unknown recipient";
        err["originalId"] = json::toStd(clientId);
        server_.sendToClient(from.id, TestServer::makeFrame(QStringLiteral("error"), err));
        return;
    }
    const StoredMessage m = deliver(from.user, to, clientId, str(payload, "message"));
    ++keptSinceSchedule_;
    // With drop points 2 and 5 the connection is cut after the second and the fifth stored
    // message. The cut is queued, so the acknowledgement below is sent first; dropsDone_ goes up
    // when the cut is queued, not when it happens.
    if (!dropPoints_.isEmpty() && keptSinceSchedule_ >= dropPoints_.first()) {
        dropPoints_.removeFirst();
        ++dropsDone_;
        // After this frame is handled: the frames behind it in the connection are lost.
        QMetaObject::invokeMethod(this, [this, user = dropUser_] { server_.dropUser(user); },
                                  Qt::QueuedConnection);
    }
    // The message is already stored and passed on here; only its sender does not hear of it.
    if (!acknowledge_) return;
    Json ack = Json::object();
    ack["serverId"] = json::toStd(m.serverId);
    ack["originalId"] = json::toStd(clientId);
    ack["status"] = m.deliveredLive ? "delivered" : "queued";
    server_.sendToClient(from.id, TestServer::makeFrame(QStringLiteral("message_ack"), ack));
}

// Picks `count` different message numbers from 1 to `withinMessages`; the same seed gives the same
// numbers, so a failing run can be repeated. A new call replaces the old schedule and restarts
// both counters.
void TestChatServer::scheduleDrops(const QString& user, int count, int withinMessages, quint32 seed) {
    QRandomGenerator random(seed);
    std::set<int> points;
    // Only `withinMessages` different numbers exist, so the loop below would never end with a
    // higher count: 5 drops within 3 messages become 3.
    count = std::min(count, withinMessages);
    while (static_cast<int>(points.size()) < count) {
        points.insert(1 + static_cast<int>(random.bounded(static_cast<quint32>(withinMessages))));
    }
    dropUser_ = TestServer::userNameOf(user);
    // The set is sorted, and onEncrypted() needs that because it looks only at the first point.
    dropPoints_ = QList<int>(points.begin(), points.end());
    keptSinceSchedule_ = 0;
    dropsDone_ = 0;
}

// Writes a stored message in one of two shapes, chosen by aliases_: other field names, with plain
// user names in place of jids. In both, the body is JSON packed into a string, so the client has
// to parse it a second time.
Json TestChatServer::catchUpElement(const StoredMessage& m) const {
    Json body = Json::object();
    body["message"] = json::toStd(m.ciphertext);
    body["messageType"] = "normal";
    Json e = Json::object();
    if (aliases_) {
        // This shape has no "id" field, so the client id travels as "serverId"; the real server id
        // stands in when there is none.
        e["serverId"] = json::toStd(m.clientId.isEmpty() ? m.serverId : m.clientId);
        e["sender_username"] = json::toStd(m.fromUser);
        e["recipient_username"] = json::toStd(m.toUser);
        e["content"] = json::dump(body);
        e["created_at"] = json::toStd(json::isoUtc(m.time));
    } else {
        e["id"] = json::toStd(m.clientId);
        e["serverId"] = json::toStd(m.serverId);
        e["from"] = json::toStd(server_.jidOf(m.fromUser));
        e["to"] = json::toStd(server_.jidOf(m.toUser));
        e["body"] = json::dump(body);
        e["timestamp"] = json::toStd(json::isoUtc(m.time));
    }
    return e;
}

void TestChatServer::onMessagesSince(const TestClient& from, const Json& frame) {
    const Json payload = json::object(frame, "payload");
    catchUps_[from.user] += 1;
    // A missing or unreadable time becomes the start of 1970, which returns everything the user
    // sent or received.
    QDateTime since = json::parseIso(str(payload, "since"))
                          .value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    Json list = Json::array();
    for (const StoredMessage& m : messages_) {
        // Messages the user sent are included too, so another device of the same user can catch up
        // on them.
        if (m.toUser != from.user && m.fromUser != from.user) continue;
        // At or after: the client's newest time may share its millisecond with a message it
        // has not seen; it filters what it holds.
        if (m.time < since) continue;
        list.push_back(catchUpElement(m));
    }
    Json out = Json::object();
    out["messages"] = std::move(list);
    out["since"] = json::toStd(json::isoUtc(since.toUTC()));
    server_.sendToClient(from.id, TestServer::makeFrame(QStringLiteral("messages_since"), out));
}

void TestChatServer::onConversations(const TestClient& from, const Json&) {
    QMap<QString, QDateTime> last;
    for (const StoredMessage& m : messages_) {
        // Later messages overwrite earlier ones, and the list is in order of time, so each peer
        // ends up with the newest time in either direction.
        if (m.toUser == from.user) last[m.fromUser] = m.time;
        else if (m.fromUser == from.user) last[m.toUser] = m.time;
    }
    Json list = Json::array();
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        Json e = Json::object();
        e["jid"] = json::toStd(server_.jidOf(it.key()));
        e["lastActivity"] = json::toStd(json::isoUtc(it.value()));
        e["unreadCount"] = unreadCount(from.user, it.key());
        list.push_back(std::move(e));
    }
    Json out = Json::object();
    out["conversations"] = std::move(list);
    server_.sendToClient(from.id, TestServer::makeFrame(QStringLiteral("conversations"), out));
}

void TestChatServer::onConversationReads(const TestClient& from, const Json&) {
    Json unread = Json::object();
    const auto peers = unread_.value(from.user);
    for (auto it = peers.cbegin(); it != peers.cend(); ++it) {
        // Peers with nothing unread are left out, so a missing name means 0.
        if (it.value() > 0) unread[json::toStd(it.key())] = it.value();
    }
    Json out = Json::object();
    out["unread"] = std::move(unread);
    server_.sendToClient(from.id,
                         TestServer::makeFrame(QStringLiteral("conversation_reads"), out));
}

void TestChatServer::onConversationRead(const TestClient& from, const Json& frame) {
    const QString peer = TestServer::userNameOf(str(json::object(frame, "payload"), "contactJid"));
    if (peer.isEmpty()) return;
    unread_[from.user][peer] = 0;
    // The user's other devices learn that the conversation was read.
    Json out = Json::object();
    out["contactJid"] = json::toStd(peer);
    // Goes to the user, not to one connection, so the device that sent the frame can get it back
    // as well. The field holds the plain user name, not the text received.
    server_.sendToUser(from.user, TestServer::makeFrame(QStringLiteral("conversation_read"), out));
}

// Answers with no messages whatever is stored, and repeats the contact asked for; stored messages
// are fetched through messages_since instead.
void TestChatServer::onHistory(const TestClient& from, const Json& frame) {
    Json out = Json::object();
    out["contactJid"] = json::object(frame, "payload").value("contactJid", Json(""));
    out["messages"] = Json::array();
    server_.sendToClient(from.id, TestServer::makeFrame(QStringLiteral("history"), out));
}

// Takes both directions, so the order of `a` and `b` does not matter; the result keeps the order
// in which the messages were stored.
QList<TestChatServer::StoredMessage> TestChatServer::messagesBetween(const QString& a,
                                                                     const QString& b) const {
    const QString ua = TestServer::userNameOf(a), ub = TestServer::userNameOf(b);
    QList<StoredMessage> out;
    for (const StoredMessage& m : messages_) {
        if ((m.fromUser == ua && m.toUser == ub) || (m.fromUser == ub && m.toUser == ua)) {
            out.append(m);
        }
    }
    return out;
}

int TestChatServer::unreadCount(const QString& user, const QString& peer) const {
    // value() gives 0 for an unknown user or peer and adds no entry to the maps.
    return unread_.value(TestServer::userNameOf(user)).value(TestServer::userNameOf(peer));
}

}  // namespace brenvoly::testing
