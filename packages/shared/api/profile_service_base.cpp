/*
 * Asks the server about users and about the own profile, and turns each JSON answer into a bool or
 * a model object. Calls without a server address end before any request. Their fallback is false
 * or an empty result, except in checkUserExists, which answers true when it can't find out.
 */
#include "shared/api/profile_service_base.h"

#include "shared/util/strict_json.h"

namespace brenvoly {

ProfileServiceBase::ProfileServiceBase(std::unique_ptr<ApiClient> api) : api_(std::move(api)) {}

QCoro::Task<bool> ProfileServiceBase::checkUserExists(QString username) {
    if (!api_->baseUrl() || !api_->authToken()) {
        co_return true;
    }
    // Only the part before the first "@" is looked up: "anna@home" asks for "anna", and a name
    // without "@" is used whole.
    const qsizetype at = username.indexOf(QLatin1Char('@'));
    const QString name = at >= 0 ? username.left(at) : username;
    const ApiResponse r =
        co_await api_->getJson(QStringLiteral("/api/users/lookup?username=") + encodeUrlComponent(name));
    if (r.statusCode != 200) {
        co_return true;
    }
    // Unlike a failed request, a 200 answer whose "exists" is missing or no boolean gives false.
    auto it = r.json.find("exists");
    co_return it != r.json.end() && it->is_boolean() && it->get<bool>();
}

QCoro::Task<std::optional<UserProfile>> ProfileServiceBase::lookupByCode(QString code) {
    if (!api_->baseUrl()) {
        co_return std::nullopt;
    }
    // Keeps the ASCII digits and drops separators and letters, so "12-34 a5" becomes "12345". With
    // digits alone the value needs no percent-encoding in the query below.
    QString digits;
    for (QChar c : code) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
        }
    }
    if (digits.isEmpty()) {
        co_return std::nullopt;
    }
    const ApiResponse r = co_await api_->getJson(QStringLiteral("/api/users/lookup-by-code?code=") + digits);
    // A code nobody has can also come with status 200, so "found" must hold before the body is
    // read as a profile.
    if (r.statusCode != 200 || !json::boolean(r.json, "found")) {
        co_return std::nullopt;
    }
    co_return UserProfile::fromJson(r.json);
}

QCoro::Task<bool> ProfileServiceBase::updateMoodEmoji(QString emoji) {
    if (!api_->baseUrl()) {
        co_return false;
    }
    Json body = Json::object();
    body["emoji"] = json::toStd(emoji);
    const ApiResponse r = co_await api_->putJson(QStringLiteral("/api/users/mood-emoji"), std::move(body));
    co_return r.statusCode == 200;
}

QCoro::Task<std::optional<TrustLevelInfo>> ProfileServiceBase::loadTrustLevel() {
    if (!api_->baseUrl()) {
        co_return std::nullopt;
    }
    const ApiResponse r = co_await api_->getJson(QStringLiteral("/api/users/trust-level"));
    if (r.statusCode != 200) {
        co_return std::nullopt;
    }
    co_return TrustLevelInfo::fromJson(r.json);
}

QCoro::Task<std::optional<MoodCodeInfo>> ProfileServiceBase::loadMoodCode() {
    if (!api_->baseUrl()) {
        co_return std::nullopt;
    }
    const ApiResponse r = co_await api_->getJson(QStringLiteral("/api/users/mood-code"));
    if (r.statusCode != 200) {
        co_return std::nullopt;
    }
    MoodCodeInfo info;
    info.moodCode = strict::optText(r.json, "moodCode");
    info.moodEmoji = strict::optText(r.json, "moodEmoji");
    co_return info;
}

}  // namespace brenvoly
