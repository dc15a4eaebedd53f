/*
 * Stores published keys and backup entries per user in memory and answers requests for them from
 * frame handlers. Bundle requests are answered at once or parked in held_ until a test releases
 * them; both ways build the payload through bundleAnswer, which uses up a one-time key on each
 * call while any are left. Backups only grow: uploads append, and a fetch filters a copy by time.
 */
#include "support/test_key_server.h"

#include <utility>

namespace brenvoly::testing {

namespace {
// A missing key gives a null Json, so callers can test the type instead of checking for presence
// first.
Json member(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    return it == obj.end() ? Json() : *it;
}
}  // namespace

TestKeyServer::TestKeyServer(TestServer& server, QObject* parent) : QObject(parent), server_(server) {
    server_.onFrame(QStringLiteral("keys_upload"), [this](const TestClient& c, const Json& f) { onUpload(c, f); });
    server_.onFrame(QStringLiteral("keys_bundle"), [this](const TestClient& c, const Json& f) { onBundle(c, f); });
    server_.onFrame(QStringLiteral("history_backup_upload"),
                    [this](const TestClient& c, const Json& f) { onBackupUpload(c, f); });
    server_.onFrame(QStringLiteral("history_backup_fetch"),
                    [this](const TestClient& c, const Json& f) { onBackupFetch(c, f); });
}

void TestKeyServer::onUpload(const TestClient& from, const Json& frame) {
    const Json payload = json::object(frame, "payload");
    PublishedKeys keys;
    keys.identityKey = member(payload, "identityKey");
    keys.identitySigningKey = member(payload, "identitySigningKey");
    keys.signedPreKey = member(payload, "signedPreKey");
    const Json list = member(payload, "oneTimePreKeys");
    if (list.is_array()) {
        for (const Json& k : list) {
            if (k.is_object()) {
                keys.oneTimePreKeys.append(k);
            }
        }
    }
    keys.lastUploadPayload = payload;
    // Replaces the whole record: one-time keys left over from an earlier upload are gone, not
    // merged with the new ones.
    keys_.insert(from.user, keys);
    emit keysUploaded(from.user);
}

void TestKeyServer::onBundle(const TestClient& from, const Json& frame) {
    ++bundleRequests_;
    if (!answerBundles_) {
        return;
    }
    const QString owner = TestServer::userNameOf(json::string(json::object(frame, "payload"), "username"));
    // Only the owner is noted, not who asked, which is why answerHeldBundles has to be told the
    // user to answer.
    if (holdBundles_) {
        held_.append(owner);
        return;
    }
    server_.sendToClient(from.id, TestServer::makeFrame(QStringLiteral("keys_bundle_response"), bundleAnswer(owner)));
    emit bundleAnswered(from.user, owner);
}

void TestKeyServer::answerHeldBundles(const QString& user) {
    // The list is emptied before anything is sent, so a second call does not answer the same
    // requests again. Duplicates stay: two held requests for one owner with keys k1 and k2 get k1
    // and then k2.
    const QStringList owners = std::exchange(held_, {});
    for (const QString& owner : owners) {
        server_.sendToUser(TestServer::userNameOf(user),
                           TestServer::makeFrame(QStringLiteral("keys_bundle_response"), bundleAnswer(owner)));
    }
}

Json TestKeyServer::bundleAnswer(const QString& owner) {
    Json payload = Json::object();
    payload["username"] = json::toStd(owner);  // lets a client match answers to requests
    const auto it = keys_.find(owner);
    // An owner who never uploaded still gets an answer, holding the username alone. Once the
    // one-time keys run out, the bundle goes out without "oneTimePreKey".
    if (it != keys_.end()) {
        payload["identityKey"] = it->identityKey;
        payload["identitySigningKey"] = it->identitySigningKey;
        payload["signedPreKey"] = it->signedPreKey;
        if (!it->oneTimePreKeys.isEmpty()) {
            payload["oneTimePreKey"] = it->oneTimePreKeys.takeFirst();  // each one-time key once
        }
    }
    return payload;
}

void TestKeyServer::onBackupUpload(const TestClient& from, const Json& frame) {
    const Json entries = member(json::object(frame, "payload"), "entries");
    if (!entries.is_array()) {
        return;
    }
    for (const Json& e : entries) {
        if (e.is_object()) {
            backups_[from.user].append(e);
        }
    }
}

void TestKeyServer::onBackupFetch(const TestClient& from, const Json& frame) {
    if (!answerBackups_) {
        return;
    }
    const auto since = json::optString(json::object(frame, "payload"), "since");
    // A missing or unreadable "since" turns the filter off and everything is sent. Otherwise an
    // entry is skipped only when its own time is readable and strictly earlier, so one stamped
    // exactly at "since" is included.
    const auto sinceTime = since ? json::parseIso(*since) : std::nullopt;
    Json entries = Json::array();
    for (const Json& e : backups_.value(from.user)) {
        if (sinceTime) {
            const auto t = json::parseIso(json::string(e, "timestamp"));
            if (t && *t < *sinceTime) {
                continue;
            }
        }
        entries.push_back(e);
    }
    server_.sendToClient(from.id, TestServer::makeFrame(QStringLiteral("history_backup"), Json{{"entries", entries}}));
}

}  // namespace brenvoly::testing
