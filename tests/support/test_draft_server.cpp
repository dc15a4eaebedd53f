/*
 * Keeps the latest draft per user and peer in memory and passes each accepted one on between that
 * user's connections. The constructor hooks two frame types: a put has to pass a timestamp check
 * before it reaches drafts_, and a fetch reads the same map back as one list. The hooks capture
 * this object, so it must live as long as the server hands out frames.
 */
#include "support/test_draft_server.h"

namespace brenvoly::testing {

TestDraftServer::TestDraftServer(TestServer& server, QObject* parent) : QObject(parent), server_(server) {
    server_.onFrame(QStringLiteral("draft_put"), [this](const TestClient& c, const Json& f) { onPut(c, f); });
    server_.onFrame(QStringLiteral("drafts"), [this](const TestClient& c, const Json& f) { onDrafts(c, f); });
}

void TestDraftServer::onPut(const TestClient& from, const Json& frame) {
    const Json payload = json::object(frame, "payload");
    const QString peer = json::string(payload, "peer");
    const auto updatedAt = json::parseIso(json::string(payload, "updatedAt"));
    if (peer.isEmpty() || !updatedAt) {
        return;
    }
    auto& mine = drafts_[from.user];
    const auto held = mine.constFind(peer);
    // Only a strictly newer held draft wins: with 10:00:05 held, an incoming 10:00:04 is dropped
    // without an answer, while another 10:00:05 replaces it.
    if (held != mine.constEnd() && held->updatedAt > *updatedAt) {
        return;  // a newer draft is kept
    }
    const QString blob = json::string(payload, "blob");
    mine.insert(peer, StoredDraft{blob, updatedAt->toUTC()});
    server_.sendToUserExcept(from.user, from.id,
                             TestServer::makeFrame(QStringLiteral("draft_put"),
                                                   Json{{"peer", json::toStd(peer)},
                                                        {"blob", json::toStd(blob)},
                                                        {"updatedAt", json::toStd(json::isoUtc(*updatedAt))}}));
    emit draftStored(from.user, peer);
}

void TestDraftServer::onDrafts(const TestClient& from, const Json&) {
    if (!answerDrafts_) {
        return;
    }
    Json list = Json::array();
    // A user without drafts gets an empty map here, so the answer is an empty list rather than
    // silence.
    const auto mine = drafts_.value(from.user);
    for (auto it = mine.constBegin(); it != mine.constEnd(); ++it) {
        list.push_back(Json{{"peer", json::toStd(it.key())},
                            {"blob", json::toStd(it->blob)},
                            {"updatedAt", json::toStd(json::isoUtc(it->updatedAt))}});
    }
    server_.sendToClient(from.id, TestServer::makeFrame(QStringLiteral("drafts"), Json{{"drafts", list}}));
}

}  // namespace brenvoly::testing
