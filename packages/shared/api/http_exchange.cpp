#include "shared/api/http_exchange.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "shared/util/signal_wait.h"

namespace brenvoly {

void setHeader(HttpHeaders& headers, const QString& name, const QString& value) {
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QString> headerValue(const HttpHeaders& headers, const QString& name) {
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            return entry.second;
        }
    }
    return std::nullopt;
}

QString quotedFormValue(QString value) {
    value.replace(QLatin1Char('"'), QStringLiteral("%22"));
    value.replace(QLatin1Char('\r'), QStringLiteral("%0D"));
    value.replace(QLatin1Char('\n'), QStringLiteral("%0A"));
    return value;
}

QUrl httpsUrl(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        throw ApiTransportError("invalid server address");
    }
    if (url.scheme() != QLatin1String("https")) {
        throw ApiTransportError("refusing to send a request without TLS");
    }
    return url;
}

QString encodeUrlComponent(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool shorterThanAnnounced(const QNetworkReply& reply, qint64 received) {
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && received < length.toLongLong();
}

namespace {
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply) {
            reply->deleteLater();
        }
    }
};
}  // namespace

QCoro::Task<HttpAnswer> sendHttp(QNetworkAccessManager& network, QByteArray verb, QUrl url,
                                 HttpHeaders headers, QByteArray body, HttpOptions options,
                                 QHttpMultiPart* multipart) {
    std::unique_ptr<QHttpMultiPart> ownedMultipart(multipart);
    if (url.scheme() != QLatin1String("https")) {
        throw ApiTransportError("refusing to send a request without TLS");
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(options.tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    // Answers come as they are sent, never compressed: a compressed answer would be decoded
    // without bound before its size could be checked, so only the bytes that travel count.
    request.setRawHeader("Accept-Encoding", "identity");

    QNetworkReply* raw = nullptr;
    if (ownedMultipart) {
        raw = network.sendCustomRequest(request, verb, ownedMultipart.get());
        ownedMultipart->setParent(raw);
        ownedMultipart.release();
    } else if (verb == "GET") {
        raw = network.get(request);
    } else {
        raw = network.sendCustomRequest(request, verb, body);
    }
    std::unique_ptr<QNetworkReply, ReplyDeleter> owner(raw);
    QPointer<QNetworkReply> reply(raw);

    // The whole exchange is limited: when the time is up the request is aborted.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    limit.start(options.timeout);
    // So is the answer's size: an announced length over the bound, or more bytes arriving than
    // it allows, abort the request at once and drop what came.
    bool tooLarge = false;
    const qint64 maxBytes = options.maxAnswerBytes;
    const auto refuse = [raw, &tooLarge] {
        if (tooLarge) return;
        tooLarge = true;
        raw->abort();
    };
    // An answer encoded although only "identity" was asked for is refused before any of it is
    // read or decoded.
    bool encoded = false;
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, maxBytes, refuse, &encoded] {
        const QByteArray encoding = raw->rawHeader("Content-Encoding").trimmed();
        if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0) {
            if (!encoded) {
                encoded = true;
                raw->abort();
            }
            return;
        }
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) refuse();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, maxBytes, refuse] {
        if (raw->bytesAvailable() > maxBytes) refuse();
    });
    if (!raw->isFinished()) {
        co_await waitForSignal(raw, &QNetworkReply::finished);
    }
    limit.stop();
    if (!reply) {
        // The network manager went away with its requests.
        owner.release();
        throw ApiTransportError("request cancelled");
    }
    if (encoded) {
        throw ApiTransportError("compressed answer refused");
    }
    if (tooLarge) {
        throw ApiAnswerTooLargeError(
            QStringLiteral("answer longer than %1 bytes refused").arg(maxBytes).toStdString());
    }
    if (timedOut) {
        throw ApiTimeoutError(QStringLiteral("no answer within %1 ms").arg(options.timeout.count()).toStdString());
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() <= 0) {
        // The error text names the failure kind and, at most, the address; never headers or body.
        throw ApiTransportError(QStringLiteral("network error %1: %2")
                                    .arg(static_cast<int>(reply->error()))
                                    .arg(reply->errorString())
                                    .toStdString());
    }
    // An answer that did not arrive whole is no answer. The reply reports it beside the status:
    // the connection closed before the announced length or inside a chunk, the stream broke.
    // Statuses of 400 and above carry an error of their own (naming the status), which is an
    // answer; a failure of the transport is one all the same.
    const QNetworkReply::NetworkError error = reply->error();
    const bool transportFailed =
        error != QNetworkReply::NoError &&
        (status.toInt() < 400 || error < QNetworkReply::ProxyConnectionRefusedError ||
         error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError);
    if (transportFailed) {
        throw ApiTransportError(QStringLiteral("incomplete answer (network error %1: %2)")
                                    .arg(static_cast<int>(error))
                                    .arg(reply->errorString())
                                    .toStdString());
    }
    HttpAnswer answer;
    answer.statusCode = status.toInt();
    answer.body = reply->readAll();
    if (shorterThanAnnounced(*reply, answer.body.size())) {
        throw ApiTransportError(QStringLiteral("incomplete answer: %1 of %2 bytes")
                                    .arg(answer.body.size())
                                    .arg(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong())
                                    .toStdString());
    }
    co_return answer;
}

}  // namespace brenvoly
