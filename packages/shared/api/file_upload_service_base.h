#pragma once
// The multipart upload of a file for a file, image, video or voice message, the address of an
// uploaded file, and the text form of a file size.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/http_exchange.h"
#include "shared/models/file_upload_result.h"

class QNetworkAccessManager;

namespace brenvoly {

class FileUploadServiceBase {
public:
    explicit FileUploadServiceBase(HttpOptions options = {});
    virtual ~FileUploadServiceBase();
    FileUploadServiceBase(const FileUploadServiceBase&) = delete;
    FileUploadServiceBase& operator=(const FileUploadServiceBase&) = delete;

    // Base URL := "https://" + host. A host may carry ":port" (the local test server does).
    void setServerInfo(const QString& host);
    const QString& baseUrl() const { return baseUrl_; }
    void setDefaultToken(std::optional<QString> token) { defaultToken_ = std::move(token); }
    const std::optional<QString>& defaultToken() const { return defaultToken_; }
    void setHttpOptions(HttpOptions options) { options_ = std::move(options); }

    // None before setServerInfo, for a non-2xx status or an answer that is no upload record.
    // Throws std::invalid_argument for a content type that is no media type, and ApiTransportError
    // when sending fails.
    QCoro::Task<std::optional<FileUploadResult>> uploadFile(QByteArray bytes, QString fileName, QString contentType,
                                                            std::optional<QString> token = std::nullopt);

    // `path` unchanged when it starts with "http"; otherwise the base URL followed by it.
    QString getFileUrl(const QString& path) const;

    // "1023 B", "1.5 KB", "1024.0 KB", "1.0 MB".
    static QString formatFileSize(std::int64_t size);

    // {"Authorization": "Bearer " + default token}, or empty without one.
    HttpHeaders _headers() const;

private:
    HttpOptions options_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QString baseUrl_;
    std::optional<QString> defaultToken_;
};

}  // namespace brenvoly
