/*
 * Shows a ringing call as a card over its parent, paints the texts by hand and passes the answer
 * to the call service. showCall() is the single entry for changes: it stores the call, then shows
 * or hides the card, moves the focus and starts or stops the pulse. Painting, the spoken texts and
 * the reason accessors read the same cached layout(), which showCall() and resizeEvent() discard.
 * accept() and decline() do not hide the card themselves; it goes when the service reports that no
 * call is ringing.
 */
#include "desktop/ui/incoming_call_overlay.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

#include "brenvoly_ui/common/gaussian_blur.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/ui/call_control_button.h"
#include "shared/util/async.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

using namespace ui;

namespace {

// The caller's name: the start of the address's user part that the card lays out and reads out.
QString userNameOf(const QString& from) {
    // "anna@example" gives "anna"; an address without "@" is taken whole, and one that starts with
    // "@" gives an empty name, for which the card shows "?" as the initial.
    const qsizetype at = from.indexOf(QLatin1Char('@'));
    return boundedText(at < 0 ? from : from.left(at), kShownLineMaxUnits);
}

QFont nameFont() { return TextStyle{colors::orange, 28, QFont::Bold}.font(); }
QFont kindFont() { return TextStyle{colors::grey, 14, QFont::Normal}.font(); }
QFont reasonFont() { return TextStyle{colors::orange, 14, QFont::Normal}.font(); }

QString kindText(bool video) {
    return video ? QStringLiteral("Eingehender Videoanruf") : QStringLiteral("Eingehender Anruf");
}

// The padding of the reason's box around its lines.
constexpr qreal kReasonPadX = 12;
// layout() adds this twice to the box's height and takes it off again for the text, so both places
// must use the same value.
constexpr qreal kReasonPadY = 10;

}  // namespace

IncomingCallOverlay::IncomingCallOverlay(WebRtcService& service, std::function<void(const QVariantMap&)> openCallRoute,
                                         QWidget* parent)
    : QWidget(parent), service_(&service), openCallRoute_(std::move(openCallRoute)) {
    // paintEvent() fills the whole area itself, so Qt need not clear it first.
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
    // -1 repeats without end; showCall() stops the animation when no call is left.
    pulseAnimation_->setLoopCount(-1);
    connect(pulseAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        pulse_ = v.toReal();
        update();
    });
    connect(&service, &WebRtcService::onIncomingCall, this, &IncomingCallOverlay::showCall);
    if (parent) {
        // The filter lets the overlay follow the parent's size and stay on top of children added
        // later.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // A call that already rings when the overlay is made shows at once.
    showCall(service.incomingCall());
}

void IncomingCallOverlay::showCall(const std::optional<IncomingCall>& call) {
    // Stored before anything else, because userName(), layout() and currentPaintedTexts() read
    // call_. The cached layout belongs to the previous call and has to go with it.
    call_ = call;
    layout_.reset();
    // The caller's reason is painted on every frame of the pulse: only its start is kept.
    if (call_) call_->reason = boundedText(call_->reason, kShownLineMaxUnits);
    if (!call) {
        pulseAnimation_->stop();
        // Read before hide(), which changes it. Without a card on screen, as when the constructor
        // finds no call, there is no focus to give back.
        const bool wasShown = isVisible();
        hide();
        refreshPaintedTexts();
        setAccessibleName(QStringLiteral("Eingehender Anruf"));
        if (wasShown) focusReturn_.restore(this);
        // Frees the picture, which is as large as the parent in device pixels; the next appearance
        // takes a new one.
        backdrop_ = QImage();
        return;
    }
    // Read out as the dialog's name when the focus lands on "Annehmen".
    setAccessibleName(kindText(call->isVideo) + QStringLiteral(" von ") + userName());
    static_cast<CallControlButton*>(accept_)->setIcon(call->isVideo ? AppIcon::Videocam : AppIcon::Phone);
    if (parentWidget()) setGeometry(parentWidget()->rect());
    // A changed call can arrive while the card is already up. Then the backdrop is kept and the
    // focus stays where it is; remembering it again would record one of the card's own buttons as
    // the place to return to.
    const bool appearing = !isVisible();
    if (appearing) {
        captureBackdrop();
        focusReturn_.remember(this);
    }
    // Starting only when stopped lets the ring go on smoothly if the call changes while the card
    // is shown.
    if (pulseAnimation_->state() != QAbstractAnimation::Running) pulseAnimation_->start();
    QWidget::show();
    raise();
    layoutButtons();
    refreshPaintedTexts();
    // The keyboard lands on "Annehmen"; the focus goes back where it was once the card closes.
    if (appearing) accept_->setFocus(Qt::PopupFocusReason);
    update();
}

void IncomingCallOverlay::keyPressEvent(QKeyEvent* event) {
    // Without a call, Escape goes on to the base class like other keys.
    if (event->key() == Qt::Key_Escape && call_) {
        decline();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool IncomingCallOverlay::focusNextPrevChild(bool next) {
    if (!isVisible()) return QWidget::focusNextPrevChild(next);
    // If neither button has the focus, it goes to "Annehmen". Returning true tells Qt that the
    // move is done, so it does not look for a widget outside the card.
    QWidget* other = accept_->hasFocus() ? decline_ : accept_;
    Q_UNUSED(next);  // two buttons: either way leads to the other one
    other->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void IncomingCallOverlay::accept() {
    if (!call_ || !service_) return;
    // A copy, so that the route below still gets this call's values if call_ is replaced or
    // cleared while the acceptance starts.
    const IncomingCall call = *call_;
    startDetached(service_->acceptCall(call.callId), QStringLiteral("accepting call"));
    // The route opens without waiting for the acceptance, which runs detached.
    if (openCallRoute_) {
        openCallRoute_(QVariantMap{{QStringLiteral("peerJid"), call.from},
                                   {QStringLiteral("isIncoming"), true},
                                   {QStringLiteral("isVideo"), call.isVideo},
                                   {QStringLiteral("callId"), call.callId}});
    }
}

void IncomingCallOverlay::decline() {
    // service_ is a QPointer and turns null when the service is destroyed, so a late click does
    // nothing.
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
    // The picture is made in device pixels: a parent of 800 x 600 at a ratio of 2 gives 1600 x
    // 1200. Setting the ratio lets the painter below go on using the parent's coordinates.
    QImage shot(parent->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(dpr);
    shot.fill(QColor::fromRgba(colors::page));
    {
        QPainter p(&shot);
        // Without DrawChildren this paints just the parent's own background; the loop then adds
        // the children and can leave out the overlay.
        parent->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        for (QObject* child : parent->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // isHidden() is true for widgets hidden explicitly, so children of a parent that is
            // not on screen yet are still drawn. Child windows such as dialogs do not belong to
            // this area.
            if (!w || w == this || w->isHidden() || w->isWindow()) continue;
            w->render(&p, w->pos(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
    }
    // The blur works on device pixels, so sigma grows with the ratio: 8 becomes 16 at a ratio of 2
    // and looks equally soft. The painter's block has to end first, since the image must not be
    // painted on while it is read.
    backdrop_ = gaussianBlurred(shot, kBlurSigma * dpr);
    backdrop_.setDevicePixelRatio(dpr);
}

bool IncomingCallOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // Done even while hidden, so the overlay has the right size when a call comes. The
        // backdrop is costly and is therefore retaken only while the card shows.
        setGeometry(parentWidget()->rect());
        if (isVisible()) captureBackdrop();
    } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) {
        raise();  // stays above pages added later
    }
    return QWidget::eventFilter(watched, event);
}

void IncomingCallOverlay::resizeEvent(QResizeEvent*) {
    layout_.reset();
    layoutButtons();
    refreshPaintedTexts();  // where the texts lie
}

QString IncomingCallOverlay::userName() const {
    return call_ ? userNameOf(call_->from) : QString();
}

IncomingCallOverlay::Layout IncomingCallOverlay::layout() const {
    // The pulse repaints many times a second; the cache keeps it from wrapping the reason anew for
    // each frame. Without a call an empty layout is returned and not cached.
    if (layout_) return *layout_;
    Layout l;
    if (!call_) return l;
    // The column: space (3), avatar block, name, kind, reason, space (3), buttons, 64.
    const qreal buttonsTop = height() - 64 - accept_->height();
    // Avatar block 190, gap 12, name 36 and kind 22 make 260; a reason adds its box and 16 above
    // it.
    qreal content = 190 + 12 + 36 + 22;
    if (!call_->reason.isEmpty()) {
        // The box is 48 narrower than the card but at most 360: a width of 300 gives 252, a width
        // of 500 gives 360. Below 48 it is 0 rather than negative.
        const qreal w = std::clamp<qreal>(width() - 48, 0, 360);
        const QFont font = reasonFont();
        // The reason was bounded when the call came in.
        WrappedLines wrapped = wrapIntoLines(QStringLiteral("\u201E") + call_->reason + QStringLiteral("\""), font,
                                             std::max<qreal>(0, w - 2 * kReasonPadX), kReasonMaxLines);
        l.reasonLines = std::move(wrapped.lines);
        l.reasonSpoken = std::move(wrapped.spoken);
        l.lineSpacing = QFontMetricsF(font).lineSpacing();
        // Two lines with a spacing of 18 give 36 + 20 = 56. The box's top is still unknown here
        // and is set further down.
        const qreal h = l.reasonLines.size() * l.lineSpacing + 2 * kReasonPadY;
        l.reasonBox = QRectF(width() / 2.0 - w / 2, 0, w, h);
        content += 16 + h;
    }
    // Centres the column above the buttons. With buttonsTop at 600 and no reason, top is (600 -
    // 260) / 2 = 170, so the tile's centre lies at 265 and the name starts at 372. If the window
    // is too low, the column starts at 0.
    const qreal top = std::max<qreal>(0, (buttonsTop - content) / 2);
    const QPointF c(width() / 2.0, top + 95);
    l.tile = QRectF(c.x() - 60, c.y() - 60, 120, 120);
    qreal y = top + 190 + 12;
    l.name = QRectF(24, y, width() - 48, 36);
    y += 36;
    l.kind = QRectF(0, y, width(), 22);
    y += 22;
    if (!l.reasonBox.isNull()) {
        l.reasonBox.moveTop(y + 16);
        l.reasonText = l.reasonBox.adjusted(kReasonPadX, kReasonPadY, -kReasonPadX, -kReasonPadY);
    }
    layout_ = l;
    return l;
}

QRectF IncomingCallOverlay::reasonBox() const { return layout().reasonBox; }

QStringList IncomingCallOverlay::reasonLines() const { return layout().reasonLines; }

// The rectangles come from the layout that paintEvent() uses, so a screen reader finds each text
// where it is drawn. A text added to the painting has to be added here as well.
QList<ui::PaintedText> IncomingCallOverlay::currentPaintedTexts() const {
    QList<ui::PaintedText> texts;
    if (!call_) return texts;
    const Layout l = layout();
    const QString name = userName();
    texts.append({QStringLiteral("initial"), name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(),
                  l.tile.toAlignedRect(), QStringLiteral("Profilbild")});
    texts.append({QStringLiteral("name"), name, l.name.toAlignedRect(), QStringLiteral("Anrufer")});
    texts.append({QStringLiteral("kind"), kindText(call_->isVideo), l.kind.toAlignedRect(), {}});
    if (!l.reasonBox.isNull()) {
        texts.append({QStringLiteral("reason"), l.reasonSpoken, l.reasonBox.toAlignedRect(), QStringLiteral("Nachricht des Anrufers")});
    }
    return texts;
}

void IncomingCallOverlay::layoutButtons() {
    // The same formula as buttonsTop in layout(); if they differ, the column is no longer centred
    // over the buttons.
    const int y = height() - 64 - accept_->height();
    const int gap = 96 - 24;  // the tiles are 72 wide inside 96-wide buttons
    // With buttons 96 wide the total is 96 + 72 + 96 = 264; in a window of 800 "Ablehnen" starts
    // at 268 and "Annehmen" at 436.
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
    const Layout l = layout();
    const QString name = userName();
    const QPointF c = l.tile.center();
    // Pulse ring: from 130 to 190, fading out.
    const qreal side = 130 + 60 * pulse_;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(colors::orange, 0.45 * (1 - pulse_)), 2));
    p.drawPath(AppShape::rounded(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), 20));
    p.setPen(QPen(QColor::fromRgba(colors::orange), 2));
    p.setBrush(withOpacity(colors::orange, 0.15));
    p.drawPath(AppShape::rounded(l.tile, 20));
    p.setFont(TextStyle{colors::orange, 48, QFont::Bold}.font());
    p.drawText(l.tile, Qt::AlignCenter, name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
    const QFont font = nameFont();
    p.setFont(font);
    p.drawText(l.name, Qt::AlignHCenter, elideToWidth(name, QFontMetrics(font), static_cast<int>(l.name.width())));
    p.setFont(kindFont());
    p.setPen(QColor::fromRgba(colors::grey));
    p.drawText(l.kind, Qt::AlignHCenter, kindText(call_->isVideo));
    if (!l.reasonBox.isNull()) {
        p.setPen(QPen(withOpacity(colors::orange, 0.4), 1));
        p.setBrush(QColor::fromRgba(colors::surface));
        p.drawPath(AppShape::rounded(l.reasonBox, AppShape::controlRadius()));
        p.setFont(reasonFont());
        p.setPen(QColor::fromRgba(colors::orange));
        // Each line is one lineSpacing high, the measure the box's height was computed with, so
        // the last line ends kReasonPadY above the lower edge.
        QRectF line(l.reasonText.left(), l.reasonText.top(), l.reasonText.width(), l.lineSpacing);
        for (const QString& text : l.reasonLines) {
            p.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
            line.translate(0, l.lineSpacing);
        }
    }
}

}  // namespace brenvoly
