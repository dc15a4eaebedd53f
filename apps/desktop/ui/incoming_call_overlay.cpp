#include "desktop/ui/incoming_call_overlay.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QVariantAnimation>

#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/services/webrtc_service.h"
#include "shared/util/async.h"

namespace brenvoly {

using namespace ui;

namespace {

// A 72 x 72 button surface of one colour with a white icon, the label in grey below.
class CallActionButton : public QAbstractButton {
public:
    CallActionButton(QRgb color, ui::AppIcon icon, QString label, QWidget* parent)
        : QAbstractButton(parent), color_(color), icon_(icon), label_(std::move(label)) {
        setFixedSize(96, 100);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label_);
    }
    void setIcon(ui::AppIcon icon) {
        icon_ = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile((width() - 72) / 2.0, 2, 72, 72);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors::black, 0.35));
        p.drawPath(AppShape::controlBorder(tile.translated(0, 3)));
        p.setBrush(QColor::fromRgba(color_).darker(isDown() ? 120 : 100));
        p.drawPath(AppShape::controlBorder(tile));
        p.drawPixmap(QPointF(tile.center().x() - 16, tile.center().y() - 16),
                     AppIcons::pixmap(icon_, colors::white, 32, devicePixelRatioF()));
        p.setFont(AppTheme::labelMedium().font());
        p.setPen(QColor::fromRgba(colors::grey));
        p.drawText(QRectF(0, 80, width(), 20), Qt::AlignHCenter | Qt::AlignTop, label_);
    }

private:
    QRgb color_;
    ui::AppIcon icon_;
    QString label_;
};

QString userNameOf(const QString& from) {
    const int at = from.indexOf(QLatin1Char('@'));
    return at < 0 ? from : from.left(at);
}

}  // namespace

IncomingCallOverlay::IncomingCallOverlay(WebRtcService& service, std::function<void(const QVariantMap&)> openCallRoute,
                                         QWidget* parent)
    : QWidget(parent), service_(&service), openCallRoute_(std::move(openCallRoute)) {
    setAttribute(Qt::WA_NoSystemBackground);
    decline_ = new CallActionButton(colors::red, AppIcon::CallEnd, QStringLiteral("Ablehnen"), this);
    accept_ = new CallActionButton(colors::green, AppIcon::Phone, QStringLiteral("Annehmen"), this);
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
    if (!call) {
        pulseAnimation_->stop();
        hide();
        return;
    }
    static_cast<CallActionButton*>(accept_)->setIcon(call->isVideo ? AppIcon::Videocam : AppIcon::Phone);
    if (parentWidget()) setGeometry(parentWidget()->rect());
    if (pulseAnimation_->state() != QAbstractAnimation::Running) pulseAnimation_->start();
    QWidget::show();
    raise();
    layoutButtons();
    update();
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

bool IncomingCallOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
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
    p.fillRect(rect(), withOpacity(colors::page, 0.85));
    const QString name = userNameOf(call_->from);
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
