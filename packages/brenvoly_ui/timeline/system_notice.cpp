#include "brenvoly_ui/timeline/system_notice.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

namespace {
constexpr int kInsetH = 24;
constexpr int kInsetV = 8;
constexpr int kPadH = 10;
constexpr int kPadV = 6;
constexpr int kIcon = 12;
constexpr int kGap = 6;

QFont textFont() { return AppTheme::baseFont(11); }

// Wraps at word boundaries, and inside a word only when the word alone is too long.
QTextOption textOption() {
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The wrapped text's natural width and height within `maxWidth`.
QSize measure(const QString& text, int maxWidth) {
    QTextLayout layout(text, textFont());
    layout.setTextOption(textOption());
    layout.beginLayout();
    qreal height = 0;
    qreal width = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = qMax(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return {qCeil(width), qCeil(height)};
}

// The chip's size for a row width: it shrinks to fit, the text wraps inside it.
QSize chipSize(int rowWidth, const QString& text) {
    const int maxChip = qMax(kIcon + kGap + 2 * kPadH + 8, rowWidth - 2 * kInsetH);
    const int maxText = maxChip - 2 * kPadH - kIcon - kGap;
    const QSize t = measure(text, maxText);
    return {qMin(maxText, t.width()) + kIcon + kGap + 2 * kPadH, qMax(t.height(), kIcon) + 2 * kPadV};
}
}  // namespace

SystemNotice::SystemNotice(const QString& text, const QString& kind, QWidget* parent)
    : QWidget(parent), text_(text), kind_(kind) {
    setAccessibleName(text_);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

SystemNotice::Style SystemNotice::styleFor(const QString& kind) {
    if (kind == QStringLiteral("device_added")) {
        return {colors::orange, AppIcon::Devices, 0.5};
    }
    if (kind == QStringLiteral("knock")) {
        return {colors::grey, AppIcon::Hand, 0.2};
    }
    return {colors::grey, AppIcon::Info, 0.2};
}

int SystemNotice::heightFor(int width, const QString& text) { return chipSize(width, text).height() + 2 * kInsetV; }

void SystemNotice::paint(QPainter& p, const QRect& row, const QString& text, const QString& kind) {
    const Style style = styleFor(kind);
    const QSize size = chipSize(row.width(), text);
    const QRectF chip(row.x() + (row.width() - size.width()) / 2.0, row.y() + kInsetV, size.width(), size.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withOpacity(style.color, style.borderOpacity), 0.5));
    p.setBrush(withOpacity(colors::surface, 0.6));
    p.drawRoundedRect(chip.adjusted(0.25, 0.25, -0.25, -0.25), AppShape::chipRadius(), AppShape::chipRadius());
    const QRectF content = chip.adjusted(kPadH, kPadV, -kPadH, -kPadV);
    const QPixmap icon = AppIcons::pixmap(style.icon, style.color, kIcon, p.device() ? p.device()->devicePixelRatioF() : 1.0);
    p.drawPixmap(QPointF(content.x(), content.center().y() - kIcon / 2.0), icon);
    p.setFont(textFont());
    p.setPen(QColor::fromRgba(style.color));
    const QRectF textArea = content.adjusted(kIcon + kGap, 0, 0, 0);
    const QSize t = measure(text, qFloor(textArea.width()));
    p.drawText(QRectF(textArea.x(), textArea.center().y() - t.height() / 2.0, textArea.width(), t.height()), text,
               textOption());
    p.restore();
}

QSize SystemNotice::sizeHint() const {
    const int w = 480;
    return {chipSize(w, text_).width() + 2 * kInsetH, heightFor(w, text_)};
}

void SystemNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), text_, kind_);
}

}  // namespace brenvoly::ui
