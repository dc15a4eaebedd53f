#pragma once
// The account's role and its current verification request with the operators' inquiries.
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/verification_service_base.h"

namespace brenvoly {

class VerificationService : public QObject {
    Q_OBJECT
public:
    explicit VerificationService(ApiClient::TokenProvider tokens, HttpOptions http = {}, QObject* parent = nullptr);

    void setServerInfo();
    void setServerInfo(const QString& host, int port);

    QCoro::Task<void> loadStatus();
    QCoro::Task<bool> submitRequest(QString reason);

    const QString& role() const { return role_; }
    const std::optional<Json>& currentRequest() const { return currentRequest_; }
    const QList<Json>& inquiries() const { return inquiries_; }
    // The request's "status", or "none" without a request or status.
    QString verificationStatus() const;
    // True for the roles "premium" and "admin".
    bool isVerified() const;

signals:
    void changed();

private:
    QCoro::Task<void> _loadInquiries(quint64 load);

    VerificationServiceBase base_;
    QString role_ = QStringLiteral("user");
    std::optional<Json> currentRequest_;
    QList<Json> inquiries_;
    quint64 loads_ = 0;  // counts the status loads begun
};

}  // namespace brenvoly
