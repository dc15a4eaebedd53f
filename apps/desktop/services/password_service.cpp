/*
 * Passes a password change on to the base and returns its result unchanged, emitting changed()
 * once before the request and once after it.
 */
#include "desktop/services/password_service.h"

#include <QPointer>

#include "brenvoly/build_settings.h"
#include "shared/util/log.h"

namespace brenvoly {

PasswordService::PasswordService(ApiClient::TokenProvider tokens, HttpOptions http, QObject* parent)
    : QObject(parent), base_(std::make_unique<ApiClient>(std::move(http), std::move(tokens))) {}

void PasswordService::setServerInfo() {
    setServerInfo(QString::fromUtf8(settings::kServerHost), settings::kServerPort);
}

void PasswordService::setServerInfo(const QString& host, int port) {
    base_.setServerInfo(host, port);
}

QCoro::Task<PasswordChangeResult> PasswordService::changePassword(QString newPassword, QString oldPassword) {
    QPointer<PasswordService> self(this);
    emit changed();
    // The base takes the old password first, the reverse of this method's order. Both are
    // QStrings, so swapping them would still compile.
    const PasswordChangeResult result = co_await base_.changePassword(std::move(oldPassword), std::move(newPassword));
    if (!result.success) {
        logLine(QStringLiteral("Error changing password: ") + result.error.value_or(QStringLiteral("UNKNOWN")));
    }
    // The service may be destroyed while the request runs; the pointer is then null and no signal
    // is emitted.
    if (self) {
        emit changed();
    }
    co_return result;
}

}  // namespace brenvoly
