/*
 * Turns picture addresses into pixmaps held in a bounded memory cache. Asking for the state of an
 * unknown address starts its download; the bytes are decoded on a worker thread, and the result is
 * posted back to the loader's own thread, where it is stored and announced with `finished`. The
 * worker gets copies of what it needs and touches none of the shared tables, so these need no
 * lock. Settling a picture ends with an eviction pass that brings the cache back within its
 * limits.
 */
#include "desktop/ui/server_media_loader.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkReply>
#include <QUrl>
#include <algorithm>

#include "shared/util/log.h"

namespace brenvoly {

ServerMediaLoader::ServerMediaLoader(QSslConfiguration tls, QObject* parent)
    : ServerMediaLoader(std::move(tls), Limits{}, parent) {}

// With the default shown side of 1600 the floor is 1600 * 1600 * 4 = 10,240,000 bytes, and a
// smaller `cacheBytes` is raised to it. Without the floor a picture could be evicted in the same
// call that stored it.
ServerMediaLoader::ServerMediaLoader(QSslConfiguration tls, Limits limits, QObject* parent)
    : MediaLoader(parent), tls_(std::move(tls)), limits_(limits) {
    // The cache holds at least one picture of the largest shown size.
    limits_.cacheBytes = std::max(limits_.cacheBytes, qint64(limits_.shownSide) * limits_.shownSide * 4);
    // At most two pictures are decoded at a time, however many downloads end together; the others
    // wait in the pool's queue.
    decoders_.setMaxThreadCount(2);
}

ServerMediaLoader::~ServerMediaLoader() {
    // A decode still running posts its result to this object: let it end first.
    decoders_.waitForDone();
}

// Asking counts as use: the renewed `lastUse` keeps the entry from being the next one evicted. A
// failed address stays failed, with no new download, until its entry is evicted.
MediaLoader::State ServerMediaLoader::state(const QString& url) {
    const auto it = entries_.find(url);
    if (it != entries_.end()) {
        it->lastUse = ++clock_;
        return it->state;
    }
    // `fetch` puts an entry in the table before it returns, which the lookup below relies on.
    fetch(url);
    return entries_.value(url).state;
}

// Gives a null pixmap for an address that is unknown, loading or failed. Unlike `state`, it starts
// no download and does not renew `lastUse`.
QPixmap ServerMediaLoader::pixmap(const QString& url) const { return entries_.value(url).picture; }

int ServerMediaLoader::cachedPictures() const {
    return static_cast<int>(std::count_if(entries_.cbegin(), entries_.cend(),
                                          [](const Entry& e) { return e.state == State::loaded; }));
}

QImage ServerMediaLoader::decode(const QByteArray& bytes, const Limits& limits, QString* refusal) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Raster pictures only: a drawing (SVG) has no size that bounds the work of showing it.
    static const QList<QByteArray> kFormats{"png", "jpeg", "jpg", "gif", "bmp", "webp", "heic", "heif"};
    // Bytes that no reader recognises give an empty format, which is not in the list and so is
    // refused here too.
    if (!kFormats.contains(reader.format().toLower())) {
        if (refusal) *refusal = QStringLiteral("not a raster picture");
        return {};
    }
    // The header alone: nothing is decoded for a picture beyond the limits.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty()) {
        if (refusal) *refusal = QStringLiteral("no readable picture");
        return {};
    }
    // Both tests are needed: 8192 x 8192 passes the side limit but has about 67 million pixels.
    // The product is taken in 64 bits so that it cannot overflow an int.
    if (declared.width() > limits.maxSide || declared.height() > limits.maxSide ||
        qint64(declared.width()) * declared.height() > limits.maxPixels) {
        if (refusal) {
            *refusal = QStringLiteral("%1 x %2 is beyond %3 x %3 or %4 pixels")
                           .arg(declared.width())
                           .arg(declared.height())
                           .arg(limits.maxSide)
                           .arg(limits.maxPixels);
        }
        return {};
    }
    reader.setAutoTransform(true);
    // A 6000 x 4000 picture is read as 1600 x 1066. Smaller pictures keep their size; nothing is
    // enlarged.
    if (std::max(declared.width(), declared.height()) > limits.shownSide) {
        reader.setScaledSize(declared.scaled(limits.shownSide, limits.shownSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        if (refusal) *refusal = reader.errorString();
        return {};
    }
    // A reader that ignores the scaled size (or a turned picture) still ends within the shown size.
    if (std::max(image.width(), image.height()) > limits.shownSide) {
        image = image.scaled(limits.shownSide, limits.shownSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

void ServerMediaLoader::fetch(const QString& url) {
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https")) {
        // Answered at once by the state itself; no fetch ends later.
        entries_.insert(url, Entry{State::failed, QPixmap(), 0, ++clock_});
        ++failures_;
        evict();
        return;
    }
    Entry entry;
    entry.lastUse = ++clock_;
    // Inserted before the request starts, so further `state` calls find the loading entry and
    // start no second download.
    entries_.insert(url, entry);
    QNetworkReply* reply = MediaFetch::start(network_, address, tls_, limits_.maxDownloadBytes, limits_.deadline);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        if (!MediaFetch::succeeded(reply)) {
            settle(url, QImage());
            return;
        }
        const QByteArray bytes = reply->readAll();
        const Limits limits = limits_;
        // The worker uses `this` only as the target of the queued call. It hands back a QImage,
        // because a QPixmap belongs to the GUI thread and is made in `settle`.
        decoders_.start([this, bytes, limits, url] {
            QString refusal;
            QImage image = decode(bytes, limits, &refusal);
            QMetaObject::invokeMethod(
                this,
                [this, url, image = std::move(image), refusal] {
                    if (image.isNull()) logLine(QStringLiteral("Picture not shown: ") + refusal);
                    settle(url, image);
                },
                Qt::QueuedConnection);
        });
    });
}

void ServerMediaLoader::settle(const QString& url, const QImage& image) {
    Entry& entry = entries_[url];
    // What the old entry added to the totals is taken off before it is replaced, so `cachedBytes_`
    // and `failures_` keep matching the table.
    if (entry.state == State::loaded) cachedBytes_ -= entry.bytes;
    if (entry.state == State::failed) --failures_;
    entry.lastUse = ++clock_;
    if (image.isNull()) {
        entry = Entry{State::failed, QPixmap(), 0, clock_};
        ++failures_;
    } else {
        QPixmap picture = QPixmap::fromImage(image);
        // A 1600 x 1066 picture at 32 bits counts as 6,822,400 bytes. Depths under 8 bits are
        // counted as 8.
        const qint64 bytes = qint64(picture.width()) * picture.height() * std::max(picture.depth(), 8) / 8;
        entry = Entry{State::loaded, std::move(picture), bytes, clock_};
        cachedBytes_ += bytes;
    }
    // `entry` must not be used after this call, which may erase it. Having the newest `lastUse`,
    // it is the last of its kind to go.
    evict();
    emit finished(url);
}

void ServerMediaLoader::evict() {
    // Least recently used first; pictures still loading stay.
    while (cachedBytes_ > limits_.cacheBytes || failures_ > limits_.rememberedFailures) {
        // One loop serves both limits: while the bytes are over, the oldest loaded picture goes,
        // after that the oldest failure. Each turn removes one entry and corrects its total.
        const bool pictures = cachedBytes_ > limits_.cacheBytes;
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->state != (pictures ? State::loaded : State::failed)) continue;
            if (oldest == entries_.end() || it->lastUse < oldest->lastUse) oldest = it;
        }
        if (oldest == entries_.end()) break;
        if (pictures) {
            cachedBytes_ -= oldest->bytes;
        } else {
            --failures_;
        }
        entries_.erase(oldest);
    }
}

}  // namespace brenvoly
