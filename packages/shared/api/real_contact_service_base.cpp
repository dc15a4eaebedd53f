/*
 * Manages contacts confirmed in person: it lists them, pairs by code, creates pairing codes and
 * submits shake gestures. Each request method needs a server address and treats a status other
 * than 200 as failure. For a shake, generateGestureHash makes a marker of the kind that
 * shakeConnect sends.
 */
#include "shared/api/real_contact_service_base.h"

#include <QDateTime>
#include <algorithm>
#include <random>

#include "shared/util/strict_json.h"

namespace brenvoly {

RealContactServiceBase::RealContactServiceBase(std::unique_ptr<ApiClient> api) : api_(std::move(api)) {}

QCoro::Task<std::optional<QList<RealContact>>> RealContactServiceBase::loadContacts() {
    if (!api_->baseUrl()) {
        co_return std::nullopt;
    }
    const ApiResponse r = co_await api_->getJson(QStringLiteral("/api/real-contact/list"));
    if (r.statusCode != 200) {
        co_return std::nullopt;
    }
    QList<RealContact> contacts;
    auto it = r.json.find("contacts");
    // A missing or null "contacts" gives an empty list, which the caller can tell from the empty
    // optional of a failed request. Any other type throws.
    if (it != r.json.end() && !it->is_null()) {
        if (!it->is_array()) {
            throw JsonTypeError("\"contacts\" is not a list");
        }
        for (const auto& entry : *it) {
            contacts.append(RealContact::fromJson(entry));
        }
    }
    // The stable sort keeps contacts with equal verifiedAt in the order the server sent them.
    std::stable_sort(contacts.begin(), contacts.end(),
                     [](const RealContact& a, const RealContact& b) { return a.verifiedAt > b.verifiedAt; });
    co_return contacts;
}

QCoro::Task<PairResult> RealContactServiceBase::pairWithCode(QString code) {
    if (!api_->baseUrl()) {
        // Without an address the result has success false and no error text.
        co_return PairResult{};
    }
    Json body = Json::object();
    body["code"] = json::toStd(code);
    const ApiResponse r = co_await api_->postJson(QStringLiteral("/api/real-contact/pair"), std::move(body));
    if (r.statusCode != 200) {
        // The server's own error text is preferred; the fixed text stands in when there is none.
        co_return PairResult{json::optString(r.json, "error").value_or(QStringLiteral("Fehler beim Koppeln")), false,
                             std::nullopt};
    }
    PairResult result;
    auto it = r.json.find("success");
    result.success = it != r.json.end() && it->is_boolean() && it->get<bool>();
    result.username = strict::optText(r.json, "contact_username");
    // Status 200 can still carry a refusal, so "success" decides. The error is read only then and
    // stays empty after a successful pairing.
    if (!result.success) {
        result.error = strict::optText(r.json, "error");
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> RealContactServiceBase::generatePairingCode() {
    if (!api_->baseUrl()) {
        co_return std::nullopt;
    }
    const ApiResponse r = co_await api_->postJson(QStringLiteral("/api/real-contact/pairing-code"), Json::object());
    if (r.statusCode != 200) {
        co_return std::nullopt;
    }
    co_return strict::optText(r.json, "code");
}

QCoro::Task<std::optional<ShakeResult>> RealContactServiceBase::shakeConnect(QString gestureHash) {
    if (!api_->baseUrl()) {
        co_return std::nullopt;
    }
    Json body = Json::object();
    // The marker is sent as given; its length and form are not checked here.
    body["gestureHash"] = json::toStd(gestureHash);
    const ApiResponse r = co_await api_->postJson(QStringLiteral("/api/real-contact/shake"), std::move(body));
    if (r.statusCode != 200) {
        co_return std::nullopt;
    }
    co_return ShakeResult::fromJson(r.json);
}

QString RealContactServiceBase::generateGestureHash() {
    std::mt19937_64 random(std::random_device{}());
    std::uniform_real_distribution<double> axis(-10.0, 10.0);
    std::uniform_int_distribution<int> nonce(0, 999998);
    const QString text = QStringLiteral("%1:%2:%3:%4:%5")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(axis(random), 0, 'f', 4)
                             .arg(axis(random), 0, 'f', 4)
                             .arg(axis(random), 0, 'f', 4)
                             .arg(nonce(random));
    // Each character of this ASCII text gives two hex digits, so the last 32 digits stand for its
    // last 16 characters. A text ending in "-3.1416:2.7183:123456" keeps "16:2.7183:123456".
    const QString hex = QString::fromLatin1(text.toUtf8().toHex());
    if (hex.size() > 32) {
        return hex.right(32);
    }
    return hex.rightJustified(32, QLatin1Char('0'));
}

}  // namespace brenvoly
