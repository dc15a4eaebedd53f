/*
 * Wraps payloads in the envelope of type and payload, and builds a conversation list from it whose
 * names and activity times follow from n alone, apart from the current time.
 */
#include "support/chat_frames.h"

#include <QDateTime>

#include "shared/models/jid.h"

namespace brenvoly::testing {

Json frame(const char* type, Json payload) {
    Json f = Json::object();
    f["type"] = type;
    f["payload"] = std::move(payload);
    return f;
}

Json conversationsFrame(int n) {
    Json listed = Json::array();
    // Starting a day back keeps the times out of the future for n up to 86400.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < n; ++i) {
        Json entry = Json::object();
        entry["jid"] = json::toStd(normalizeJid(QStringLiteral("user%1").arg(i)));
        entry["lastActivity"] = json::toStd(json::isoUtc(start.addSecs(i)));
        listed.push_back(std::move(entry));
    }
    Json payload = Json::object();
    payload["conversations"] = std::move(listed);
    return frame("conversations", std::move(payload));
}

}  // namespace brenvoly::testing
