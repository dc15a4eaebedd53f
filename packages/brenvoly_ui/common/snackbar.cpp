#include "brenvoly_ui/common/snackbar.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace brenvoly::ui {

namespace {
constexpr int kPadH = 16;
constexpr int kPadV = 14;

QFont snackFont() { return AppTheme::bodyMedium().font(); }
}  // namespace

Snackbar* Snackbar::current(QWidget* anchor) {
    if (!anchor) {
        return nullptr;
    }
    for (QObject* child : anchor->window()->children()) {
        if (auto* bar = qobject_cast<Snackbar*>(child); bar && !bar->property("brenvolyGone").toBool()) {
            return bar;
        }
    }
    return nullptr;
}

Snackbar* Snackbar::show(QWidget* anchor, const QString& text, std::chrono::milliseconds duration, QRgb textColor) {
    if (!anchor) {
        return nullptr;
    }
    if (Snackbar* old = current(anchor)) {
        old->setProperty("brenvolyGone", true);
        old->hide();
        emit old->dismissed();
        old->deleteLater();
    }
    auto* bar = new Snackbar(anchor->window(), text, duration, textColor);
    bar->place();
    bar->QWidget::show();
    bar->raise();
    QAccessibleEvent alert(bar, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    return bar;
}

Snackbar::Snackbar(QWidget* window, const QString& text, std::chrono::milliseconds duration, QRgb textColor)
    : QWidget(window), text_(text), duration_(duration), textColor_(textColor) {
    setAccessibleName(text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    window->installEventFilter(this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        setProperty("brenvolyGone", true);
        hide();
        emit dismissed();
        deleteLater();
    });
    timer_.start(duration_);
}

QSize Snackbar::sizeHint() const {
    const QFontMetrics fm(snackFont());
    const int maxW = parentWidget() ? qMin(AppTheme::dialogMaxWidth(), parentWidget()->width() - 2 * AppTheme::overlayMargin())
                                    : AppTheme::dialogMaxWidth();
    const int textW = qMax(40, maxW - 2 * kPadH);
    const QRect r = fm.boundingRect(QRect(0, 0, textW, 10000), Qt::TextWordWrap, text_);
    return {qMin(maxW, r.width() + 2 * kPadH + 2), r.height() + 2 * kPadV};
}

void Snackbar::place() {
    QWidget* w = parentWidget();
    const QSize s = sizeHint();
    setGeometry((w->width() - s.width()) / 2, w->height() - s.height() - AppTheme::overlayMargin(), s.width(),
                s.height());
}

bool Snackbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

QRect Snackbar::textRect() const { return rect().adjusted(kPadH, kPadV, -kPadH, -kPadV); }

void Snackbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor::fromRgba(colors::border), 1));
    p.setBrush(QColor::fromRgba(colors::surface));
    p.drawRoundedRect(r, AppShape::surfaceRadius(), AppShape::surfaceRadius());
    p.setFont(snackFont());
    p.setPen(QColor::fromRgba(textColor_));
    p.drawText(textRect(), Qt::TextWordWrap | Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace brenvoly::ui
