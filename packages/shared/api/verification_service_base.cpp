/*
 * Runs the verification calls through the owned ApiClient and reduces each answer to what a caller
 * needs. The two loaders answer none when no server is set or the status is not 200, and they let
 * exceptions through. The submission instead folds each outcome into a SubmitResult, catching what
 * is thrown while the form is built and sent.
 */
#include "shared/api/verification_service_base.h"

#include <QHttpMultiPart>
#include <QHttpPart>
#include <exception>

#include "shared/api/http_exchange.h"
#include "shared/util/strict_json.h"

namespace brenvoly {

VerificationServiceBase::VerificationServiceBase(std::unique_ptr<ApiClient> api) : api_(std::move(api)) {}

QCoro::Task<std::optional<QList<Json>>> VerificationServiceBase::loadInquiries() {
    if (!api_->baseUrl()) {
        co_return std::nullopt;
    }
    const ApiResponse r = co_await api_->getJson(QStringLiteral("/api/verification/inquiries"));
    if (r.statusCode != 200) {
        co_return std::nullopt;
    }
    // From here on a value is returned, so an empty list means that the server named no inquiries,
    // while none means that they could not be loaded. Callers should keep the two apart.
    QList<Json> inquiries;
    auto it = r.json.find("inquiries");
    if (it != r.json.end() && !it->is_null()) {
        if (!it->is_array()) {
            // Not caught in this method: a list of the wrong type reaches the caller as an
            // exception, not as none.
            throw JsonTypeError("\"inquiries\" is not a list");
        }
        for (const auto& entry : *it) {
            strict::requireObject(entry, "inquiry");
            inquiries.append(entry);
        }
    }
    co_return inquiries;
}

QCoro::Task<std::optional<Json>> VerificationServiceBase::loadStatus() {
    if (!api_->baseUrl()) {
        co_return std::nullopt;
    }
    const ApiResponse r = co_await api_->getJson(QStringLiteral("/api/verification/status"));
    if (r.statusCode != 200) {
        co_return std::nullopt;
    }
    co_return r.json;
}

QCoro::Task<SubmitResult> VerificationServiceBase::submitRequest(QString reason,
                                                                 QList<VerificationAttachment> attachments) {
    const auto base = api_->baseUrl();
    if (!base) {
        co_return SubmitResult{QStringLiteral("NO_SERVER"), false};
    }
    ApiResponse r;
    try {
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart reasonPart;
        reasonPart.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"reason\""));
        reasonPart.setBody(reason.toUtf8());
        multipart->append(reasonPart);
        // Each file repeats the field name "attachments", so the server receives them as several
        // values of one field, in list order.
        for (const auto& attachment : attachments) {
            QHttpPart filePart;
            // The name stands between quotes in the header, hence quotedFormValue. As arg() is
            // called once, a "%1" inside the name is not replaced again.
            filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                               QStringLiteral("form-data; name=\"attachments\"; filename=\"%1\"")
                                   .arg(quotedFormValue(attachment.name)));
            filePart.setHeader(QNetworkRequest::ContentTypeHeader, attachment.mimeType);
            filePart.setBody(attachment.bytes);
            multipart->append(filePart);
        }
        HttpHeaders headers;
        // Without a token the request goes out with no Authorization header, not with an empty
        // bearer value.
        if (const auto token = api_->authToken()) {
            headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token});
        }
        r = co_await api_->postMultipart(QStringLiteral("/api/verification/request"), multipart, std::move(headers));
    } catch (const std::exception&) {
        co_return SubmitResult{QStringLiteral("NETWORK_ERROR"), false};
    }
    if (r.statusCode == 200 || r.statusCode == 201) {
        co_return SubmitResult{std::nullopt, true};
    }
    co_return SubmitResult{json::optString(r.json, "error").value_or(QStringLiteral("Fehler beim Einreichen")), false};
}

}  // namespace brenvoly
