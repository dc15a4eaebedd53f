/*
 * Draws the call tiles by hand and runs their press animation. The factories fill in icons,
 * labels, accent and size; afterwards the kind alone selects timing, scale, fill and painting.
 * Pressing and releasing call animateTo, the animation writes progress_, and each new value
 * requests a repaint in which pressScale and fillColor turn progress_ into size and colour. The
 * checked state and the look shown change through setActive, which the owner calls from its click
 * handler.
 */
#include "desktop/ui/call_control_button.h"

#include <QEasingCurve>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly {

using namespace ui;

namespace {

// Durations in milliseconds for a full travel of the press, 0 to 1 and 1 to 0; animateTo shortens
// them when the travel starts part-way.
struct PressTiming {
    int forwardMs;
    int backMs;
};

PressTiming timingOf(CallControlButton::Kind kind) {
    switch (kind) {
        case CallControlButton::Kind::toggle: return {110, 140};
        case CallControlButton::Kind::hangUp: return {130, 180};
        case CallControlButton::Kind::answer: return {110, 160};
        case CallControlButton::Kind::card: return {90, 120};
    }
    return {110, 140};
}

// Blends each channel, alpha included, on its own and rounds to the nearest integer: from 200 to
// 100 at t = 0.25 gives 175. With t between 0 and 1 the result stays between the two inputs.
QColor mix(QRgb from, QRgb to, qreal t) {
    const QColor a = QColor::fromRgba(from);
    const QColor b = QColor::fromRgba(to);
    auto lerp = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()), lerp(a.alpha(), b.alpha()));
}

}  // namespace

CallControlButton::CallControlButton(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    // This handler is the one place that writes progress_, so what is painted and the start of the
    // next animation agree on the same value.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        update();
    });
    // A natural end emits finished, while the stop() inside animateTo does not. The test on
    // progress_ makes sure that it was the inward part that ended; the outward part postponed by
    // onReleased then starts here.
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        if (releaseWaiting_ && progress_ >= 1.0) {
            releaseWaiting_ = false;
            animateTo(0);
        }
    });
    connect(this, &QAbstractButton::pressed, this, &CallControlButton::onPressed);
    connect(this, &QAbstractButton::released, this, &CallControlButton::onReleased);
}

CallControlButton* CallControlButton::toggle(Look active, Look inactive, QRgb accent, Checked checked, QWidget* parent) {
    auto* b = new CallControlButton(Kind::toggle, parent);
    b->activeIcon_ = active.icon;
    b->inactiveIcon_ = inactive.icon;
    b->activeLabel_ = std::move(active.label);
    b->inactiveLabel_ = std::move(inactive.label);
    b->activeMeaning_ = std::move(active.meaning);
    b->inactiveMeaning_ = std::move(inactive.meaning);
    b->accent_ = accent;
    b->checkedWhen_ = checked;
    b->setFixedSize(84, 84);
    // Checkability and both looks have to be in place before setActive: it skips setChecked on a
    // button that is not checkable, and it takes the accessible name from the labels.
    b->setCheckable(checked != Checked::never);
    b->setActive(true);
    return b;
}

CallControlButton* CallControlButton::hangUp(QWidget* parent) {
    auto* b = new CallControlButton(Kind::hangUp, parent);
    b->activeIcon_ = b->inactiveIcon_ = AppIcon::CallEnd;
    b->activeLabel_ = b->inactiveLabel_ = QStringLiteral("BEENDEN");
    b->accent_ = colors::callRed;
    b->setFixedSize(96, 100);
    // Screen readers get the full phrase instead of the painted label. It lasts, because setActive
    // renames toggles and no other kind.
    b->setAccessibleName(QStringLiteral("Anruf beenden"));
    return b;
}

// Both looks receive the same icon and label, so isActive has no visible effect on these kinds.
CallControlButton* CallControlButton::labelled(Kind kind, AppIcon icon, const QString& label, QRgb color,
                                                QWidget* parent) {
    auto* b = new CallControlButton(kind, parent);
    b->activeIcon_ = b->inactiveIcon_ = icon;
    b->activeLabel_ = b->inactiveLabel_ = label;
    b->accent_ = color;
    b->setFixedSize(96, 100);
    b->setAccessibleName(label);
    return b;
}

CallControlButton* CallControlButton::answer(AppIcon icon, const QString& label, QRgb color, QWidget* parent) {
    return labelled(Kind::answer, icon, label, color, parent);
}

CallControlButton* CallControlButton::card(AppIcon icon, const QString& label, QRgb color, QWidget* parent) {
    return labelled(Kind::card, icon, label, color, parent);
}

// active_ is stored first because label() reads it. For a control checked when inactive, such as
// the microphone, setActive(false) shows the inactive label and sets checked to true, so "STUMM"
// is heard as on.
void CallControlButton::setActive(bool active) {
    active_ = active;
    if (kind_ == Kind::toggle) {
        setAccessibleName(label());
        setAccessibleDescription(active ? activeMeaning_ : inactiveMeaning_);
    }
    if (isCheckable()) {
        setChecked(checkedWhen_ == Checked::whenActive ? active : !active);
    }
    update();
}

// Replaces the icon of both looks, so a toggle given distinct icons loses the difference until it
// is built anew.
void CallControlButton::setIcon(AppIcon icon) {
    activeIcon_ = inactiveIcon_ = icon;
    update();
}

QString CallControlButton::label() const {
    return active_ ? activeLabel_ : inactiveLabel_;
}

// QAbstractButton calls this during a click, before clicked is emitted, and would by default flip
// the checked state. The empty body leaves setActive in charge, so tile and checked state cannot
// drift apart.
void CallControlButton::nextCheckState() {
    // The screen decides the state (setActive) in its click handler; a click alone changes nothing.
}

qreal CallControlButton::pressedScale() const {
    switch (kind_) {
        case Kind::toggle: return 0.88;
        case Kind::hangUp:
        case Kind::answer: return 0.9;
        case Kind::card: return 1.0;
    }
    return 1.0;
}

// Interpolates from 1 down to the kind's smallest scale: a toggle at progress 0.5 gives 1 - 0.12 *
// 0.5 = 0.94. For a card the difference is 0, so it keeps its full size.
qreal CallControlButton::pressScale() const {
    return 1.0 - (1.0 - pressedScale()) * progress_;
}

QColor CallControlButton::fillColor() const {
    switch (kind_) {
        case Kind::toggle: return QColor::fromRgba(active_ ? colors::darkBorder : colors::surface);
        case Kind::hangUp: return mix(colors::callRed, colors::callRedPressed, progress_);
        case Kind::answer: return QColor::fromRgba(accent_);
        // QColor::darker takes a percentage in which 100 leaves the colour as it is. The factor
        // runs from 100 at rest to 120 when fully pressed, with 110 half-way.
        case Kind::card: return QColor::fromRgba(accent_).darker(100 + static_cast<int>(std::lround(20 * progress_)));
    }
    return QColor::fromRgba(accent_);
}

// Starts from wherever the tile is now, so reversing part-way does not jump. The time shrinks with
// the distance: a toggle pressed again at progress 0.4 has 0.6 to go and takes 110 * 0.6 = 66 ms.
// The lower limit of 1 keeps a tiny distance from rounding to a duration of 0.
void CallControlButton::animateTo(qreal target) {
    const PressTiming timing = timingOf(kind_);
    animation_.stop();
    if (progress_ == target) {
        return;
    }
    const qreal span = std::abs(target - progress_);
    animation_.setStartValue(progress_);
    animation_.setEndValue(target);
    animation_.setDuration(std::max(1, static_cast<int>(std::lround((target > progress_ ? timing.forwardMs : timing.backMs) * span))));
    animation_.start();
}

void CallControlButton::onPressed() {
    // Drops a release still waiting from the previous tap; otherwise the tile would spring back as
    // soon as this press finished, although it is still held.
    releaseWaiting_ = false;
    animateTo(1);
}

// If the inward part is still running, the return is only noted and the finished handler starts
// it. After a longer hold the animation has stopped, and the return starts at once.
void CallControlButton::onReleased() {
    if (animation_.state() == QAbstractAnimation::Running && animation_.endValue().toReal() >= 1.0) {
        releaseWaiting_ = true;  // the whole press shows first
        return;
    }
    animateTo(0);
}

void CallControlButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool small = kind_ == Kind::toggle;
    const qreal side = small ? 60 : 72;
    // Centred across the widget: a 60 px tile in 84 px and a 72 px tile in 96 px both leave 12 px
    // on each side. The larger tile starts at y = 4 and ends at 76, just above its label at 80.
    const QRectF tile((width() - side) / 2.0, small ? 0 : 4, side, side);
    // The press shrinks the tile and its label around the tile's centre.
    const qreal s = pressScale();
    if (s != 1.0) {
        // Moving the centre to the origin, scaling and moving back keeps the centre fixed. The
        // transform stays set for the rest of the painting, so label and focus ring shrink along
        // with the tile.
        p.translate(tile.center());
        p.scale(s, s);
        p.translate(-tile.center());
    }
    const QColor fill = fillColor();
    switch (kind_) {
        case Kind::toggle: {
            const QRgb color = active_ ? accent_ : colors::grey;
            p.setPen(QPen(QColor::fromRgba(active_ ? accent_ : colors::border), active_ ? 1.2 : 1.0));
            p.setBrush(fill);
            // The pen straddles the path, so an inset of 0.6 keeps the 1.2 px outline of the
            // active look within the tile.
            p.drawPath(AppShape::rounded(tile.adjusted(0.6, 0.6, -0.6, -0.6), AppShape::tileRadius()));
            p.drawPixmap(QPointF(tile.center().x() - 13, tile.center().y() - 13),
                         AppIcons::pixmap(active_ ? activeIcon_ : inactiveIcon_, color, 26, devicePixelRatioF()));
            p.setFont(TextStyle{color, 10, QFont::DemiBold}.font());
            p.setPen(QColor::fromRgba(active_ ? colors::orange : colors::grey));
            p.drawText(QRectF(0, 64, width(), 18), Qt::AlignHCenter | Qt::AlignTop, label());
            break;
        }
        case Kind::hangUp:
        case Kind::answer: {
            // A soft glow of the tile's colour.
            p.setPen(Qt::NoPen);
            // Painted from the widest layer, 6 px out, to the narrowest, 2 px out. The layers
            // overlap, so the glow is faint at its rim and builds up towards the tile.
            for (int i = 3; i >= 1; --i) {
                p.setBrush(withOpacity(fill.rgba(), 0.08));
                p.drawPath(AppShape::rounded(tile.adjusted(-2.0 * i, -2.0 * i, 2.0 * i, 2.0 * i), AppShape::tileRadius() + 2 * i));
            }
            p.setBrush(fill);
            p.drawPath(AppShape::rounded(tile, AppShape::tileRadius()));
            p.drawPixmap(QPointF(tile.center().x() - 16, tile.center().y() - 16),
                         AppIcons::pixmap(activeIcon_, colors::white, 32, devicePixelRatioF()));
            const QRgb labelColor = kind_ == Kind::hangUp ? colors::callRed : colors::orange;
            QFont f = TextStyle{labelColor, 12, QFont::Bold}.font();
            f.setLetterSpacing(QFont::AbsoluteSpacing, kind_ == Kind::hangUp ? 1.2 : 1.0);
            p.setFont(f);
            p.setPen(QColor::fromRgba(labelColor));
            p.drawText(QRectF(0, 80, width(), 20), Qt::AlignHCenter | Qt::AlignTop, label());
            break;
        }
        case Kind::card: {
            // The card sits 2 px higher than the common tile and its shadow 3 px below the card,
            // so the shadow shows along the lower edge.
            const QRectF cardTile = tile.translated(0, -2);
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(colors::black, 0.35));
            p.drawPath(AppShape::controlBorder(cardTile.translated(0, 3)));
            p.setBrush(fill);
            p.drawPath(AppShape::controlBorder(cardTile));
            p.drawPixmap(QPointF(cardTile.center().x() - 16, cardTile.center().y() - 16),
                         AppIcons::pixmap(activeIcon_, colors::white, 32, devicePixelRatioF()));
            p.setFont(AppTheme::labelMedium().font());
            p.setPen(QColor::fromRgba(colors::grey));
            p.drawText(QRectF(0, 80, width(), 20), Qt::AlignHCenter | Qt::AlignTop, label());
            break;
        }
    }
    // The ring lies 3 px outside the tile with its radius enlarged by the same 3, which keeps its
    // corners parallel to the tile's.
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgba(colors::orange), 1.5));
        p.drawPath(AppShape::rounded(tile.adjusted(-3, -3, 3, 3), AppShape::tileRadius() + 3));
    }
}

}  // namespace brenvoly
