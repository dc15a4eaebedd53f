#include "shared/api/api_client.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>

namespace brenvoly {

ApiResponse ApiResponse::from(int statusCode, const QByteArray& body) {
    ApiResponse response;
    response.statusCode = statusCode;
    if (!body.isEmpty()) {
        if (auto object = json::parseObject(std::string_view(body.constData(), static_cast<size_t>(body.size())))) {
            response.json = std::move(*object);
        }
    }
    return response;
}

ApiClient::ApiClient(HttpOptions options, TokenProvider tokenProvider)
    : options_(std::move(options)),
      network_(std::make_unique<QNetworkAccessManager>()),
      tokenProvider_(std::move(tokenProvider)) {}

ApiClient::~ApiClient() = default;

void ApiClient::setTokenProvider(TokenProvider provider) {
    tokenProvider_ = std::move(provider);
}

void ApiClient::setServerInfo(const QString& host, int port) {
    host_ = host;
    port_ = port;
}

std::optional<QString> ApiClient::baseUrl() const {
    if (!host_ || !port_ || host_->isEmpty()) {
        return std::nullopt;
    }
    QString url = QStringLiteral("https://") + *host_;
    if (*port_ != 443) {
        url += QLatin1Char(':') + QString::number(*port_);
    }
    return url;
}

std::optional<QString> ApiClient::authToken() const {
    if (!tokenProvider_) {
        return std::nullopt;
    }
    return tokenProvider_();
}

std::optional<HttpHeaders> ApiClient::authJsonHeaders() const {
    const auto token = authToken();
    if (!token) {
        return std::nullopt;
    }
    return HttpHeaders{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token},
                       {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
}

QCoro::Task<ApiResponse> ApiClient::getJson(QString path) {
    return _send("GET", std::move(path), std::nullopt, {});
}

QCoro::Task<ApiResponse> ApiClient::postJson(QString path, Json body, HttpHeaders extraHeaders) {
    return _send("POST", std::move(path), std::move(body), std::move(extraHeaders));
}

QCoro::Task<ApiResponse> ApiClient::putJson(QString path, Json body, HttpHeaders extraHeaders) {
    return _send("PUT", std::move(path), std::move(body), std::move(extraHeaders));
}

QCoro::Task<ApiResponse> ApiClient::_send(QByteArray verb, QString path, std::optional<Json> body,
                                          HttpHeaders extraHeaders) {
    // The token is read once, when the call starts.
    const auto base = baseUrl();
    auto headers = authJsonHeaders();
    if (!base || !headers) {
        co_return ApiResponse{};
    }
    for (const auto& [name, value] : extraHeaders) {
        setHeader(*headers, name, value);
    }
    const QUrl url = httpsUrl(*base + path);
    QByteArray payload;
    if (body) {
        payload = QByteArray::fromStdString(json::dump(*body));
    }
    const HttpAnswer answer = co_await sendHttp(*network_, verb, url, std::move(*headers), std::move(payload), options_);
    co_return ApiResponse::from(answer.statusCode, answer.body);
}

QCoro::Task<ApiResponse> ApiClient::postMultipart(QString path, QHttpMultiPart* multipart, HttpHeaders headers) {
    std::unique_ptr<QHttpMultiPart> owned(multipart);
    const auto base = baseUrl();
    if (!base) {
        co_return ApiResponse{};
    }
    const QUrl url = httpsUrl(*base + path);
    const HttpAnswer answer =
        co_await sendHttp(*network_, "POST", url, std::move(headers), {}, options_, owned.release());
    co_return ApiResponse::from(answer.statusCode, answer.body);
}

}  // namespace brenvoly
