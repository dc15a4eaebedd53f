/*
 * Paints a flat button that shows a chat icon or a text glyph and answers hover, press and
 * keyboard focus with a tint or an outline. The setters for the look store what to draw and ask
 * for a repaint, and paintEvent works from that stored state alone. Of setIcon and setGlyph the
 * last call wins: paintEvent tests icon_ first, so setGlyph has to empty it.
 */
#include "brenvoly_ui/chat/chat_icon_button.h"

#include "brenvoly_ui/theme/app_theme.h"

#include <QPainter>
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

ChatIconButton::ChatIconButton(ChatIcon icon, QColor color, int iconSize, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), color_(color), disabledColor_(QColor::fromRgba(colors::border)),
      iconSize_(iconSize) {
    setLabel(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

ChatIconButton::ChatIconButton(const QString& glyph, QColor color, int glyphSize, const QString& tooltip,
                               QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), color_(color), disabledColor_(QColor::fromRgba(colors::border)),
      iconSize_(glyphSize) {
    setLabel(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void ChatIconButton::setIcon(ChatIcon icon) {
    icon_ = icon;
    glyph_.clear();
    update();
}

void ChatIconButton::setGlyph(const QString& glyph) {
    glyph_ = glyph;
    icon_.reset();
    update();
}

void ChatIconButton::setColor(QColor color) {
    color_ = color;
    update();
}

void ChatIconButton::setSurface(QColor fill, qreal radius, QColor glow) {
    fill_ = fill;
    radius_ = radius;
    glow_ = glow;
    update();
}

void ChatIconButton::setLabel(const QString& tooltip) {
    setToolTip(ui::plainToolTip(tooltip));
    setAccessibleName(tooltip);
}

void ChatIconButton::setMinimumTarget(int size) {
    target_ = size;
    updateGeometry();
}

QSize ChatIconButton::sizeHint() const {
    // Leaves at least 4 pixels free on either side of the icon: size 20 with the default target 44
    // gives 44, size 40 gives 48.
    const int side = std::max(target_, iconSize_ + 8);
    return {side, side};
}

void ChatIconButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChatIconButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ChatIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the antialiased focus outline below is not cut off at the widget's
    // edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (fill_.isValid()) {
        if (glow_.isValid()) {
            // Three strokes on the same outline, widest and faintest first: pens 6, 4 and 2 wide
            // at a quarter, a third and half of the glow's alpha, so the glow fades outwards.
            for (int i = 3; i >= 1; --i) {
                QColor g = glow_;
                g.setAlphaF(glow_.alphaF() / (i + 1));
                p.setPen(QPen(g, 2.0 * i));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(r.adjusted(2, 2, -2, -2), radius_, radius_);
            }
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), radius_, radius_);
    } else if ((hovered_ || isDown()) && isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors::orange, isDown() ? 0.18 : 0.08));
        p.drawRoundedRect(r, AppShape::controlRadius(), AppShape::controlRadius());
    }
    // The window carries this attribute once focus has moved by keyboard; focus gained in another
    // way draws no outline.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(withOpacity(colors::orange, 0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, AppShape::controlRadius(), AppShape::controlRadius());
    }
    const QColor c = isEnabled() ? color_ : disabledColor_;
    const QRectF iconRect(width() / 2.0 - iconSize_ / 2.0, height() / 2.0 - iconSize_ / 2.0, iconSize_, iconSize_);
    if (icon_) {
        paintChatIcon(p, *icon_, iconRect, c);
    } else {
        p.setFont(AppTheme::baseFont(iconSize_));
        p.setPen(c);
        p.drawText(rect(), Qt::AlignCenter, glyph_);
    }
}

}  // namespace brenvoly::ui
