/*
 * Builds a GET request and wires its limits before handing the reply to the caller. The request
 * carries the TLS setup, the idle timeout and the redirect policy; the size, encoding, server and
 * total-time checks run as handlers on the reply and end it with abort(). The caller waits for the
 * reply to finish and asks succeeded() before reading, because that check counts the bytes still
 * unread.
 */
#include "desktop/ui/media_fetch.h"

#include <QNetworkRequest>
#include <QTimer>

#include "shared/api/http_exchange.h"
#include "shared/util/log.h"

namespace brenvoly {

QNetworkReply* MediaFetch::start(QNetworkAccessManager& network, const QUrl& address, const QSslConfiguration& tls,
                                 qint64 maxBytes, std::chrono::milliseconds deadline) {
    QNetworkRequest request(address);
    request.setSslConfiguration(tls);
    // Thirty seconds without transfer progress end the request; the timer further down bounds the
    // total time.
    request.setTransferTimeout(30000);
    // Each redirect is looked at before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Media come as they are stored, never compressed: a compressed answer would be decoded on
    // this thread, without bound, before its size could be checked.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = network.get(request);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed();
        if (encoding.isEmpty() || encoding.compare("identity", Qt::CaseInsensitive) == 0 || !reply->isRunning()) return;
        logLine(QStringLiteral("Media download refused: the answer is encoded"));
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64) {
        if (received > maxBytes) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, address](const QUrl& target) {
        // With this policy the reply waits until redirectAllowed is emitted. A relative target is
        // resolved first, and each hop is compared with the address first asked for, not with the
        // previous hop.
        if (sameServer(address, address.resolved(target))) {
            emit reply->redirectAllowed();
            return;
        }
        logLine(QStringLiteral("Media download refused: redirected to another server"));
        reply->abort();
    });
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isRunning()) {
            logLine(QStringLiteral("Media download given up: it took too long"));
            reply->abort();
        }
    });
    // A zero or negative deadline becomes 1 ms, so the download is still started and then given up
    // almost at once.
    timer->start(std::max(std::chrono::milliseconds(1), deadline));
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    return reply;
}

bool MediaFetch::succeeded(const QNetworkReply* reply) {
    if (reply->error() != QNetworkReply::NoError) return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300 && !shorterThanAnnounced(*reply, reply->bytesAvailable());
}

bool MediaFetch::sameServer(const QUrl& origin, const QUrl& target) {
    // A missing port counts as 443, so an address without a port matches one that spells out 443.
    return target.isValid() && target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           target.host().compare(origin.host(), Qt::CaseInsensitive) == 0 &&
           target.port(443) == origin.port(443);
}

}  // namespace brenvoly
