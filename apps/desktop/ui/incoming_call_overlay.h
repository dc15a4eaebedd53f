#pragma once
// The card that announces a ringing incoming call above every page of the window: the caller,
// the kind of call, the caller's reason, and "Ablehnen" / "Annehmen". It follows the call
// service's incoming calls: shown for a call, hidden (taking no room and no input) for none.
// Accepting opens the call screen through the callback the shell hands in.
#include <QImage>
#include <QPointer>

#include "brenvoly_ui/common/accessible_roles.h"
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "desktop/models/call_state.h"

class QAbstractButton;
class QVariantAnimation;

namespace brenvoly {

class WebRtcService;

class IncomingCallOverlay : public QWidget {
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Escape declines the call (the card closes only by an answer).
    void keyPressEvent(QKeyEvent* event) override;
    // Tab stays between the card's two buttons while it is shown.
    bool focusNextPrevChild(bool next) override;

private:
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
};

}  // namespace brenvoly
