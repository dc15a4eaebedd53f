#include "desktop/ui/incoming_call_overlay.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "brenvoly_ui/common/gaussian_blur.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/ui/call_control_button.h"
#include "shared/util/async.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

using namespace ui;

namespace {

QString userNameOf(const QString& from) {
    const int at = from.indexOf(QLatin1Char('@'));
    return at < 0 ? from : from.left(at);
}

}  // namespace

IncomingCallOverlay::IncomingCallOverlay(WebRtcService& service, std::function<void(const QVariantMap&)> openCallRoute,
                                         QWidget* parent)
    : QWidget(parent), service_(&service), openCallRoute_(std::move(openCallRoute)) {
    setAttribute(Qt::WA_NoSystemBackground);
    decline_ = CallControlButton::card(AppIcon::CallEnd, QStringLiteral("Ablehnen"), colors::red, this);
    accept_ = CallControlButton::card(AppIcon::Phone, QStringLiteral("Annehmen"), colors::green, this);
    setAccessibleName(QStringLiteral("Eingehender Anruf"));
    ui::markDialog(this);  // read out as a dialog: Tab stays on its buttons until it closes
    connect(decline_, &QAbstractButton::clicked, this, &IncomingCallOverlay::decline);
    connect(accept_, &QAbstractButton::clicked, this, &IncomingCallOverlay::accept);
    pulseAnimation_ = new QVariantAnimation(this);
    pulseAnimation_->setStartValue(0.0);
    pulseAnimation_->setEndValue(1.0);
    pulseAnimation_->setDuration(1600);
    pulseAnimation_->setLoopCount(-1);
    connect(pulseAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        pulse_ = v.toReal();
        update();
    });
    connect(&service, &WebRtcService::onIncomingCall, this, &IncomingCallOverlay::showCall);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // A call that already rings when the overlay is made shows at once.
    showCall(service.incomingCall());
}

void IncomingCallOverlay::showCall(const std::optional<IncomingCall>& call) {
    call_ = call;
    // The caller's reason is painted on every frame of the pulse: only its start is kept.
    if (call_) call_->reason = boundedText(call_->reason, kShownLineMaxUnits);
    if (!call) {
        pulseAnimation_->stop();
        const bool wasShown = isVisible();
        hide();
        if (wasShown) focusReturn_.restore(this);
        backdrop_ = QImage();
        return;
    }
    static_cast<CallControlButton*>(accept_)->setIcon(call->isVideo ? AppIcon::Videocam : AppIcon::Phone);
    if (parentWidget()) setGeometry(parentWidget()->rect());
    const bool appearing = !isVisible();
    if (appearing) {
        captureBackdrop();
        focusReturn_.remember(this);
    }
    if (pulseAnimation_->state() != QAbstractAnimation::Running) pulseAnimation_->start();
    QWidget::show();
    raise();
    layoutButtons();
    // The keyboard lands on "Annehmen"; the focus goes back where it was once the card closes.
    if (appearing) accept_->setFocus(Qt::PopupFocusReason);
    update();
}

void IncomingCallOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && call_) {
        decline();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool IncomingCallOverlay::focusNextPrevChild(bool next) {
    if (!isVisible()) return QWidget::focusNextPrevChild(next);
    QWidget* other = accept_->hasFocus() ? decline_ : accept_;
    Q_UNUSED(next);  // two buttons: either way leads to the other one
    other->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void IncomingCallOverlay::accept() {
    if (!call_ || !service_) return;
    const IncomingCall call = *call_;
    startDetached(service_->acceptCall(call.callId), QStringLiteral("accepting call"));
    if (openCallRoute_) {
        openCallRoute_(QVariantMap{{QStringLiteral("peerJid"), call.from},
                                   {QStringLiteral("isIncoming"), true},
                                   {QStringLiteral("isVideo"), call.isVideo},
                                   {QStringLiteral("callId"), call.callId}});
    }
}

void IncomingCallOverlay::decline() {
    if (!call_ || !service_) return;
    startDetached(service_->declineCall(call_->callId), QStringLiteral("declining call"));
}

void IncomingCallOverlay::captureBackdrop() {
    QWidget* parent = parentWidget();
    if (!parent || parent->width() <= 0 || parent->height() <= 0) {
        backdrop_ = QImage();
        return;
    }
    // What lies behind the card: the parent's background and its other children, in their
    // stacking order (the card itself is left out).
    const qreal dpr = parent->devicePixelRatioF();
    QImage shot(parent->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(dpr);
    shot.fill(QColor::fromRgba(colors::page));
    {
        QPainter p(&shot);
        parent->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        for (QObject* child : parent->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w == this || w->isHidden() || w->isWindow()) continue;
            w->render(&p, w->pos(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
    }
    backdrop_ = gaussianBlurred(shot, kBlurSigma * dpr);
    backdrop_.setDevicePixelRatio(dpr);
}

bool IncomingCallOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        if (isVisible()) captureBackdrop();
    } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) {
        raise();  // stays above pages added later
    }
    return QWidget::eventFilter(watched, event);
}

void IncomingCallOverlay::resizeEvent(QResizeEvent*) {
    layoutButtons();
}

void IncomingCallOverlay::layoutButtons() {
    const int y = height() - 64 - accept_->height();
    const int gap = 96 - 24;  // the tiles are 72 wide inside 96-wide buttons
    const int total = decline_->width() + gap + accept_->width();
    const int x = (width() - total) / 2;
    decline_->move(x, y);
    accept_->move(x + decline_->width() + gap, y);
}

void IncomingCallOverlay::paintEvent(QPaintEvent*) {
    if (!call_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The content behind, blurred (Gaussian, sigma 8) and tinted with the page colour at 85 %.
    if (!backdrop_.isNull()) p.drawImage(QRectF(rect()), backdrop_);
    p.fillRect(rect(), withOpacity(colors::page, kTintOpacity));
    const QString name = boundedText(userNameOf(call_->from), kShownLineMaxUnits);
    // The column: space (3), avatar block, name, kind, reason, space (3), buttons, 64.
    const qreal buttonsTop = height() - 64 - accept_->height();
    qreal content = 190 + 12 + 36 + 22;
    if (!call_->reason.isEmpty()) content += 16 + 48;
    const qreal top = std::max<qreal>(0, (buttonsTop - content) / 2);
    const QPointF c(width() / 2.0, top + 95);
    // Pulse ring: from 130 to 190, fading out.
    const qreal side = 130 + 60 * pulse_;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(colors::orange, 0.45 * (1 - pulse_)), 2));
    p.drawPath(AppShape::rounded(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), 20));
    const QRectF tile(c.x() - 60, c.y() - 60, 120, 120);
    p.setPen(QPen(QColor::fromRgba(colors::orange), 2));
    p.setBrush(withOpacity(colors::orange, 0.15));
    p.drawPath(AppShape::rounded(tile, 20));
    p.setFont(TextStyle{colors::orange, 48, QFont::Bold}.font());
    p.drawText(tile, Qt::AlignCenter, name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
    qreal y = top + 190 + 12;
    const QFont nameFont = TextStyle{colors::orange, 28, QFont::Bold}.font();
    p.setFont(nameFont);
    p.drawText(QRectF(24, y, width() - 48, 36), Qt::AlignHCenter,
               QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, width() - 48));
    y += 36;
    p.setFont(TextStyle{colors::grey, 14, QFont::Normal}.font());
    p.setPen(QColor::fromRgba(colors::grey));
    p.drawText(QRectF(0, y, width(), 22), Qt::AlignHCenter,
               call_->isVideo ? QStringLiteral("Eingehender Videoanruf") : QStringLiteral("Eingehender Anruf"));
    y += 22;
    if (!call_->reason.isEmpty()) {
        y += 16;
        const qreal w = std::min<qreal>(360, width() - 48);
        const QRectF box(c.x() - w / 2, y, w, 48);
        p.setPen(QPen(withOpacity(colors::orange, 0.4), 1));
        p.setBrush(QColor::fromRgba(colors::surface));
        p.drawPath(AppShape::rounded(box, AppShape::controlRadius()));
        p.setFont(TextStyle{colors::orange, 14, QFont::Normal}.font());
        p.setPen(QColor::fromRgba(colors::orange));
        const QString quoted = QStringLiteral("\u201E") + call_->reason + QStringLiteral("\"");
        p.drawText(box.adjusted(10, 4, -10, -4), Qt::AlignCenter | Qt::TextWordWrap, quoted);
    }
}

}  // namespace brenvoly
