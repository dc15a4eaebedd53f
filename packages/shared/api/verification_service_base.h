#pragma once
// REST calls under /api/verification: status, inquiries and the multipart verification request.
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/api_client.h"

namespace brenvoly {

struct VerificationAttachment {
    QByteArray bytes;
    QString mimeType;
    QString name;
};

struct SubmitResult {
    std::optional<QString> error;
    bool success = false;
};

class VerificationServiceBase {
public:
    explicit VerificationServiceBase(std::unique_ptr<ApiClient> api);

    ApiClient& api() { return *api_; }
    void setServerInfo(const QString& host, int port) { api_->setServerInfo(host, port); }

    QCoro::Task<std::optional<QList<Json>>> loadInquiries();
    QCoro::Task<std::optional<Json>> loadStatus();
    // Never throws: "NO_SERVER", "NETWORK_ERROR", the server's "error" or "Fehler beim Einreichen".
    QCoro::Task<SubmitResult> submitRequest(QString reason, QList<VerificationAttachment> attachments = {});

private:
    std::unique_ptr<ApiClient> api_;
};

}  // namespace brenvoly
