#pragma once
// The JSON client of the REST service bases. Every request goes to the https origin of the
// configured server with the bearer token of the live login; without an address or a token
// nothing is sent and the answer has status 0. HTTP error statuses are answers; transport
// failures and the time limit throw ApiTransportError.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/api_response.h"
#include "shared/api/http_exchange.h"

class QHttpMultiPart;
class QNetworkAccessManager;

namespace brenvoly {

class ApiClient {
public:
    using TokenProvider = std::function<std::optional<QString>()>;

    explicit ApiClient(HttpOptions options = {}, TokenProvider tokenProvider = {});
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    void setTokenProvider(TokenProvider provider);
    bool hasTokenProvider() const { return static_cast<bool>(tokenProvider_); }
    void setServerInfo(const QString& host, int port);
    void setOptions(HttpOptions options) { options_ = std::move(options); }
    const HttpOptions& options() const { return options_; }

    // "https://" + host, and ":" + port unless the port is 443; none while host or port is
    // missing. Always https: the token and passwords only travel over TLS.
    std::optional<QString> baseUrl() const;
    std::optional<QString> authToken() const;
    // {"Authorization": "Bearer " + token, "Content-Type": "application/json"}; none without a token.
    std::optional<HttpHeaders> authJsonHeaders() const;

    QCoro::Task<ApiResponse> getJson(QString path);
    QCoro::Task<ApiResponse> postJson(QString path, Json body, HttpHeaders extraHeaders = {});
    QCoro::Task<ApiResponse> putJson(QString path, Json body, HttpHeaders extraHeaders = {});

    // A multipart POST to baseUrl + path with exactly `headers` (the multipart content type is
    // added by the transport). Takes ownership of `multipart`. The caller checks baseUrl first.
    QCoro::Task<ApiResponse> postMultipart(QString path, QHttpMultiPart* multipart, HttpHeaders headers);

private:
    QCoro::Task<ApiResponse> _send(QByteArray verb, QString path, std::optional<Json> body,
                                   HttpHeaders extraHeaders);

    HttpOptions options_;
    std::unique_ptr<QNetworkAccessManager> network_;
    TokenProvider tokenProvider_;
    std::optional<QString> host_;
    std::optional<int> port_;
};

}  // namespace brenvoly
