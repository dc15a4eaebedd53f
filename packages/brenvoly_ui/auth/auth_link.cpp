/*
 * Draws and runs a text link whose stored callback decides its state: with one it is enabled,
 * without one it is disabled and changes colour. A click from mouse or keyboard ends in the
 * clicked signal, which calls whatever callback is stored at that moment.
 */
#include "brenvoly_ui/auth/auth_link.h"

#include <QKeyEvent>
#include <QPainter>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

namespace {
constexpr int kPadH = 2;
constexpr int kPadV = 4;
constexpr qreal kPressRadius = 4;
}  // namespace

AuthLink::AuthLink(const QString& label, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setFont(AppTheme::baseFont(13));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Connected once and read at click time, so setOnTap() can swap the action without
    // reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_) {
            onTap_();
        }
    });
    setOnTap(std::move(onTap));
}

void AuthLink::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    setEnabled(static_cast<bool>(onTap_));
    update();
}

QColor AuthLink::textColor() const { return QColor::fromRgba(onTap_ ? colors::orange : colors::grey); }

QSize AuthLink::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 2 * kPadH, fm.height() + 2 * kPadV};
}

void AuthLink::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors::orange, isDown() ? 0.16 : 0.08));
        p.drawRoundedRect(QRectF(rect()), kPressRadius, kPressRadius);
    }
    const QRect textRect = rect().adjusted(kPadH, kPadV, -kPadH, -kPadV);
    p.setFont(font());
    p.setPen(textColor());
    p.drawText(textRect, Qt::AlignCenter, text());
    // The underline in orange at half opacity, under the text's baseline.
    const QFontMetrics fm(font());
    // In a link narrower than its text the underline stops at the text rectangle.
    const int textWidth = qMin(fm.horizontalAdvance(text()), textRect.width());
    const int x = textRect.x() + (textRect.width() - textWidth) / 2;
    // Centred text has its baseline at half of height + ascent - descent: with 20, 12 and 4 that
    // is 14 px below the top. The font's underline offset is added to it.
    const int y = textRect.y() + (textRect.height() + fm.ascent() - fm.descent()) / 2 + fm.underlinePos();
    p.setPen(QPen(withOpacity(colors::orange, 0.5), 1));
    // The half pixel centres the 1 px pen on one pixel row; on a whole coordinate antialiasing
    // would spread it over two.
    p.drawLine(QPointF(x, y + 0.5), QPointF(x + textWidth, y + 0.5));
}

void AuthLink::keyPressEvent(QKeyEvent* event) {
    if (pressOnEnter(this, event)) return;
    QAbstractButton::keyPressEvent(event);
}

}  // namespace brenvoly::ui
