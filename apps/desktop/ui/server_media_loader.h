#pragma once
// Pictures of the timeline, the lightbox and the contact info, fetched over HTTPS from the
// server the App talks to (with its TLS trust) and kept in memory. Only https addresses are
// fetched; the bubbles hand in addresses the media-address resolver accepted. A file's address
// is all it takes to fetch it (the same address the open action hands to the system), so no
// login token goes along.
//
// Everything here comes from a peer, so a picture is checked before it is decoded: its header
// is read first and a picture declaring more than `Limits::maxSide` pixels on a side or more
// than `Limits::maxPixels` in all is refused unread (it shows the broken-image state), and so
// is anything but a raster picture (a drawing such as SVG has no size that bounds its work). What
// passes is decoded on a worker thread, scaled down to at most `Limits::shownSide` on its long
// side, and kept in a cache bounded by `Limits::cacheBytes` (least recently used pictures go
// first and are fetched again when asked for). A download is bounded in time as a whole
// (`Limits::deadline`) and stays on the server it was asked of; either failing shows the broken-image
// state.
#include <QHash>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QSslConfiguration>
#include <QThreadPool>

#include "brenvoly_ui/chat/media_loader.h"
#include "desktop/ui/media_fetch.h"

namespace brenvoly {

class ServerMediaLoader : public MediaLoader {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxDownloadBytes = 25 * 1024 * 1024;
        int maxSide = 8192;
        qint64 maxPixels = 24'000'000;  // a 6000 x 4000 camera picture
        int shownSide = 1600;
        qint64 cacheBytes = 96LL * 1024 * 1024;
        int rememberedFailures = 512;
        // The longest one download may take as a whole.
        std::chrono::milliseconds deadline = MediaFetch::kDefaultDeadline;
    };

    explicit ServerMediaLoader(QSslConfiguration tls, QObject* parent = nullptr);
    ServerMediaLoader(QSslConfiguration tls, Limits limits, QObject* parent = nullptr);
    ~ServerMediaLoader() override;

    State state(const QString& url) override;
    QPixmap pixmap(const QString& url) const override;

    const Limits& limits() const { return limits_; }
    // The bytes of the pictures held now (never above `Limits::cacheBytes`).
    qint64 cachedBytes() const { return cachedBytes_; }
    int cachedPictures() const;

    // Reads the header of `bytes` and, within `limits`, decodes the picture scaled to the shown
    // size. A null image when it cannot be read or is beyond the limits (then `refusal` says why).
    static QImage decode(const QByteArray& bytes, const Limits& limits, QString* refusal = nullptr);

private:
    struct Entry {
        State state = State::loading;
        QPixmap picture;
        qint64 bytes = 0;
        quint64 lastUse = 0;
    };

    void fetch(const QString& url);
    void settle(const QString& url, const QImage& image);
    void evict();

    QSslConfiguration tls_;
    Limits limits_;
    QNetworkAccessManager network_;
    QHash<QString, Entry> entries_;
    qint64 cachedBytes_ = 0;
    int failures_ = 0;
    quint64 clock_ = 0;
    // Declared last: its destruction waits for running decodes before the rest goes.
    QThreadPool decoders_;
};

}  // namespace brenvoly
