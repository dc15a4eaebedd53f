#pragma once
// The tiles of the call screen and the incoming-call card: a square tile with an icon and a
// label below, which shrinks while it is pressed and springs back when let go.
//
//   toggle   60 x 60, an active and an inactive look (icon, label, colours); shrinks to 0.88
//            (110 ms out, 140 ms back). Screen readers hear the label shown as its name, what the
//            look means as its description, and, for a control with an on/off state, that state
//            as "checked": muted, speaker on, on hold, video on.
//   hangUp   72 x 72 red tile with a glow and "BEENDEN" below; shrinks to 0.9 and darkens its
//            red to 0xFFB0231B (130 ms out, 180 ms back).
//   answer   72 x 72 tile of its colour with a glow, the label below in accent orange; shrinks
//            to 0.9 (110 ms out, 160 ms back).
//   card     72 x 72 tile of its colour with a shadow, the label below in grey (the incoming-call
//            card); darkens slightly while held down, no shrinking.
//
// A tap runs the button's action at once; the animation only follows the pointer (or the space
// key): forward while held, back when released (after the forward part has finished, so a quick
// tap still shows the whole press).
#include <QAbstractButton>
#include <QVariantAnimation>

#include "brenvoly_ui/theme/app_icons.h"

namespace brenvoly {

class CallControlButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { toggle, hangUp, answer, card };

    // One look of a toggle: its icon, its label, and what the look says about the call.
    struct Look {
        ui::AppIcon icon;
        QString label;
        QString meaning;  // "Mikrofon stumm"
    };
    // Which look a screen reader hears as "checked": the control's on/off state, which is not
    // always its active (lit) look: the lit microphone is the one that is not muted.
    enum class Checked { never, whenActive, whenInactive };

    // A toggle with its two looks; `accent` colours its active look.
    static CallControlButton* toggle(Look active, Look inactive, QRgb accent, Checked checked, QWidget* parent);
    // The hang-up tile of the call screen.
    static CallControlButton* hangUp(QWidget* parent);
    // "ABLEHNEN" / "ANNEHMEN" of the call screen's incoming panel.
    static CallControlButton* answer(ui::AppIcon icon, const QString& label, QRgb color, QWidget* parent);
    // "Ablehnen" / "Annehmen" of the incoming-call card.
    static CallControlButton* card(ui::AppIcon icon, const QString& label, QRgb color, QWidget* parent);

    Kind kind() const { return kind_; }
    // Toggles: the active look (and with it the checked state and the name).
    void setActive(bool active);
    bool isActive() const { return active_; }
    void setIcon(ui::AppIcon icon);
    QString label() const;

    // The press animation: 1 at rest, the kind's smallest scale while fully pressed.
    qreal pressScale() const;
    // The smallest scale of this kind (1 for `card`).
    qreal pressedScale() const;
    // The tile's fill as painted now (between its colour and its pressed colour).
    QColor fillColor() const;
    // 0 at rest, 1 fully pressed.
    qreal pressProgress() const { return progress_; }
    // The press is on its way in or out.
    bool isAnimating() const { return animation_.state() == QAbstractAnimation::Running || releaseWaiting_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    // A tile of one icon and one label in `color`, named after its label.
    static CallControlButton* labelled(Kind kind, ui::AppIcon icon, const QString& label, QRgb color, QWidget* parent);

    CallControlButton(Kind kind, QWidget* parent);
    void animateTo(qreal target);
    void onPressed();
    void onReleased();

    Kind kind_;
    ui::AppIcon activeIcon_ = ui::AppIcon::Phone;
    ui::AppIcon inactiveIcon_ = ui::AppIcon::Phone;
    QString activeLabel_;
    QString inactiveLabel_;
    QString activeMeaning_;
    QString inactiveMeaning_;
    Checked checkedWhen_ = Checked::never;
    QRgb accent_ = 0;
    bool active_ = true;
    qreal progress_ = 0;
    bool releaseWaiting_ = false;
    QVariantAnimation animation_;
};

}  // namespace brenvoly
