/*
 * Sends the old and new password in one POST and folds the outcome into a PasswordChangeResult,
 * whose error is empty only on status 200.
 */
#include "shared/api/password_service_base.h"

#include <exception>

namespace brenvoly {

PasswordServiceBase::PasswordServiceBase(std::unique_ptr<ApiClient> api) : api_(std::move(api)) {}

QCoro::Task<PasswordChangeResult> PasswordServiceBase::changePassword(QString oldPassword, QString newPassword) {
    if (!api_->baseUrl()) {
        co_return PasswordChangeResult{QStringLiteral("NO_SERVER"), false};
    }
    Json body = Json::object();
    body["oldPassword"] = json::toStd(oldPassword);
    body["newPassword"] = json::toStd(newPassword);
    ApiResponse r;
    // Catches whatever the request throws, so a timeout and a refused connection both read as
    // "NETWORK_ERROR".
    try {
        r = co_await api_->postJson(QStringLiteral("/api/auth/change-password"), std::move(body));
    } catch (const std::exception&) {
        co_return PasswordChangeResult{QStringLiteral("NETWORK_ERROR"), false};
    }
    if (r.statusCode == 200) {
        co_return PasswordChangeResult{std::nullopt, true};
    }
    // "message" wins over "error": with both present, only the message reaches the caller.
    if (auto message = json::optString(r.json, "message")) {
        co_return PasswordChangeResult{*message, false};
    }
    if (auto error = json::optString(r.json, "error")) {
        co_return PasswordChangeResult{*error, false};
    }
    co_return PasswordChangeResult{QStringLiteral("UNKNOWN"), false};
}

}  // namespace brenvoly
