#include "desktop/ui/server_media_loader.h"

#include <QNetworkReply>
#include <QUrl>

namespace brenvoly {

namespace {
// A picture larger than this is not decoded.
constexpr qint64 kMaxBytes = 25 * 1024 * 1024;
}  // namespace

ServerMediaLoader::ServerMediaLoader(QSslConfiguration tls, QObject* parent) : MediaLoader(parent), tls_(std::move(tls)) {}

MediaLoader::State ServerMediaLoader::state(const QString& url) {
    const auto it = states_.constFind(url);
    if (it != states_.cend()) return *it;
    fetch(url);
    return states_.value(url, State::failed);
}

QPixmap ServerMediaLoader::pixmap(const QString& url) const { return pixmaps_.value(url); }

void ServerMediaLoader::fetch(const QString& url) {
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https")) {
        states_.insert(url, State::failed);
        return;
    }
    states_.insert(url, State::loading);
    QNetworkRequest request(address);
    request.setSslConfiguration(tls_);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network_.get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        QPixmap picture;
        if (reply->error() == QNetworkReply::NoError) picture.loadFromData(reply->readAll());
        if (picture.isNull()) {
            states_.insert(url, State::failed);
        } else {
            pixmaps_.insert(url, picture);
            states_.insert(url, State::loaded);
        }
        emit finished(url);
    });
}

}  // namespace brenvoly
