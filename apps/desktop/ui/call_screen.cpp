/*
 * Shows one call from placing or answering it to its end. After the first event loop turn the
 * screen places an outgoing call, subscribes to the service and copies its present state; from
 * then on service signals update the members. Those members decide through small predicates which
 * child widgets show and what paintEvent draws. Buttons pass requests to the service, and call
 * state changes come back through onState. The painted texts are also listed as data, using the
 * same geometry helpers as the painting, so the two have to change together.
 */
#include "desktop/ui/call_screen.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/call_control_button.h"
#include "desktop/services/webrtc_service.h"
#include "shared/util/async.h"
#include "shared/util/bounded_text.h"
#include "brenvoly_ui/common/elided_label.h"
#include "brenvoly_ui/common/plain_label.h"
#include "brenvoly_ui/common/text_elide.h"

namespace brenvoly {

using namespace ui;

namespace {

// Scales the image until it fills the area on both axes and centres it, so one axis may overhang.
// A 640 x 480 frame in a 160 x 200 tile takes the larger factor, 200 / 480, and becomes about 267
// x 200, with some 53 px beyond each side; the caller has to clip. The early return avoids
// dividing by a zero size.
QRectF coverRect(const QSize& image, const QRectF& area) {
    if (image.isEmpty()) return area;
    const qreal scale = std::max(area.width() / image.width(), area.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(), size.height());
}

// Shared by the painting and by the measuring in shownName and currentPaintedTexts; separate fonts
// would make the reported extents differ from the drawn text.
QFont nameFont() { return TextStyle{colors::green, 22, QFont::Bold}.font(); }
QFont heldFont() { return TextStyle{colors::yellow, 14, QFont::Bold}.font(); }

}  // namespace

// Missing keys turn into an empty string or false. callId stays unset when it is absent or null,
// so "no id" remains distinct from an empty id until accepting or declining, where both are passed
// on as an empty string.
CallScreenArgs CallScreenArgs::fromExtra(const QVariantMap& extra) {
    CallScreenArgs a;
    a.peerJid = extra.value(QStringLiteral("peerJid")).toString();
    a.isIncoming = extra.value(QStringLiteral("isIncoming")).toBool();
    a.isVideo = extra.value(QStringLiteral("isVideo")).toBool();
    if (extra.contains(QStringLiteral("callId")) && !extra.value(QStringLiteral("callId")).isNull()) {
        a.callId = extra.value(QStringLiteral("callId")).toString();
    }
    return a;
}

// Cuts at the first '@': "anna@host" gives "anna", and text without an '@' is taken whole. The
// length limit applies after the cut.
QString CallScreen::extractUsername(const QString& jid) {
    const qsizetype at = jid.indexOf(QLatin1Char('@'));
    // The other party's name as far as the screen shows it (it is painted on every tick).
    return boundedText(at < 0 ? jid : jid.left(at), kShownLineMaxUnits);
}

// Two letters need two non-empty parts separated by a single space: "anna berg@host" gives "AB".
// With one part, or a double space that leaves the second part empty, the first character of the
// whole address is used, and "?" when there is none.
QString CallScreen::initials(const QString& jid) {
    const QStringList parts = extractUsername(jid).split(QLatin1Char(' '));
    if (parts.size() >= 2 && !parts[0].isEmpty() && !parts[1].isEmpty()) {
        return (parts[0].left(1) + parts[1].left(1)).toUpper();
    }
    return jid.isEmpty() ? QStringLiteral("?") : jid.left(1).toUpper();
}

// Part seconds are cut off, not rounded, so 59,999 ms still reads "00:59". Hours appear once there
// is at least one: 65 s gives "01:05" and 3661 s gives "01:01:01".
QString CallScreen::formatDuration(std::chrono::milliseconds duration) {
    const qint64 total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const qint64 hours = total / 3600;
    const QString ms = two((total / 60) % 60) + QLatin1Char(':') + two(total % 60);
    return hours > 0 ? two(hours) + QLatin1Char(':') + ms : ms;
}

QString CallScreen::statusText(CallState state, std::chrono::milliseconds duration) {
    switch (state) {
        case CallState::idle: return QStringLiteral("ANRUF AKTIV");
        case CallState::connecting: return QStringLiteral("VERBINDE...");
        case CallState::ringing: return QStringLiteral("KLINGELT...");
        case CallState::connected: return formatDuration(duration);
        case CallState::ended: return QStringLiteral("ANRUF BEENDET");
    }
    return {};
}

QString CallScreen::safetyWordsLine(const QStringList& words) {
    return words.isEmpty() ? QString() : QStringLiteral("Sicherheitswörter: ") + words.join(QStringLiteral(", "));
}

// Builds every child once, with the name, initials and call kind taken from args_, and leaves them
// hidden. Nothing here touches the call itself; that starts in initializeRenderers.
CallScreen::CallScreen(WebRtcService& service, CallScreenArgs args, QWidget* parent)
    : QWidget(parent), service_(&service), args_(std::move(args)) {
    setAutoFillBackground(false);
    // Tells Qt not to clear the background before painting. In return paintEvent has to cover
    // every pixel, which its first full-size fill does; without that fill old content would show
    // through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    closeTimer_.setSingleShot(true);
    closeTimer_.setInterval(kCloseDelay);
    connect(&closeTimer_, &QTimer::timeout, this, &CallScreen::leaveRequested);
    // QPropertyAnimation looks the property up by this string at run time, so renaming the
    // property without changing the string would stop the fade without a compile error.
    fade_ = new QPropertyAnimation(this, "endedFade", this);
    fade_->setDuration(static_cast<int>(kEndedFade.count()));
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setEasingCurve(QEasingCurve::OutCubic);

    backButton_ = new QToolButton(this);
    backButton_->setIcon(AppIcons::icon(AppIcon::Back, colors::orange));
    backButton_->setIconSize(QSize(24, 24));
    backButton_->setToolTip(QStringLiteral("Zurück"));
    backButton_->setAccessibleName(QStringLiteral("Zurück"));
    AppTheme::setButtonStyle(backButton_, ButtonStyle::Icon);
    connect(backButton_, &QToolButton::clicked, this, &CallScreen::back);
    buttons_.push_back(backButton_);

    // Controls: the video row (video calls) and the row of microphone, speaker, hold, hang-up.
    controls_ = new QWidget(this);
    auto* column = new QVBoxLayout(controls_);
    column->setContentsMargins(24, 16, 24, 32);
    column->setSpacing(12);
    videoRow_ = new QWidget(controls_);
    auto* upper = new QHBoxLayout(videoRow_);
    upper->setContentsMargins(0, 0, 0, 0);
    using Look = CallControlButton::Look;
    using Checked = CallControlButton::Checked;
    auto* video = CallControlButton::toggle(Look{AppIcon::Videocam, QStringLiteral("VIDEO"), QStringLiteral("Kamera an")},
                                            Look{AppIcon::VideocamOff, QStringLiteral("VIDEO AUS"), QStringLiteral("Kamera aus")},
                                            colors::orange, Checked::whenActive, videoRow_);
    const Look flipLook{AppIcon::FlipCamera, QStringLiteral("WECHSELN"), QStringLiteral("Kamera wechseln")};
    // Both looks are the same and there is no checked state, because switching cameras is a
    // one-time action and not an on/off setting.
    auto* flip = CallControlButton::toggle(flipLook, flipLook, colors::orange, Checked::never, videoRow_);
    upper->addStretch();
    upper->addWidget(video);
    upper->addStretch();
    upper->addWidget(flip);
    upper->addStretch();
    column->addWidget(videoRow_);
    auto* lowerRow = new QWidget(controls_);
    auto* lower = new QHBoxLayout(lowerRow);
    lower->setContentsMargins(0, 0, 0, 0);
    // Checked: muted, speaker on, on hold (the lit microphone and hold tiles are the ones that
    // are not muted and not held).
    auto* mic = CallControlButton::toggle(Look{AppIcon::Mic, QStringLiteral("MIKRO"), QStringLiteral("Mikrofon an")},
                                          Look{AppIcon::MicOff, QStringLiteral("STUMM"), QStringLiteral("Mikrofon stumm")},
                                          colors::orange, Checked::whenInactive, lowerRow);
    auto* speaker = CallControlButton::toggle(
        Look{AppIcon::VolumeUp, QStringLiteral("LAUTSPRECHER"), QStringLiteral("Lautsprecher an")},
        Look{AppIcon::VolumeOff, QStringLiteral("OHNE LSP."), QStringLiteral("Lautsprecher aus")}, colors::orange,
        Checked::whenActive, lowerRow);
    auto* hold = CallControlButton::toggle(Look{AppIcon::Pause, QStringLiteral("HALTEN"), QStringLiteral("Anruf läuft")},
                                           Look{AppIcon::Play, QStringLiteral("FORTS."), QStringLiteral("Anruf gehalten")},
                                           colors::yellow, Checked::whenInactive, lowerRow);
    auto* hangup = CallControlButton::hangUp(lowerRow);
    // A stretch before each tile and one after the last spread the spare width evenly, so the gaps
    // at the edges equal those between the tiles.
    for (QWidget* w : std::initializer_list<QWidget*>{mic, speaker, hold, hangup}) {
        lower->addStretch();
        lower->addWidget(w);
    }
    lower->addStretch();
    column->addWidget(lowerRow);
    buttons_.insert(buttons_.end(), {video, flip, mic, speaker, hold, hangup});

    // The member and the tile change first and the service is told afterwards, so the button
    // responds at once. The request runs detached and nothing here waits for its result or turns
    // the tile back. muted_ and the active look are opposites: muted_ = true means
    // setActive(false).
    connect(mic, &QAbstractButton::clicked, this, [this, mic] {
        muted_ = !muted_;
        mic->setActive(!muted_);
        update();
        if (service_) startDetached(service_->setMicrophoneMuted(muted_), QStringLiteral("muting microphone"));
    });
    connect(speaker, &QAbstractButton::clicked, this, [this, speaker] {
        speakerOn_ = !speakerOn_;
        speaker->setActive(speakerOn_);
        if (service_) startDetached(service_->setSpeakerEnabled(speakerOn_), QStringLiteral("switching speaker"));
    });
    // Holding adds the "GEHALTEN" line and moves the notice below it, so the list of painted texts
    // has to be rebuilt as well; a plain update() would leave it outdated.
    connect(hold, &QAbstractButton::clicked, this, [this, hold] {
        onHold_ = !onHold_;
        hold->setActive(!onHold_);
        changed();
        if (service_) service_->setOnHold(onHold_);
    });
    // videoOn_ also controls the local preview in paintEvent, hence the repaint: the preview
    // disappears on the click, even if frames still arrive.
    connect(video, &QAbstractButton::clicked, this, [this, video] {
        videoOn_ = !videoOn_;
        video->setActive(videoOn_);
        update();
        if (service_) startDetached(service_->setVideoEnabled(videoOn_), QStringLiteral("switching video"));
    });
    connect(flip, &QAbstractButton::clicked, this, [this] {
        if (service_) startDetached(service_->switchCamera(), QStringLiteral("switching camera"));
    });
    connect(hangup, &QAbstractButton::clicked, this, &CallScreen::endCall);

    // The incoming panel.
    incomingPanel_ = new QWidget(this);
    incomingPanel_->setAttribute(Qt::WA_StyledBackground);
    // A style sheet without a selector also reaches the child widgets. The labels in the panel
    // therefore set a background of their own, or the translucent page colour would be laid over
    // them a second time.
    incomingPanel_->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(withOpacity(colors::page, 0.92))));
    auto* panel = new QVBoxLayout(incomingPanel_);
    panel->addStretch(3);
    auto* avatar = new ui::PlainLabel(initials(args_.peerJid), incomingPanel_);
    avatar->setFixedSize(120, 120);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFont(TextStyle{colors::green, 44, QFont::Bold}.font());
    // The radius of 60 is half of the fixed 120 px side, which turns the square label into a
    // circle; the two sizes have to change together.
    avatar->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 2px solid %1; border-radius: 60px;")
                              .arg(ui::cssRgb(colors::green), ui::cssRgb(colors::surface)));
    panel->addWidget(avatar, 0, Qt::AlignHCenter);
    panel->addSpacing(16);
    // One line: the name's start, cut with "…" where the panel is narrower than the name.
    auto* name = new ui::ElidedLabel(extractUsername(args_.peerJid), incomingPanel_);
    name->setObjectName(QStringLiteral("incomingCallerName"));
    name->setAlignment(Qt::AlignCenter);
    name->setFont(TextStyle{colors::orange, 24, QFont::Bold}.font());
    name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ui::cssRgb(colors::orange)));
    panel->addWidget(name);
    auto* kind = new ui::PlainLabel(args_.isVideo ? QStringLiteral("EINGEHENDER VIDEOANRUF") : QStringLiteral("EINGEHENDER SPRACHANRUF"),
                            incomingPanel_);
    kind->setAlignment(Qt::AlignCenter);
    kind->setFont(AppTheme::bodyMedium().font());
    kind->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ui::cssRgb(colors::grey)));
    panel->addWidget(kind);
    panel->addSpacing(20);
    auto* decline = CallControlButton::answer(AppIcon::CallEnd, QStringLiteral("ABLEHNEN"), colors::callRed,
                                              incomingPanel_);
    auto* accept = CallControlButton::answer(AppIcon::Phone, QStringLiteral("ANNEHMEN"), colors::green, incomingPanel_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(decline);
    row->addStretch();
    row->addWidget(accept);
    row->addStretch();
    panel->addStretch(1);
    panel->addLayout(row);
    panel->addSpacing(64);
    buttons_.insert(buttons_.end(), {decline, accept});
    connect(decline, &QAbstractButton::clicked, this, &CallScreen::declineCall);
    connect(accept, &QAbstractButton::clicked, this, &CallScreen::acceptCall);

    // Why a placed call could not start, in place of the status line.
    errorLabel_ = new ui::PlainLabel(this);
    errorLabel_->setObjectName(QStringLiteral("callError"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    errorLabel_->setFont(TextStyle{colors::red, 15, QFont::Bold}.font());
    errorLabel_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ui::cssRgb(colors::red)));

    controls_->hide();
    incomingPanel_->hide();
    backButton_->hide();
    errorLabel_->hide();
    // The renderers are set up after the first turn of the event loop; a screen closed before
    // then never subscribes and never places a call.
    QTimer::singleShot(0, this, &CallScreen::initializeRenderers);
}

// Disconnects before the members go away. QObject would drop the connections too, but only in its
// own destructor, after the frames, texts and timer used by the handlers have been destroyed.
CallScreen::~CallScreen() {
    for (auto& c : subscriptions_) disconnect(c);
    disconnect(remoteFrames_);
    disconnect(localFrames_);
}

// Compares with the name a screen reader hears now, so a toggle's key changes with its look: the
// microphone is found as "MIKRO" while on and as "STUMM" while muted. Returns null when no button
// matches.
QAbstractButton* CallScreen::button(const QString& accessibleName) const {
    for (QAbstractButton* b : buttons_) {
        if (b->accessibleName() == accessibleName) return b;
    }
    return nullptr;
}

// An incoming call counts as unanswered while the state is idle, so the panel disappears with the
// first state change the service reports and not with the click on accept or decline.
bool CallScreen::incomingPanelShown() const {
    return ready_ && args_.isIncoming && state_ == CallState::idle;
}

// Once ready and idle, excluding the incoming panel leaves just the placed call. As soon as the
// call leaves idle the status line returns, even if error_ still holds text.
bool CallScreen::errorShown() const {
    return ready_ && !error_.isEmpty() && state_ == CallState::idle && !incomingPanelShown();
}

bool CallScreen::controlsShown() const {
    return ready_ && (state_ == CallState::connecting || state_ == CallState::connected);
}

void CallScreen::setEndedFade(qreal value) {
    endedFade_ = value;
    update();
}

// ready_ comes first because the predicates used by updateChildren all require it. A placed call
// is started before the listeners are attached; whatever the service has reached by then is picked
// up when setupListeners reads its current state.
void CallScreen::initializeRenderers() {
    ready_ = true;
    if (!service_) return;
    if (!args_.isIncoming) {
        startDetached(service_->callPeer(args_.peerJid, args_.isVideo), QStringLiteral("placing call"));
    }
    setupListeners();
    updateChildren();
    update();
}

// Earlier connections are dropped first, so a second run would not deliver these signals twice.
// Connecting comes before reading the current values, so a change cannot fall between the two
// steps.
void CallScreen::setupListeners() {
    for (auto& c : subscriptions_) disconnect(c);
    subscriptions_.clear();
    WebRtcService* s = service_.data();
    subscriptions_.push_back(connect(s, &WebRtcService::onCallStateChanged, this, &CallScreen::onState));
    subscriptions_.push_back(connect(s, &WebRtcService::onRemoteStream, this, &CallScreen::setRemoteStream));
    subscriptions_.push_back(connect(s, &WebRtcService::onCallDuration, this, [this](std::chrono::milliseconds d) {
        duration_ = d;
        changed();
    }));
    subscriptions_.push_back(connect(s, &WebRtcService::onSafetyWords, this, [this](const QStringList& w) {
        words_ = w;
        changed();
    }));
    subscriptions_.push_back(connect(s, &WebRtcService::onMediaNotice, this, [this](const QString& n) {
        notice_ = n;
        changed();
    }));
    subscriptions_.push_back(connect(s, &WebRtcService::onCallError, this, [this](const QString& e) {
        // An incoming call keeps error_ empty. The full updateChildren is needed here, as the
        // error is a child label whose text and visibility change, while the other text signals
        // affect painted content.
        error_ = args_.isIncoming ? QString() : e;
        updateChildren();
        update();
    }));
    // What the call already is: the state, the words, the remote media and any notice.
    state_ = s->callState();
    words_ = s->currentSafetyWords();
    notice_ = s->mediaNotice();
    // A placed call that could not start says why (it may have failed before the screen opened).
    error_ = args_.isIncoming ? QString() : s->callError();
    if (auto remote = s->remoteStream()) setRemoteStream(remote);
    if (auto local = s->localStream()) {
        // Kept apart from subscriptions_ because the connection itself serves as the flag for
        // "already listening"; the state handler below tests it before connecting.
        localFrames_ = connect(local.get(), &MediaStream::videoFrame, this, [this](const QImage& f) {
            localFrame_ = f;
            update();
        });
    }
    // Runs on each state change until a local stream is found, then connects once. The raw pointer
    // can be captured because this handler is called from a signal of that same object.
    subscriptions_.push_back(connect(s, &WebRtcService::onCallStateChanged, this, [this, s](CallState) {
        // The local stream exists once the call's media is up.
        if (!localFrames_ && s->localStream()) {
            localFrames_ = connect(s->localStream().get(), &MediaStream::videoFrame, this, [this](const QImage& f) {
                localFrame_ = f;
                update();
            });
        }
    }));
    // A call that ended before the screen subscribed sends no further signal, so the fade and the
    // closing countdown are started by hand.
    if (state_ == CallState::ended) onState(state_);
}

// A repeated "ended" does not replay the fade: it is skipped while running and after reaching 1.
// The closing timer, however, starts over with each such report, which puts off leaving the
// screen.
void CallScreen::onState(CallState state) {
    state_ = state;
    if (state == CallState::ended) {
        if (fade_->state() != QAbstractAnimation::Running && endedFade_ < 1.0) fade_->start();
        closeTimer_.start();
    }
    updateChildren();
    update();
}

// The old stream is disconnected before it is replaced, so a late frame from it cannot overwrite
// the new picture. The last frame of the new stream fills the time until the next one arrives. A
// null stream clears the picture, and the placeholder returns.
void CallScreen::setRemoteStream(std::shared_ptr<MediaStream> stream) {
    disconnect(remoteFrames_);
    remote_ = std::move(stream);
    remoteFrame_ = remote_ ? remote_->lastFrame() : QImage();
    refreshPaintedTexts();
    if (remote_) {
        remoteFrames_ = connect(remote_.get(), &MediaStream::videoFrame, this, [this](const QImage& f) {
            // Remembered so that the text list is rebuilt when a picture appears or vanishes and
            // not for each video frame; ordinary frames just repaint.
            const bool had = !remoteFrame_.isNull();
            remoteFrame_ = f;
            // The first frame takes the place of the placeholder and its texts.
            if (had != !remoteFrame_.isNull()) refreshPaintedTexts();
            update();
        });
    }
}

// Visibility is set before the layout, because a hidden video row does not count in the size hint
// from which layoutChildren takes the height of the controls. The painted texts come last, since
// they depend on the result.
void CallScreen::updateChildren() {
    backButton_->setVisible(ready_);
    controls_->setVisible(controlsShown());
    videoRow_->setVisible(args_.isVideo);
    incomingPanel_->setVisible(incomingPanelShown());
    errorLabel_->setText(error_);
    errorLabel_->setAccessibleName(error_);
    errorLabel_->setVisible(errorShown());
    layoutChildren();
    refreshPaintedTexts();
}

// Keeps the controls at the bottom edge at their preferred height and lets the incoming panel
// cover everything. It runs again on each resize and each updateChildren, as the error label
// follows the placeholder's centre.
void CallScreen::layoutChildren() {
    backButton_->setGeometry(12, 12, 40, 40);
    const int h = controls_->sizeHint().height();
    controls_->setGeometry(0, height() - h, width(), h);
    incomingPanel_->setGeometry(rect());
    // Where the placeholder draws its status line (below the avatar and the name).
    const int errorTop = qRound(placeholderCentre().y()) + 111;
    // The offset of 111 used for the top is 55 (half the avatar) + 20 + 36, the same steps
    // placeholderLayout takes down to the status line. The height is at most 96, less near the
    // bottom edge, and not below 0 in a very small window.
    errorLabel_->setGeometry(24, errorTop, std::max(0, width() - 48), std::max(0, std::min(96, height() - errorTop)));
    // The incoming panel fills the whole screen, so the back button has to be lifted above it to
    // stay visible and clickable.
    backButton_->raise();
}

void CallScreen::resizeEvent(QResizeEvent*) {
    layoutChildren();
    refreshPaintedTexts();  // where the texts lie
}

// For changes that affect painted text but no child widget; a change in visibility or in the error
// needs updateChildren instead.
void CallScreen::changed() {
    refreshPaintedTexts();
    update();
}

// Having a frame is not enough: a voice call, or a video call that is not connected, keeps the
// placeholder even if a picture is stored.
bool CallScreen::remoteVideoShown() const {
    return args_.isVideo && state_ == CallState::connected && !remoteFrame_.isNull();
}

// Describes as data what paintEvent draws as text, each entry with its key, content, area and
// spoken role. Conditions and rectangles repeat those of the paint methods; a text added or moved
// in one place needs the same change here.
QList<ui::PaintedText> CallScreen::currentPaintedTexts() const {
    QList<ui::PaintedText> texts;
    // Before the screen is ready only a progress indicator shows.
    if (!ready_) return texts;
    auto line = [](const QRectF& area, const QFont& font, const QString& text) {
        // The painted line's own extent, centred in its area.
        const qreal w = std::min(area.width(), QFontMetricsF(font).horizontalAdvance(text));
        return QRectF(area.center().x() - w / 2, area.top(), w, area.height()).toAlignedRect();
    };
    if (!remoteVideoShown()) {
        const PlaceholderLayout l = placeholderLayout();
        texts.append({QStringLiteral("initials"), initials(args_.peerJid), l.avatar.toAlignedRect(), QStringLiteral("Profilbild")});
        // The entry carries the name before it is shortened to the window width, but its area is
        // measured from the shortened form, because that is what is visible.
        texts.append({QStringLiteral("name"), extractUsername(args_.peerJid),
                      line(l.name, nameFont(), shownName()), QStringLiteral("Gesprächspartner")});
        if (!errorShown()) {
            const QString status = statusText(state_, duration_);
            // The role changes with the state: once connected the line holds the running time,
            // before and after that a status word.
            texts.append({QStringLiteral("status"), status, line(l.status, AppTheme::bodyMedium().font(), status),
                          state_ == CallState::connected ? QStringLiteral("Gesprächsdauer") : QStringLiteral("Anrufstatus")});
        }
        if (!l.held.isEmpty()) {
            texts.append({QStringLiteral("held"), QStringLiteral("GEHALTEN"), line(l.held, heldFont(), QStringLiteral("GEHALTEN")), {}});
        }
        if (!l.notice.isEmpty()) texts.append({QStringLiteral("notice"), notice_, l.notice.toAlignedRect(), {}});
        // The incoming panel lies over the placeholder, with texts of its own.
        for (ui::PaintedText& t : texts) t.covered = incomingPanelShown();
    }
    if (state_ == CallState::connected) {
        texts.append({QStringLiteral("quality"), QStringLiteral("GUT"), qualityRect().toAlignedRect(),
                      QStringLiteral("Verbindungsqualität")});
        if (!words_.isEmpty()) {
            const QRectF box = safetyWordsBox();
            // The insets divide the 70 px box: the words get 70 - 10 - 34 = 26 px and the hint
            // below gets 70 - 40 - 8 = 22 px. paintSafetyWords uses the same numbers.
            texts.append({QStringLiteral("words"), safetyWordsLine(words_), box.adjusted(8, 10, -8, -34).toAlignedRect(), {}});
            texts.append({QStringLiteral("hint"), QString::fromUtf8(kSafetyWordsHint), box.adjusted(8, 40, -8, -8).toAlignedRect(), {}});
        }
    }
    return texts;
}

// Sends the request and changes nothing on the screen; the panel goes away when the service
// reports a new state through onState.
void CallScreen::acceptCall() {
    if (service_) startDetached(service_->acceptCall(args_.callId.value_or(QString())), QStringLiteral("accepting call"));
}

void CallScreen::declineCall() {
    if (service_) startDetached(service_->declineCall(args_.callId.value_or(QString())), QStringLiteral("declining call"));
}

void CallScreen::endCall() {
    if (service_) service_->endCall();
}

// Ends a connecting or connected call and then asks to leave at once, without waiting for the
// "ended" state or the closing delay.
void CallScreen::back() {
    if (service_ && (state_ == CallState::connected || state_ == CallState::connecting)) service_->endCall();
    emit leaveRequested();
}

// Paints from back to front: page colour, remote picture or placeholder, local preview, quality
// mark, shade behind the controls, dimming, safety words and finally the end overlay, which covers
// all the rest. Moving a step changes what hides what. Child widgets lie above all of it.
void CallScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), AppTheme::current().pageBackground());
    if (!ready_) {
        // Progress indicator: an accent arc in the centre.
        p.setPen(QPen(AppTheme::current().primary(), 3));
        // Qt counts arc angles in sixteenths of a degree: the arc starts at 90 degrees, the top,
        // and runs 270 degrees clockwise, leaving a quarter open.
        p.drawArc(QRectF(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36), 90 * 16, -270 * 16);
        return;
    }
    if (remoteVideoShown()) {
        p.drawImage(coverRect(remoteFrame_.size(), rect()), remoteFrame_);
    } else {
        paintPlaceholder(p);
    }
    // Local preview, mirrored.
    if (args_.isVideo && videoOn_ && !localFrame_.isNull()) {
        const QRectF tile(width() - 20 - 160, 70, 160, 200);
        // The rounded clip trims the part of the frame that coverRect lets overhang. Restoring the
        // painter removes the clip, so that the outline and the later layers are drawn in full.
        p.save();
        p.setClipPath(AppShape::rounded(tile, 8));
        const QImage mirrored = localFrame_.mirrored(true, false);
        p.drawImage(coverRect(mirrored.size(), tile), mirrored);
        p.restore();
        p.setPen(QPen(AppTheme::current().primary(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(AppShape::rounded(tile, 8));
    }
    if (state_ == CallState::connected) {
        // Top bar: signal and "GUT".
        p.setFont(TextStyle{colors::green, 12, QFont::Bold}.font());
        p.setPen(QColor::fromRgba(colors::green));
        const QRectF text = qualityRect();
        p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("GUT"));
        p.drawPixmap(QPointF(text.left() - 22, 24), AppIcons::pixmap(AppIcon::Signal, colors::green, 16, devicePixelRatioF()));
    }
    if (controlsShown()) {
        // The shade begins 40 px above the controls and goes from transparent to nearly opaque, so
        // labels stay readable over a video without a hard edge.
        const QRectF area(0, controls_->y() - 40, width(), height() - controls_->y() + 40);
        QLinearGradient g(area.topLeft(), area.bottomLeft());
        g.setColorAt(0, withOpacity(colors::page, 0));
        g.setColorAt(1, withOpacity(colors::page, 0.95));
        p.fillRect(area, g);
    }
    if (state_ == CallState::connecting || state_ == CallState::ringing) {
        p.fillRect(rect(), withOpacity(colors::page, 0.45));
    }
    if (state_ == CallState::connected && !words_.isEmpty()) paintSafetyWords(p);
    if (state_ == CallState::ended) paintEnded(p);
}

// For a window 400 px wide this is x 344 to 384 and y 20 to 44. The signal icon is placed 22 px to
// its left: 16 for the icon and a gap of 6.
QRectF CallScreen::qualityRect() const { return QRectF(width() - 16 - 40, 20, 40, 24); }

// Stacks the lines downwards from the centre. With the centre at y = 300 the avatar spans 245 to
// 355, the name starts at 375, the status at 411 and the next line at 437. "GEHALTEN" takes that
// place when shown and moves the notice to 463. A line that is not shown keeps an empty rectangle,
// which callers test instead of repeating the condition.
CallScreen::PlaceholderLayout CallScreen::placeholderLayout() const {
    PlaceholderLayout l;
    const QPointF c = placeholderCentre();
    l.avatar = QRectF(c.x() - 55, c.y() - 55, 110, 110);
    qreal y = l.avatar.bottom() + 20;
    l.name = QRectF(0, y, width(), 30);
    y += 36;
    l.status = QRectF(0, y, width(), 22);
    y += 26;
    if (onHold_ && state_ == CallState::connected) {
        l.held = QRectF(0, y, width(), 22);
        y += 26;
    }
    if (!notice_.isEmpty()) l.notice = QRectF(24, y, width() - 48, 40);
    return l;
}

// Leaves 24 px free on either side; the lower limit of 0 covers windows narrower than the two
// margins.
QString CallScreen::shownName() const {
    return elideToWidth(extractUsername(args_.peerJid), QFontMetrics(nameFont()),
                        std::max(0, width() - 48));
}

void CallScreen::paintPlaceholder(QPainter& p) {
    // The ring turns yellow with the hold flag in any state, whereas the word "GEHALTEN" also
    // requires a connected call.
    const QRgb ring = onHold_ ? colors::yellow : colors::orange;
    const PlaceholderLayout l = placeholderLayout();
    p.setPen(QPen(QColor::fromRgba(ring), 2));
    p.setBrush(QColor::fromRgba(colors::surface));
    p.drawEllipse(l.avatar);
    p.setFont(TextStyle{ring, 40, QFont::Bold}.font());
    p.setPen(QColor::fromRgba(ring));
    p.drawText(l.avatar, Qt::AlignCenter, initials(args_.peerJid));
    p.setFont(nameFont());
    p.setPen(QColor::fromRgba(colors::green));
    p.drawText(l.name, Qt::AlignHCenter, shownName());
    p.setFont(AppTheme::bodyMedium().font());
    p.setPen(QColor::fromRgba(colors::grey));
    // A call that could not start shows why instead (the error label).
    if (!errorShown()) p.drawText(l.status, Qt::AlignHCenter, statusText(state_, duration_));
    if (!l.held.isEmpty()) {
        p.setFont(heldFont());
        p.setPen(QColor::fromRgba(colors::yellow));
        p.drawText(l.held, Qt::AlignHCenter, QStringLiteral("GEHALTEN"));
    }
    if (!l.notice.isEmpty()) {
        p.setFont(AppTheme::bodySmall().font());
        p.setPen(QColor::fromRgba(colors::yellow));
        p.drawText(l.notice, Qt::AlignHCenter | Qt::TextWordWrap, notice_);
    }
}

// Measured from the bottom edge: in a window 700 px high the box runs from 480 to 550, leaving 150
// px beneath it for the controls.
QRectF CallScreen::safetyWordsBox() const { return QRectF(24, height() - 150 - 70, width() - 48, 70); }

// Normally 60 px above the middle, moved up when the safety words need the room. At a height of
// 500 the box starts at 280 and 145 px are needed above it, so the centre moves from 190 to 135.
// Holding needs 26 more and would give 109; the limit of 115 then applies. That limit comes last,
// so in a low window keeping clear of the back button wins over keeping clear of the box.
QPointF CallScreen::placeholderCentre() const {
    qreal y = height() / 2.0 - 60;
    if (state_ == CallState::connected && !words_.isEmpty()) {
        // From the centre to the end of the status line (and of "GEHALTEN"), and a gap.
        const qreal below = 55 + 20 + 36 + 22 + (onHold_ ? 26 : 0) + 12;
        y = std::min(y, safetyWordsBox().top() - below);
    }
    // Never under the back button.
    return QPointF(width() / 2.0, std::max(y, 52.0 + 8 + 55));
}

// The joined string is used to measure the whole line, so that the separately drawn pieces start
// at the right x and end up centred. The separator has to be identical in both places, or the line
// would shift sideways.
void CallScreen::paintSafetyWords(QPainter& p) {
    const QString words = words_.join(QStringLiteral("  ·  "));
    const QString hint = QString::fromUtf8(kSafetyWordsHint);
    const QRectF box = safetyWordsBox();
    p.setPen(QPen(withOpacity(colors::orange, 0.5), 1));
    p.setBrush(withOpacity(colors::surface, 0.85));
    p.drawPath(AppShape::rounded(box, AppShape::controlRadius()));
    // Word by word, the separators between them: each word a text of its own.
    const QFont font = TextStyle{colors::orange, 18, QFont::Bold}.font();
    const QFontMetricsF metrics(font);
    const QString separator = QStringLiteral("  ·  ");
    const QRectF line = box.adjusted(8, 10, -8, -34);
    qreal x = line.center().x() - metrics.horizontalAdvance(words) / 2;
    // Drawing at a point positions the baseline and not the top, so the font height is centred in
    // the line first and the ascent is added to it.
    const qreal baseline = line.top() + (line.height() - metrics.height()) / 2 + metrics.ascent();
    p.setFont(font);
    p.setPen(QColor::fromRgba(colors::orange));
    for (qsizetype i = 0; i < words_.size(); ++i) {
        // The separator goes before each word but the first, so three words get two separators and
        // a single word gets none.
        if (i > 0) {
            p.drawText(QPointF(x, baseline), separator);
            x += metrics.horizontalAdvance(separator);
        }
        p.drawText(QPointF(x, baseline), words_[i]);
        x += metrics.horizontalAdvance(words_[i]);
    }
    p.setFont(AppTheme::labelSmall().font());
    p.setPen(QColor::fromRgba(colors::grey));
    p.drawText(box.adjusted(8, 40, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, hint);
}

// The painter's opacity scales everything drawn here, so background, icon and text fade in
// together as endedFade_ goes from 0 to 1. The 56 px icon ends at the vertical centre and the text
// starts 12 px below it. Restoring resets the opacity.
void CallScreen::paintEnded(QPainter& p) {
    p.save();
    p.setOpacity(endedFade_);
    p.fillRect(rect(), withOpacity(colors::page, 0.85));
    const QPointF c(width() / 2.0, height() / 2.0);
    p.drawPixmap(QPointF(c.x() - 28, c.y() - 56), AppIcons::pixmap(AppIcon::CallEnd, colors::red, 56, devicePixelRatioF()));
    p.setFont(TextStyle{colors::red, 22, QFont::Bold}.font());
    p.setPen(QColor::fromRgba(colors::red));
    p.drawText(QRectF(0, c.y() + 12, width(), 30), Qt::AlignHCenter, QStringLiteral("ANRUF BEENDET"));
    p.restore();
}

}  // namespace brenvoly
