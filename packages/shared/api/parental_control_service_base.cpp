/*
 * Turns parental-control actions into REST requests sent through one owned ApiClient, and reduces
 * each answer to a bool or an optional Json. The setting updates only build a small JSON body and
 * hand it to guardedChange, which needs both a login token and a PIN digest before it sends.
 * Set-up and verification put the PIN in the body without a digest header, while switching off
 * sends the PIN and adds the digest if there is one. No request leaves without a server address,
 * and only status 200 counts as success.
 */
#include "shared/api/parental_control_service_base.h"

#include <openssl/evp.h>

namespace brenvoly {

namespace {
const QString kPinHeader = QStringLiteral("X-Parental-Pin");

// Starts from an explicit array so that an empty list is sent as [] and not as null. Order and
// duplicates of the list are kept.
Json textArray(const QStringList& list) {
    Json out = Json::array();
    for (const auto& item : list) {
        out.push_back(json::toStd(item));
    }
    return out;
}

// A missing value becomes an explicit JSON null, so its key stays in the body; a present but empty
// string stays a string.
Json optionalText(const std::optional<QString>& value) {
    return value ? Json(json::toStd(*value)) : Json(nullptr);
}
}  // namespace

// The buffer has room for the largest digest OpenSSL knows. SHA-256 fills 32 bytes of it and only
// `length` bytes are encoded, which gives 64 characters. The PIN is not trimmed, so "1234" and
// "1234 " have different digests.
QString hashPin(const QString& pin) {
    const QByteArray bytes = pin.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success only; throwing otherwise keeps the unfilled buffer from
    // being encoded as if it were a digest.
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

// Takes ownership of the client, which must not be null: the methods dereference it without a
// check.
ParentalControlServiceBase::ParentalControlServiceBase(std::unique_ptr<ApiClient> api) : api_(std::move(api)) {}

// The standard headers are fetched only to learn whether there is a token and are then dropped;
// the result holds the PIN header alone.
std::optional<HttpHeaders> ParentalControlServiceBase::pinExtraHeader(const std::optional<QString>& pinHash) const {
    if (!api_->authJsonHeaders() || !pinHash) {
        return std::nullopt;
    }
    return HttpHeaders{{kPinHeader, *pinHash}};
}

// Unlike pinExtraHeader, a missing digest is no failure here: the standard headers then come back
// unchanged. setHeader replaces an entry of the same name instead of adding a second one.
std::optional<HttpHeaders> ParentalControlServiceBase::pinHeaders(const std::optional<QString>& pinHash) const {
    auto headers = api_->authJsonHeaders();
    if (!headers) {
        return std::nullopt;
    }
    if (pinHash) {
        setHeader(*headers, kPinHeader, *pinHash);
    }
    return headers;
}

// An empty result means either no address or a status other than 200; the caller can't tell which.
QCoro::Task<std::optional<Json>> ParentalControlServiceBase::loadStatus() {
    if (!api_->baseUrl()) {
        co_return std::nullopt;
    }
    const ApiResponse r = co_await api_->getJson(QStringLiteral("/api/parental/status"));
    if (r.statusCode != 200) {
        co_return std::nullopt;
    }
    co_return r.json;
}

QCoro::Task<bool> ParentalControlServiceBase::setupParentalControls(QString pin, QStringList allowedContacts) {
    if (!api_->baseUrl()) {
        co_return false;
    }
    Json body = Json::object();
    body["pin"] = json::toStd(pin);
    body["allowedContacts"] = textArray(allowedContacts);
    const ApiResponse r = co_await api_->postJson(QStringLiteral("/api/parental/setup"), std::move(body));
    co_return r.statusCode == 200;
}

QCoro::Task<bool> ParentalControlServiceBase::verifyPin(QString pin) {
    if (!api_->baseUrl()) {
        co_return false;
    }
    Json body = Json::object();
    body["pin"] = json::toStd(pin);
    const ApiResponse r = co_await api_->postJson(QStringLiteral("/api/parental/verify-pin"), std::move(body));
    if (r.statusCode != 200) {
        co_return false;
    }
    // Only a JSON true counts. A missing "valid", the text "true" or the number 1 all read as a
    // wrong PIN.
    auto it = r.json.find("valid");
    co_return it != r.json.end() && it->is_boolean() && it->get<bool>();
}

// Needs a token but not a digest: without pinHash the request still goes out, with the PIN in the
// body as its only proof.
QCoro::Task<bool> ParentalControlServiceBase::disableParentalControls(QString pin, std::optional<QString> pinHash) {
    if (!api_->baseUrl()) {
        co_return false;
    }
    auto headers = pinHeaders(pinHash);
    if (!headers) {
        co_return false;
    }
    Json body = Json::object();
    body["pin"] = json::toStd(pin);
    const ApiResponse r =
        co_await api_->postJson(QStringLiteral("/api/parental/disable"), std::move(body), std::move(*headers));
    co_return r.statusCode == 200;
}

// The shared path of the setting updates. Without an address, a token or a digest it gives false
// and sends nothing. The parameters are taken by value because the coroutine may still need them
// after its caller has returned.
QCoro::Task<bool> ParentalControlServiceBase::guardedChange(QByteArray verb, QString path, Json body,
                                                            std::optional<QString> pinHash) {
    if (!api_->baseUrl()) {
        co_return false;
    }
    auto header = pinExtraHeader(pinHash);
    if (!header) {
        co_return false;
    }
    ApiResponse r;
    // Anything but "POST" is sent as PUT.
    if (verb == "POST") {
        r = co_await api_->postJson(path, std::move(body), std::move(*header));
    } else {
        r = co_await api_->putJson(path, std::move(body), std::move(*header));
    }
    co_return r.statusCode == 200;
}

QCoro::Task<bool> ParentalControlServiceBase::applyAgeProfile(QString profile, std::optional<QString> pinHash) {
    Json body = Json::object();
    body["profile"] = json::toStd(profile);
    // This method is no coroutine itself: it returns the task of guardedChange, so body and digest
    // are moved into that call to outlive the locals here. The other setting updates work the same
    // way.
    return guardedChange("POST", QStringLiteral("/api/parental/age-profile"), std::move(body), std::move(pinHash));
}

QCoro::Task<bool> ParentalControlServiceBase::updateEmergencyContacts(QStringList contacts,
                                                                      std::optional<QString> pinHash) {
    Json body = Json::object();
    body["contacts"] = textArray(contacts);
    return guardedChange("PUT", QStringLiteral("/api/parental/emergency-contacts"), std::move(body), std::move(pinHash));
}

QCoro::Task<bool> ParentalControlServiceBase::updateBlockMedia(bool block, std::optional<QString> pinHash) {
    Json body = Json::object();
    body["block"] = block;
    return guardedChange("PUT", QStringLiteral("/api/parental/block-media"), std::move(body), std::move(pinHash));
}

QCoro::Task<bool> ParentalControlServiceBase::updateContactMode(QString mode, std::optional<QString> pinHash) {
    Json body = Json::object();
    body["mode"] = json::toStd(mode);
    return guardedChange("PUT", QStringLiteral("/api/parental/contact-mode"), std::move(body), std::move(pinHash));
}

QCoro::Task<bool> ParentalControlServiceBase::updateBlockedWords(QStringList words, std::optional<QString> pinHash) {
    Json body = Json::object();
    body["words"] = textArray(words);
    return guardedChange("PUT", QStringLiteral("/api/parental/blocked-words"), std::move(body), std::move(pinHash));
}

QCoro::Task<bool> ParentalControlServiceBase::updateMessageLimit(std::optional<std::int64_t> limit,
                                                                 std::optional<QString> pinHash) {
    Json body = Json::object();
    // No limit is sent as null, which stays distinct from a limit of 0, sent as a number.
    body["limit"] = limit ? Json(*limit) : Json(nullptr);
    return guardedChange("PUT", QStringLiteral("/api/parental/message-limit"), std::move(body), std::move(pinHash));
}

QCoro::Task<bool> ParentalControlServiceBase::updateTimeWindow(std::optional<QString> start, std::optional<QString> end,
                                                               std::optional<QString> pinHash) {
    Json body = Json::object();
    // Both keys are sent even when one side is open: no start and an end of "20:00" give a null
    // "start" beside the text "20:00".
    body["start"] = optionalText(start);
    body["end"] = optionalText(end);
    return guardedChange("PUT", QStringLiteral("/api/parental/time-window"), std::move(body), std::move(pinHash));
}

QCoro::Task<bool> ParentalControlServiceBase::updatePaused(bool paused, std::optional<QString> pinHash) {
    Json body = Json::object();
    body["paused"] = paused;
    return guardedChange("PUT", QStringLiteral("/api/parental/pause"), std::move(body), std::move(pinHash));
}

}  // namespace brenvoly
