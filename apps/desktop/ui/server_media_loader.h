#pragma once
// Pictures of the timeline, the lightbox and the contact info, fetched over HTTPS from the
// server the App talks to (with its TLS trust) and kept in memory. Only https addresses are
// fetched; the bubbles hand in addresses the media-address resolver accepted.
#include <QHash>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QSslConfiguration>

#include "brenvoly_ui/chat/media_loader.h"

namespace brenvoly {

class ServerMediaLoader : public MediaLoader {
    Q_OBJECT
public:
    explicit ServerMediaLoader(QSslConfiguration tls, QObject* parent = nullptr);

    State state(const QString& url) override;
    QPixmap pixmap(const QString& url) const override;

private:
    void fetch(const QString& url);

    QSslConfiguration tls_;
    QNetworkAccessManager network_;
    QHash<QString, State> states_;
    QHash<QString, QPixmap> pixmaps_;
};

}  // namespace brenvoly
