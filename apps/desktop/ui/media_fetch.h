#pragma once
// One download of a peer's media from the server the App talks to: an https GET with the App's
// TLS trust, bounded in bytes and in time as a whole (a server sending a byte now and then does
// not keep it open: the deadline counts from the start, not from the last byte), and kept on
// the server it was asked of (a redirect to another scheme, host or port ends it). The reply
// ends with an error when any bound is hit; it is a success only with a 2xx status and the whole
// announced length.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QUrl>
#include <chrono>

namespace brenvoly {

class MediaFetch {
public:
    // The longest a single media download may take as a whole.
    static constexpr std::chrono::milliseconds kDefaultDeadline{120000};

    // Starts the download of `address`; the reply belongs to the caller (deleteLater it).
    static QNetworkReply* start(QNetworkAccessManager& network, const QUrl& address, const QSslConfiguration& tls,
                                qint64 maxBytes, std::chrono::milliseconds deadline);
    // Whether a finished reply, of which nothing was read yet, holds the whole answer: no error,
    // a 2xx status and no fewer bytes than announced (read as the REST exchange reads them).
    static bool succeeded(const QNetworkReply* reply);
    // Whether `target` lies on the same server as `origin` (https, same host, same port).
    static bool sameServer(const QUrl& origin, const QUrl& target);
};

}  // namespace brenvoly
