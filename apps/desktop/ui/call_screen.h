#pragma once
// The full-window view of one call (route "/call"): the other party's avatar or video, the call's
// status or running duration, the controls while the call is set up or runs, the accept/decline
// panel for an incoming call not yet answered, the safety words while connected, and the fading
// "ANRUF BEENDET" overlay that closes the screen 1500 ms after the call ended.
//
// The screen starts from the call service's current state, so a state set before it opened
// (the placed call's `connecting`, the accepted call's `connected`) shows at once.
//
// Screen readers meet every text it paints (the other party, the status or running duration,
// "GEHALTEN", "GUT", the safety words and their hint) as static texts, kept current as the call
// goes on.
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "brenvoly_ui/common/accessible_roles.h"
#include "desktop/models/call_state.h"

class QAbstractButton;
class QLabel;
class QPropertyAnimation;
class QToolButton;

namespace brenvoly {

class MediaStream;
class WebRtcService;

// The route's arguments, from its extra map.
struct CallScreenArgs {
    QString peerJid;
    bool isIncoming = false;
    bool isVideo = false;
    std::optional<QString> callId;

    static CallScreenArgs fromExtra(const QVariantMap& extra);
};

class CallScreen : public QWidget, public ui::PaintedTexts {
    Q_OBJECT
    Q_PROPERTY(qreal endedFade READ endedFade WRITE setEndedFade)
public:
    static constexpr std::chrono::milliseconds kEndedFade{350};
    static constexpr std::chrono::milliseconds kCloseDelay{1500};

    CallScreen(WebRtcService& service, CallScreenArgs args, QWidget* parent = nullptr);
    ~CallScreen() override;

    // Text helpers.
    static QString extractUsername(const QString& jid);
    static QString initials(const QString& jid);
    static QString formatDuration(std::chrono::milliseconds duration);
    static QString statusText(CallState state, std::chrono::milliseconds duration);
    // The safety words as screen readers read them, in one line.
    static QString safetyWordsLine(const QStringList& words);
    static constexpr const char* kSafetyWordsHint = "Einmal laut vergleichen — hört ihr dasselbe, hört niemand mit.";

    // What the screen shows (for tests and the gallery).
    bool isReady() const { return ready_; }
    const CallScreenArgs& args() const { return args_; }
    CallState shownState() const { return state_; }
    QStringList shownWords() const { return words_; }
    std::chrono::milliseconds shownDuration() const { return duration_; }
    bool incomingPanelShown() const;
    bool controlsShown() const;
    // Why the placed call could not start, "" when it did; shown in place of the status line.
    QString shownError() const { return error_; }
    bool errorShown() const;
    bool microphoneMuted() const { return muted_; }
    bool speakerOn() const { return speakerOn_; }
    bool videoOn() const { return videoOn_; }
    bool onHold() const { return onHold_; }
    qreal endedFade() const { return endedFade_; }
    void setEndedFade(qreal value);
    // The button with this accessible name (e.g. "ANNEHMEN", "MIKRO", "Anruf beenden", "Zurück").
    QAbstractButton* button(const QString& accessibleName) const;

    // PaintedTexts: what the screen paints, in reading order.
    QWidget* paintedTextHost() override { return this; }
    QList<ui::PaintedText> currentPaintedTexts() const override;

signals:
    // The screen is to be left (back button or 1500 ms after the end); the router pops it.
    void leaveRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initializeRenderers();
    void setupListeners();
    void onState(CallState state);
    void setRemoteStream(std::shared_ptr<MediaStream> stream);
    void updateChildren();
    void layoutChildren();
    void acceptCall();
    void declineCall();
    void endCall();
    void back();
    // Takes a change of what the screen shows to the screen and to screen readers.
    void changed();
    // The remote video fills the screen (no placeholder).
    bool remoteVideoShown() const;
    // Where the placeholder's parts lie.
    struct PlaceholderLayout {
        QRectF avatar;
        QRectF name;
        QRectF status;
        QRectF held;
        QRectF notice;
    };
    PlaceholderLayout placeholderLayout() const;
    // The other party's name as painted: cut with "…" to the screen's width.
    QString shownName() const;
    QRectF qualityRect() const;
    void paintPlaceholder(QPainter& p);
    void paintSafetyWords(QPainter& p);
    // Where the safety words lie, above the controls.
    QRectF safetyWordsBox() const;
    // The avatar's centre: the middle of the screen, raised when the safety words would
    // otherwise cover the name and the status line (a low window).
    QPointF placeholderCentre() const;
    void paintEnded(QPainter& p);

    QPointer<WebRtcService> service_;
    CallScreenArgs args_;
    bool ready_ = false;
    CallState state_ = CallState::idle;
    QStringList words_;
    std::chrono::milliseconds duration_{0};
    QString notice_;
    QString error_;
    bool speakerOn_ = true;
    bool muted_ = false;
    bool videoOn_ = true;
    bool onHold_ = false;
    std::shared_ptr<MediaStream> remote_;
    QImage remoteFrame_;
    QImage localFrame_;
    std::vector<QMetaObject::Connection> subscriptions_;
    QMetaObject::Connection remoteFrames_;
    QMetaObject::Connection localFrames_;
    QTimer closeTimer_;
    QPropertyAnimation* fade_ = nullptr;
    qreal endedFade_ = 0;

    QToolButton* backButton_ = nullptr;
    QWidget* controls_ = nullptr;
    QWidget* videoRow_ = nullptr;
    QWidget* incomingPanel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    std::vector<QAbstractButton*> buttons_;
};

}  // namespace brenvoly
