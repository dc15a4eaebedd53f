#pragma once
// The logged-in user's password change, for the settings screen.
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "shared/api/password_service_base.h"

namespace brenvoly {

class PasswordService : public QObject {
    Q_OBJECT
public:
    explicit PasswordService(ApiClient::TokenProvider tokens, HttpOptions http = {}, QObject* parent = nullptr);

    void setServerInfo();
    void setServerInfo(const QString& host, int port);

    // The base's answer as it is; a failure is logged with its code, never with a password.
    QCoro::Task<PasswordChangeResult> changePassword(QString newPassword, QString oldPassword);

signals:
    void changed();

private:
    PasswordServiceBase base_;
};

}  // namespace brenvoly
