/*
 * Decides what the tile shows, fetches its picture and paints it. The constructor fixes the size
 * and then either takes in a child, leaves an icon to be painted, or starts loadImage() for the
 * address. content() makes the choice anew on each paint, so the initial stands in until a picture
 * has been stored. The default loader is shared by the tiles and read only in the constructor:
 * setting it later does not reach tiles that already exist.
 */
#include "brenvoly_ui/common/avatar_tile.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/util/async.h"
#include "shared/util/bounded_text.h"

namespace brenvoly::ui {

namespace {
// Created on first use and empty until setDefaultImageLoader() fills it; while it is empty, a tile
// without its own loader starts no load and keeps its initial.
ImageLoader& defaultLoader() {
    static ImageLoader loader;
    return loader;
}
}  // namespace

void AvatarTile::setDefaultImageLoader(ImageLoader loader) { defaultLoader() = std::move(loader); }

QString AvatarTile::initialFor(const QString& name) {
    // Only the start of a name from the server is read (one cluster may be huge).
    const QString trimmed = boundedText(name, kShownLineMaxUnits).trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("?");
    }
    // Cutting by cluster keeps a letter together with its combining accents, where left(1) could
    // split them. Upper case may be longer than the cluster: "ß" becomes "SS".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    return trimmed.left(end > 0 ? end : 1).toUpper();
}

AvatarTile::AvatarTile(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    const int s = qCeil(options_.size);
    setFixedSize(s, s);
    if (!options_.child && !options_.icon) {
        // A picture of the person: read out with the name whose initial it shows (only its
        // start: a name from the server can be of any length).
        const QString name = cutToClusters(options_.name.trimmed(), kShownLineMaxUnits);
        setAccessibleName(name.isEmpty() ? initial() : name);
        markDecorative(this);
    }
    if (options_.child) {
        options_.child->setParent(this);
        placeChild();
    } else if (!options_.icon && !options_.imageUrl.isEmpty()) {
        // The loader and the address go into the coroutine by value, so its frame keeps them alive
        // however long the load takes.
        ImageLoader loader = options_.imageLoader ? options_.imageLoader : defaultLoader();
        if (loader) {
            startDetached(loadImage(std::move(loader), options_.imageUrl), QStringLiteral("loading avatar"));
        }
    }
}

QCoro::Task<void> AvatarTile::loadImage(ImageLoader loader, QString url) {
    // The tile can be deleted while the load is suspended, so members are touched only after this
    // pointer has been checked again.
    QPointer<AvatarTile> self(this);
    QImage image;
    try {
        image = co_await loader(url);
    } catch (...) {
        image = QImage();
    }
    if (!self) {
        co_return;
    }
    // Stored before the signal, so a slot that asks content() already gets the new state.
    image_ = image;
    update();
    emit imageLoaded(!image.isNull());
}

AvatarTile::Content AvatarTile::content() const {
    if (options_.child) {
        return Content::Child;
    }
    if (options_.icon) {
        return Content::Icon;
    }
    if (!options_.imageUrl.isEmpty() && !image_.isNull()) {
        return Content::Image;
    }
    return Content::Initial;
}

QColor AvatarTile::letterColor() const {
    return options_.foreground ? *options_.foreground : QColor::fromRgba(colors::orange);
}

QSize AvatarTile::sizeHint() const {
    const int s = qCeil(options_.size);
    return {s, s};
}

void AvatarTile::resizeEvent(QResizeEvent*) { placeChild(); }

void AvatarTile::placeChild() {
    if (!options_.child) {
        return;
    }
    // A child without a size hint reports an invalid size and then fills the tile. Otherwise it is
    // centred: a 24 px child in a 40 px tile lies at (8, 8).
    QSize hint = options_.child->sizeHint().boundedTo(size());
    if (!hint.isValid()) {
        hint = size();
    }
    options_.child->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
    QPainterPath clip = AppShape::rounded(QRectF(rect()), cornerRadiusFor(options_.size));
    // A mask is in the child's own coordinates, so the tile's outline is shifted back by the
    // child's position, which must be set by then. The clip in paintEvent() does not reach child
    // widgets.
    clip.translate(-options_.child->pos());
    options_.child->setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

void AvatarTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal s = options_.size;
    const QRectF square(0, 0, s, s);
    const QPainterPath shape = AppShape::rounded(square, cornerRadiusFor(s));
    // Filled ahead of the switch, so the colour also lies behind a child and the transparent parts
    // of a picture.
    if (options_.background) {
        p.fillPath(shape, *options_.background);
    }
    p.setClipPath(shape);
    switch (content()) {
    case Content::Child:
        return;
    case Content::Icon: {
        const int iconSize = qRound(s * 0.5);
        const QPixmap pm = AppIcons::pixmap(*options_.icon, letterColor().rgba(), iconSize, devicePixelRatioF());
        p.drawPixmap(QPointF((s - iconSize) / 2, (s - iconSize) / 2), pm);
        return;
    }
    case Content::Image: {
        // Cover the square: scale to fill, cut what sticks out.
        const QSizeF scaled = QSizeF(image_.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 × 100 picture in a 40 px tile scales to 80 × 40 and starts at x = -20; the clip
        // cuts 20 px from each side.
        const QRectF target((s - scaled.width()) / 2, (s - scaled.height()) / 2, scaled.width(), scaled.height());
        p.drawImage(target, image_);
        return;
    }
    case Content::Initial:
        p.setFont(AppTheme::baseFont(s * 0.42, QFont::Bold));
        p.setPen(letterColor());
        p.drawText(square, Qt::AlignCenter, initial());
        return;
    }
}

}  // namespace brenvoly::ui
