#include "brenvoly_ui/timeline/unread_divider.h"

#include <QFontMetrics>
#include <QPainter>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

namespace {
constexpr int kInsetH = 12;
constexpr int kInsetV = 10;
constexpr int kLineGap = 8;
constexpr int kPadH = 10;
constexpr int kPadV = 3;

QFont labelFont() { return AppTheme::baseFont(10, QFont::Bold); }
}  // namespace

UnreadDivider::UnreadDivider(int count, QWidget* parent) : QWidget(parent), label_(labelFor(count)) {
    setAccessibleName(label_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString UnreadDivider::labelFor(int count) {
    if (count < 1) {
        return QStringLiteral("Ungelesene Nachrichten");
    }
    if (count == 1) {
        return QStringLiteral("1 ungelesene Nachricht");
    }
    return QString::number(count) + QStringLiteral(" ungelesene Nachrichten");
}

int UnreadDivider::heightFor() { return QFontMetrics(labelFont()).height() + 2 * kPadV + 2 * kInsetV; }

void UnreadDivider::paint(QPainter& p, const QRect& row, const QString& label) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = labelFont();
    const QFontMetrics fm(font);
    const QRect inner = row.adjusted(kInsetH, kInsetV, -kInsetH, -kInsetV);
    const int w = fm.horizontalAdvance(label) + 2 * kPadH;
    const int h = fm.height() + 2 * kPadV;
    const QRectF chip(inner.x() + (inner.width() - w) / 2.0, inner.y() + (inner.height() - h) / 2.0, w, h);
    // The lines fill the halves left and right of the chip, 8 px away from it.
    const qreal y = chip.center().y();
    p.setPen(QPen(withOpacity(colors::orange, 0.25), 1));
    p.drawLine(QPointF(inner.x(), y), QPointF(chip.left() - kLineGap, y));
    p.drawLine(QPointF(chip.right() + kLineGap, y), QPointF(inner.right() + 1, y));
    p.setPen(QPen(withOpacity(colors::orange, 0.35), 1));
    p.setBrush(withOpacity(colors::orange, 0.12));
    p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), AppShape::chipRadius(), AppShape::chipRadius());
    p.setFont(font);
    p.setPen(QColor::fromRgba(colors::orange));
    p.drawText(chip, Qt::AlignCenter, label);
    p.restore();
}

QSize UnreadDivider::sizeHint() const {
    return {QFontMetrics(labelFont()).horizontalAdvance(label_) + 2 * kPadH + 2 * kInsetH + 2 * kLineGap, heightFor()};
}

void UnreadDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), label_);
}

}  // namespace brenvoly::ui
