/*
 * Puts a dot widget over an avatar tile as its sibling and shows it while the person is online.
 * The geometry is worked out once in the constructor from the tile's fixed size; after that
 * setOnline() changes only the dot's visibility and the description for screen readers.
 */
#include "brenvoly_ui/common/avatar_tile_with_status.h"

#include <QPainter>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

namespace {
constexpr int kOverhang = 2;
constexpr qreal kRing = 2;

// The dot lies above the tile, so it is a child of its own, raised over the tile.
class StatusDot : public QWidget {
public:
    StatusDot(QColor ring, QWidget* parent) : QWidget(parent), ring_(ring) {
        // Clicks on the dot go to what lies beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The ring is a full disc, and the smaller green disc painted over it leaves kRing pixels
        // of it visible.
        p.setBrush(ring_);
        const QRectF r = QRectF(rect());
        p.drawEllipse(r);
        p.setBrush(QColor::fromRgba(colors::green));
        p.drawEllipse(r.adjusted(kRing, kRing, -kRing, -kRing));
    }

private:
    QColor ring_;
};
}  // namespace

AvatarTileWithStatus::AvatarTileWithStatus(AvatarTile::Options tile, bool isOnline, QColor ringColor, QWidget* parent)
    : QWidget(parent), tile_(new AvatarTile(std::move(tile), this)), online_(isOnline), ringColor_(ringColor) {
    tile_->move(0, 0);
    // sizeHint() and dotRect() both read tile_, so the tile has to exist before either is called.
    setFixedSize(sizeHint());
    dot_ = new StatusDot(ringColor_, this);
    const QRectF d = dotRect();
    // Rounded outwards to whole pixels: for a 40 px tile the dot of 10.4 at 31.6 becomes 11 px at
    // 31, ending at the widget's edge of 42.
    dot_->setGeometry(qFloor(d.x()), qFloor(d.y()), qCeil(d.width()), qCeil(d.height()));
    dot_->raise();
    dot_->setVisible(online_);
    setAccessibleDescription(online_ ? QStringLiteral("online") : QString());
}

void AvatarTileWithStatus::setOnline(bool online) {
    online_ = online;
    setAccessibleDescription(online_ ? QStringLiteral("online") : QString());
    dot_->setVisible(online_);
}

// A size of 24 gives 6.24, raised to 9; 40 gives 10.4; 60 gives 15.6, cut to 14.
qreal AvatarTileWithStatus::dotDiameterFor(qreal size) { return qBound(9.0, size * 0.26, 14.0); }

QRectF AvatarTileWithStatus::dotRect() const {
    const qreal s = tile_->options().size;
    const qreal d = dotDiameterFor(s);
    return QRectF(s + kOverhang - d, s + kOverhang - d, d, d);
}

QSize AvatarTileWithStatus::sizeHint() const {
    return tile_->sizeHint() + QSize(kOverhang, kOverhang);
}

}  // namespace brenvoly::ui
