#pragma once
// The card that announces a ringing incoming call above every page of the window: the caller,
// the kind of call, the caller's reason, and "Ablehnen" / "Annehmen". It follows the call
// service's incoming calls: shown for a call, hidden (taking no room and no input) for none.
// Accepting opens the call screen through the callback the shell hands in.
//
// Screen readers meet it as a dialog named after the kind of call and the caller ("Eingehender
// Anruf von anna"), holding the texts it paints (initial, name, kind, reason) and its two buttons.
// The reason, a text from the caller, shows in a box as high as its lines: at most
// kReasonMaxLines lines, the last one cut with "…" when the reason is longer.
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "brenvoly_ui/common/accessible_roles.h"

#include "desktop/models/call_state.h"

class QAbstractButton;
class QVariantAnimation;

namespace brenvoly {

class WebRtcService;

class IncomingCallOverlay : public QWidget, public ui::PaintedTexts {
    Q_OBJECT
public:
    // `openCallRoute` pushes "/call" with the given extra map. The overlay covers `parent`
    // (the shell's whole area) and keeps to its size.
    IncomingCallOverlay(WebRtcService& service, std::function<void(const QVariantMap&)> openCallRoute,
                        QWidget* parent);

    std::optional<IncomingCall> call() const { return call_; }
    // 0..1: the pulse of the ring around the avatar.
    qreal pulse() const { return pulse_; }
    QAbstractButton* acceptButton() const { return accept_; }
    QAbstractButton* declineButton() const { return decline_; }
    // What lies behind the card as it is drawn: blurred (Gaussian, `kBlurSigma`) and then tinted
    // with the page colour at `kTintOpacity`. Taken when the card appears and when the window
    // changes size.
    static constexpr qreal kBlurSigma = 8;
    static constexpr qreal kTintOpacity = 0.85;
    const QImage& backdrop() const { return backdrop_; }

    static constexpr int kReasonMaxLines = 4;
    // The reason's box and its lines as they show now (empty without a call or a reason).
    QRectF reasonBox() const;
    QStringList reasonLines() const;

    // PaintedTexts: what the card paints, in reading order.
    QWidget* paintedTextHost() override { return this; }
    QList<ui::PaintedText> currentPaintedTexts() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Escape declines the call (the card closes only by an answer).
    void keyPressEvent(QKeyEvent* event) override;
    // Tab stays between the card's two buttons while it is shown.
    bool focusNextPrevChild(bool next) override;

private:
    // Where the card's parts lie at the current size.
    struct Layout {
        QRectF tile;         // the avatar tile (the pulse ring around its centre)
        QRectF name;
        QRectF kind;
        QRectF reasonBox;    // empty without a reason
        QRectF reasonText;   // inside the box: the lines, one below the other
        qreal lineSpacing = 0;
        QStringList reasonLines;
        QString reasonSpoken;  // the part of the reason that shows, as one text
    };
    Layout layout() const;
    QString userName() const;

    void showCall(const std::optional<IncomingCall>& call);
    void accept();
    void decline();
    void layoutButtons();
    void captureBackdrop();

    QPointer<WebRtcService> service_;
    std::function<void(const QVariantMap&)> openCallRoute_;
    std::optional<IncomingCall> call_;
    QVariantAnimation* pulseAnimation_ = nullptr;
    qreal pulse_ = 0;
    QAbstractButton* accept_ = nullptr;
    QAbstractButton* decline_ = nullptr;
    QImage backdrop_;
    ui::FocusReturn focusReturn_;
    // The layout of the last size and call (the reason's lines cost a text layout).
    mutable std::optional<Layout> layout_;
};

}  // namespace brenvoly
