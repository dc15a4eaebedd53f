#include "shared/api/file_upload_service_base.h"

#include <QHttpMultiPart>
#include <QHttpPart>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <stdexcept>

namespace brenvoly {

namespace {
bool isMediaType(const QString& value) {
    // type "/" subtype, both RFC 7230 tokens, optionally followed by parameters.
    static const QRegularExpression re(
        QStringLiteral(R"(^[!#$%&'*+.^_`|~0-9A-Za-z-]+/[!#$%&'*+.^_`|~0-9A-Za-z-]+)"
                       R"((\s*;\s*[!#$%&'*+.^_`|~0-9A-Za-z-]+=([!#$%&'*+.^_`|~0-9A-Za-z-]+|"[^"\r\n]*"))*$)"));
    return re.match(value).hasMatch();
}
}  // namespace

FileUploadServiceBase::FileUploadServiceBase(HttpOptions options)
    : options_(std::move(options)), network_(std::make_unique<QNetworkAccessManager>()) {}

FileUploadServiceBase::~FileUploadServiceBase() = default;

void FileUploadServiceBase::setServerInfo(const QString& host) {
    baseUrl_ = QStringLiteral("https://") + host;
}

HttpHeaders FileUploadServiceBase::_headers() const {
    if (!defaultToken_) {
        return {};
    }
    return HttpHeaders{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *defaultToken_}};
}

QCoro::Task<std::optional<FileUploadResult>> FileUploadServiceBase::uploadFile(QByteArray bytes, QString fileName,
                                                                               QString contentType,
                                                                               std::optional<QString> token) {
    const std::optional<QString> used = token ? token : defaultToken_;
    if (baseUrl_.isEmpty()) {
        co_return std::nullopt;
    }
    const QString type = contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType;
    if (!isMediaType(type)) {
        throw std::invalid_argument("not a media type");
    }
    const QUrl url = httpsUrl(baseUrl_ + QStringLiteral("/upload"));

    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(quotedFormValue(fileName)));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, type);
    filePart.setBody(bytes);
    multipart->append(filePart);

    HttpHeaders headers = _headers();
    if (used) {
        setHeader(headers, QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *used);
    }
    const HttpAnswer answer =
        co_await sendHttp(*network_, "POST", url, std::move(headers), {}, options_, multipart.release());
    if (answer.statusCode < 200 || answer.statusCode > 299) {
        co_return std::nullopt;
    }
    const auto object = json::parseObject(std::string_view(answer.body.constData(), static_cast<size_t>(answer.body.size())));
    if (!object) {
        co_return std::nullopt;
    }
    try {
        co_return FileUploadResult::fromJson(*object);
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

QString FileUploadServiceBase::getFileUrl(const QString& path) const {
    if (path.startsWith(QLatin1String("http"))) {
        return path;
    }
    return baseUrl_ + path;
}

QString FileUploadServiceBase::formatFileSize(std::int64_t size) {
    if (size < 1024) {
        return QString::number(size) + QStringLiteral(" B");
    }
    if (size >= 1048576) {
        return QString::number(static_cast<double>(size) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    }
    return QString::number(static_cast<double>(size) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

}  // namespace brenvoly
