#pragma once
// The password change at /api/auth/change-password. Never throws: every failure is a result.
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/api_client.h"

namespace brenvoly {

struct PasswordChangeResult {
    std::optional<QString> error;  // "NO_SERVER", "NETWORK_ERROR", "UNKNOWN" or the server's text
    bool success = false;
};

class PasswordServiceBase {
public:
    explicit PasswordServiceBase(std::unique_ptr<ApiClient> api);

    ApiClient& api() { return *api_; }
    void setServerInfo(const QString& host, int port) { api_->setServerInfo(host, port); }

    QCoro::Task<PasswordChangeResult> changePassword(QString oldPassword, QString newPassword);

private:
    std::unique_ptr<ApiClient> api_;
};

}  // namespace brenvoly
