#pragma once
// One HTTPS exchange on a QNetworkAccessManager: the request goes out, the whole answer comes back
// as status and body, or an ApiTransportError is thrown (no answer, TLS failure, bad address, time
// limit). Every REST caller of the app goes through here so that the time limit, the TLS settings
// and the "credentials only over https" rule live in one place.
#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <qcoro/qcorotask.h>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

namespace brenvoly {

// Request headers in the order they are set; names compare case-insensitively.
using HttpHeaders = QList<QPair<QString, QString>>;

// Sets `name` to `value`, replacing an entry of the same name in place.
void setHeader(HttpHeaders& headers, const QString& name, const QString& value);
std::optional<QString> headerValue(const HttpHeaders& headers, const QString& name);

// A parameter value of a form-data Content-Disposition header (a file name), written between
// double quotes: quotes and line breaks are percent-escaped so they can end neither the value nor
// the header.
QString quotedFormValue(QString value);

// How requests are made: the TLS settings (the system's trust store unless a caller hands in
// another one, e.g. a test CA), the limit for one whole exchange and for the size of its answer.
struct HttpOptions {
    static constexpr std::chrono::milliseconds kDefaultTimeout{15000};
    // The answers are JSON records and lists; pictures, voice and files come by their own
    // downloads with limits of their own.
    static constexpr qint64 kDefaultMaxAnswerBytes = qint64(8) * 1024 * 1024;

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    std::chrono::milliseconds timeout = kDefaultTimeout;
    qint64 maxAnswerBytes = kDefaultMaxAnswerBytes;
};

// A failure of the transport: nothing (complete) came back.
class ApiTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exchange did not finish within its time limit.
class ApiTimeoutError : public ApiTransportError {
public:
    using ApiTransportError::ApiTransportError;
};

// The answer was longer than HttpOptions::maxAnswerBytes: refused as soon as that showed (its
// announced length or the bytes that arrived), and nothing of it kept.
class ApiAnswerTooLargeError : public ApiTransportError {
public:
    using ApiTransportError::ApiTransportError;
};

struct HttpAnswer {
    int statusCode = 0;
    QByteArray body;
};

// Parses `text` as an https address; throws ApiTransportError for anything else. Credentials
// (bearer tokens, passwords, PIN digests) are only ever sent to addresses made by this.
QUrl httpsUrl(const QString& text);

// Sends one request and waits for the whole answer (at most options.timeout, at most
// options.maxAnswerBytes, else ApiTimeoutError or ApiAnswerTooLargeError). An answer that did not
// arrive whole (the connection closed before its end, a broken stream) or came compressed (only
// "identity" is asked for) throws ApiTransportError, whatever its status. `verb` is "GET",
// "POST" or "PUT". A `multipart` body is sent instead of `body` when given; the exchange takes
// ownership of it. Redirects are not followed: a 3xx is an answer like any other, so headers never
// travel to a second address.
QCoro::Task<HttpAnswer> sendHttp(QNetworkAccessManager& network, QByteArray verb, QUrl url,
                                 HttpHeaders headers, QByteArray body, HttpOptions options,
                                 QHttpMultiPart* multipart = nullptr);

// Whether a finished reply brought fewer bytes (`received`) than its Content-Length announced: an
// answer that did not arrive whole, even where the reply reports no error (a chunked stream, or a
// 204, that ends in order before the announced length). Every download of the App reads an
// answer so: sendHttp and the media downloads.
bool shorterThanAnnounced(const QNetworkReply& reply, qint64 received);

// Percent-encodes a value for one path segment or one query value: everything but the unreserved
// characters (A-Z a-z 0-9 - . _ ~) is encoded, so "/", "?", "#", "&", "=" and spaces stay inside
// the value.
QString encodeUrlComponent(const QString& value);

}  // namespace brenvoly
