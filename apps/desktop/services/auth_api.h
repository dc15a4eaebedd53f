#pragma once
// Registration and account recovery: the two account calls made before anyone is logged in.
// No token, no state; every failure is a German text for the screens, nothing is logged (the
// bodies carry passwords and recovery codes).
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/http_exchange.h"
#include "shared/util/json_util.h"

namespace brenvoly {

class AuthApiResult {
public:
    static AuthApiResult success(Json data) { return AuthApiResult(true, std::move(data), std::nullopt); }
    static AuthApiResult failure(QString error) { return AuthApiResult(false, std::nullopt, std::move(error)); }

    bool isSuccess() const { return success_; }
    // The server's answer on success (the screens read "recoveryCode" from it).
    const std::optional<Json>& data() const { return data_; }
    const std::optional<QString>& error() const { return error_; }

private:
    AuthApiResult(bool success, std::optional<Json> data, std::optional<QString> error)
        : success_(success), data_(std::move(data)), error_(std::move(error)) {}

    bool success_;
    std::optional<Json> data_;
    std::optional<QString> error_;
};

// Where the account calls go: the https origin of the configured server unless a caller (a
// test, or a local run) names another.
struct AuthServer {
    QString origin;
    HttpOptions http = {};

    static AuthServer configured();
};

struct RegisterRequest {
    QString username;
    QString password;
    QString inviteCode;
};

struct RecoverRequest {
    QString username;
    QString recoveryCode;
    QString newPassword;
};

class AuthApi {
public:
    static inline const QString kConnectionFailed =
        QStringLiteral("Verbindung zum Server fehlgeschlagen. Bitte später erneut versuchen.");

    // POST /api/auth/register {"username", "password", "inviteCode", "ageConfirmed": true}.
    // ("register" itself is a reserved word in C++.)
    static QCoro::Task<AuthApiResult> registerAccount(RegisterRequest request,
                                                      AuthServer server = AuthServer::configured());
    // POST /api/auth/recover {"username", "recoveryCode", "newPassword"}.
    static QCoro::Task<AuthApiResult> recover(RecoverRequest request, AuthServer server = AuthServer::configured());

    static QString _registerError(int status, const std::optional<QString>& code);
    static QString _recoverError(int status, const std::optional<QString>& code);

private:
    using ErrorMapper = QString (*)(int, const std::optional<QString>&);
    static QCoro::Task<AuthApiResult> _post(Json body, ErrorMapper mapper, QString path, AuthServer server);
};

}  // namespace brenvoly
