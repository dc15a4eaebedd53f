#pragma once
// The list of real contacts (people confirmed in person by pairing code or shake), with a loading
// flag, the German text of the last failure and the contact badge.
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/real_contact_service_base.h"

namespace brenvoly {

class RealContactService : public QObject {
    Q_OBJECT
public:
    explicit RealContactService(ApiClient::TokenProvider tokens, HttpOptions http = {}, QObject* parent = nullptr);

    void setServerInfo();
    void setServerInfo(const QString& host, int port);

    QCoro::Task<bool> loadContacts();
    QCoro::Task<std::optional<QString>> pairWithCode(QString code);
    QCoro::Task<std::optional<QString>> generatePairingCode();
    QString generateGestureHash() const { return RealContactServiceBase::generateGestureHash(); }
    QCoro::Task<std::optional<ShakeResult>> shakeConnect(QString gestureHash);

    QList<RealContact> contacts() const { return contacts_; }
    int contactCount() const { return static_cast<int>(contacts_.size()); }
    std::optional<RealContact> lastContact() const;
    QString contactBadge() const;
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& error() const { return error_; }

signals:
    void changed();

private:
    void _begin();
    void _end();

    RealContactServiceBase base_;
    QList<RealContact> contacts_;
    bool isLoading_ = false;
    std::optional<QString> error_;
};

}  // namespace brenvoly
