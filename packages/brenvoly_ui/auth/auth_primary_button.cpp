/*
 * Paints and runs a push button from two pieces of state, the loading flag and the stored
 * callback. The setters change one of them and call refresh(), which derives the enabled state,
 * spoken name, animation and glow from both and asks for a repaint. While the ring turns, each
 * animation step causes another paint, and paintEvent() reads the angle from the animation.
 */
#include "brenvoly_ui/auth/auth_primary_button.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPainter>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

namespace {
constexpr int kMinHeight = 48;
constexpr int kPadV = 16;
constexpr int kRing = 20;
}  // namespace

AuthPrimaryButton::AuthPrimaryButton(const QString& label, const QString& loadingLabel, bool loading,
                                     std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent), label_(label), loadingLabel_(loadingLabel), loading_(loading),
      onPressed_(std::move(onPressed)) {
    setText(label_);
    setFont(AppTheme::baseFont(16, QFont::Bold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Both members are read at click time, so the setters need no new connection.
        if (!loading_ && onPressed_) {
            onPressed_();
        }
    });
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(1000);
    // A loop count of -1 repeats the one-second turn until stop().
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    refresh();
}

void AuthPrimaryButton::setLoading(bool loading) {
    loading_ = loading;
    refresh();
}

void AuthPrimaryButton::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    refresh();
}

QString AuthPrimaryButton::spokenLabel(const QString& label) {
    QString spoken = label;
    // Removes the first "> " wherever it stands: "> Weiter" becomes "Weiter". A label without one
    // is returned as it is.
    const qsizetype i = spoken.indexOf(QStringLiteral("> "));
    if (i >= 0) {
        spoken.remove(i, 2);
    }
    return spoken;
}

bool AuthPrimaryButton::hasGlow() const { return graphicsEffect() != nullptr; }

void AuthPrimaryButton::refresh() {
    setEnabled(!loading_ && onPressed_);
    setAccessibleName(loading_ ? loadingLabel_ : spokenLabel(label_));
    if (loading_) {
        // Starting an animation that already runs does nothing, so a repeated refresh() does not
        // make the ring jump.
        spin_.start();
    } else {
        spin_.stop();
    }
    const bool glow = !loading_ && onPressed_;
    if (glow && !graphicsEffect()) {
        auto* effect = new QGraphicsDropShadowEffect(this);
        effect->setColor(withOpacity(colors::orange, 0.35));
        effect->setOffset(0, 2);
        effect->setBlurRadius(16);
        setGraphicsEffect(effect);
    } else if (!glow && graphicsEffect()) {
        // Replacing the effect with null deletes it, which is why the next glow builds a new one.
        setGraphicsEffect(nullptr);
    }
    update();
}

QSize AuthPrimaryButton::sizeHint() const {
    const QFontMetrics fm(font());
    // A label 100 px wide in a 20 px high font gives 148 x 52; a 14 px high font would need 46 and
    // gets the minimum of 48.
    return {fm.horizontalAdvance(label_) + 48, qMax(kMinHeight, fm.height() + 2 * kPadV)};
}

// The minimum width does not depend on the label, so a narrow layout may shrink the button below
// its text.
QSize AuthPrimaryButton::minimumSizeHint() const { return {kMinHeight, sizeHint().height()}; }

void AuthPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QColor fill = QColor::fromRgba(colors::orange);
    QColor content = QColor::fromRgba(colors::black);
    // A loading button is disabled too, so its ring turns on the faint fill.
    if (!isEnabled()) {
        // The usual disabled look: a faint fill and dimmed content.
        fill = withOpacity(colors::orange, 0.12);
        content = withOpacity(colors::grey, 0.8);
    } else if (isDown()) {
        fill = fill.darker(115);
    } else if (underMouse()) {
        fill = fill.lighter(110);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, AppShape::surfaceRadius(), AppShape::surfaceRadius());
    if (hasFocus() && isEnabled()) {
        p.setPen(QPen(QColor::fromRgba(colors::black), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(3, 3, -3, -3), AppShape::surfaceRadius() - 3, AppShape::surfaceRadius() - 3);
    }
    if (loading_) {
        // The 18 px box leaves 1 px on each side for half of the 2 px pen, so the stroke's outer
        // edge measures 20 px.
        const QRectF ring(r.center().x() - kRing / 2.0 + 1, r.center().y() - kRing / 2.0 + 1, kRing - 2, kRing - 2);
        p.setPen(QPen(QColor::fromRgba(colors::black), 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // drawArc() counts in sixteenths of a degree, and negative angles run clockwise: 90
        // degrees become -1440. The span of 270 degrees leaves a quarter of the ring open.
        const int start = -qRound(spin_.currentValue().toReal() * 16);
        p.drawArc(ring, start, 270 * 16);
        return;
    }
    p.setPen(content);
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, label_);
}

void AuthPrimaryButton::keyPressEvent(QKeyEvent* event) {
    if (pressOnEnter(this, event)) return;
    QAbstractButton::keyPressEvent(event);
}

}  // namespace brenvoly::ui
