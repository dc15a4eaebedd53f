#include "brenvoly_ui/timeline/scroll_to_bottom_button.h"

#include <QFontMetrics>
#include <QPainter>

#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

namespace {
constexpr int kButton = 44;
constexpr int kOverhang = 4;
constexpr int kArrow = 20;
constexpr int kBadgeMinWidth = 20;
constexpr int kBadgePadH = 6;
constexpr int kBadgePadV = 2;

QFont badgeFont() { return AppTheme::baseFont(10, QFont::Bold); }
}  // namespace

ScrollToBottomButton::ScrollToBottomButton(std::function<void()> onTap, int unreadCount, QWidget* parent)
    : QAbstractButton(parent), onTap_(std::move(onTap)), count_(unreadCount) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_) {
            onTap_();
        }
    });
    hover_.setDuration(AppTheme::hoverAnimationMs());
    hover_.setStartValue(0.0);
    hover_.setEndValue(1.0);
    connect(&hover_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    refresh();
}

QString ScrollToBottomButton::labelFor(int count) {
    if (count < 1) {
        return QStringLiteral("Zum Ende springen");
    }
    return QStringLiteral("Zum Ende springen, ") + QString::number(count) + QStringLiteral(" ungelesen");
}

QString ScrollToBottomButton::badgeTextFor(int count) {
    if (count < 1) {
        return {};
    }
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

void ScrollToBottomButton::setUnreadCount(int count) {
    count_ = count;
    refresh();
}

void ScrollToBottomButton::refresh() {
    const QString label = labelFor(count_);
    setToolTip(ui::plainToolTip(label));
    setAccessibleName(label);
    update();
}

QRect ScrollToBottomButton::buttonRect() const { return {0, kOverhang, kButton, kButton}; }

QRectF ScrollToBottomButton::badgeRect() const {
    const QString text = badgeTextFor(count_);
    if (text.isEmpty()) {
        return {};
    }
    const QFontMetrics fm(badgeFont());
    const qreal w = qMax<qreal>(kBadgeMinWidth, fm.horizontalAdvance(text) + 2 * kBadgePadH);
    const qreal h = fm.height() + 2 * kBadgePadV;
    const QRect b = buttonRect();
    // Right and top edges 4 px beyond the button's.
    return {b.right() + 1 + kOverhang - w, static_cast<qreal>(b.top() - kOverhang), w, h};
}

QSize ScrollToBottomButton::sizeHint() const { return {kButton + kOverhang, kButton + kOverhang}; }

bool ScrollToBottomButton::hitButton(const QPoint& pos) const { return buttonRect().contains(pos); }

void ScrollToBottomButton::enterEvent(QEnterEvent* event) {
    hover_.setDirection(QAbstractAnimation::Forward);
    hover_.start();
    QAbstractButton::enterEvent(event);
}

void ScrollToBottomButton::leaveEvent(QEvent* event) {
    hover_.setDirection(QAbstractAnimation::Backward);
    hover_.start();
    QAbstractButton::leaveEvent(event);
}

void ScrollToBottomButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = QRectF(buttonRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = AppShape::controlRadius();
    p.setPen(QPen(QColor::fromRgba(colors::darkBorder), 1));
    p.setBrush(AppTheme::current().raisedSurface());
    p.drawRoundedRect(b, r, r);
    const qreal highlight = (isDown() ? 0.16 : 0.0) + 0.08 * hover_.currentValue().toReal() + (hasFocus() ? 0.06 : 0.0);
    if (highlight > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors::orange, highlight));
        p.drawRoundedRect(b, r, r);
    }
    const QPixmap arrow = AppIcons::pixmap(AppIcon::ArrowDown, colors::orange, kArrow, devicePixelRatioF());
    p.drawPixmap(QPointF(b.center().x() - kArrow / 2.0, b.center().y() - kArrow / 2.0), arrow);

    const QRectF badge = badgeRect();
    if (badge.isEmpty()) {
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(colors::orange));
    p.drawRoundedRect(badge, AppShape::chipRadius(), AppShape::chipRadius());
    p.setFont(badgeFont());
    p.setPen(QColor::fromRgba(colors::black));
    p.drawText(badge, Qt::AlignCenter, badgeTextFor(count_));
}

}  // namespace brenvoly::ui
