/*
 * Draws an arc whose start angle comes from an endless animation: each new value asks for a
 * repaint, and the animation runs only between the show and hide events.
 */
#include "brenvoly_ui/common/progress_ring.h"

#include <QPainter>

namespace brenvoly::ui {

ProgressRing::ProgressRing(QRgb color, int size, QWidget* parent) : QWidget(parent), color_(color), size_(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Lädt"));
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(1000);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    spin_.start();
}

void ProgressRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    spin_.stop();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = size_ >= 24 ? 3 : 2;
    // Half of the stroke lies outside the arc's path, so the path moves in by that half plus one
    // pixel: 2.5 for a stroke of 3.
    const QRectF ring = QRectF(rect()).adjusted(stroke / 2 + 1, stroke / 2 + 1, -stroke / 2 - 1, -stroke / 2 - 1);
    p.setPen(QPen(QColor::fromRgba(color_), stroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus makes the ring
    // turn clockwise, 90 degrees giving -1440.
    const int start = -qRound(spin_.currentValue().toReal() * 16);
    p.drawArc(ring, start, 270 * 16);
}

}  // namespace brenvoly::ui
