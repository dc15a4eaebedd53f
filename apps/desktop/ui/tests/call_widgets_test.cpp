// The call screen and the incoming-call overlay over a real call service (recording WebRTC
// platform, bridge logged in at the loopback test server), driven with QTest.
#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/services/call_sound_service.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/tests/chat_client_stack.h"
#include "desktop/tests/fake_audio_player.h"
#include "desktop/tests/fake_webrtc_platform.h"
#include "desktop/ui/call_control_button.h"
#include "desktop/ui/call_screen.h"
#include "desktop/ui/incoming_call_overlay.h"
#include "shared/util/bounded_text.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

using testing::waitUntil;

Json invite(const QString& callId, bool video, const QString& reason = {}) {
    Json e{{"type", "call_invite"}, {"callId", json::toStd(callId)}, {"from", "alice@brenvoly.de"}, {"isVideo", video}};
    if (!reason.isEmpty()) e["reason"] = json::toStd(reason);
    return e;
}

struct Env {
    Env() : bob(env, dir.filePath(QStringLiteral("bob"))) {
        env.server.addAccount(QStringLiteral("bob"), QStringLiteral("pw"));
        EXPECT_TRUE(bob.login(QStringLiteral("bob"), QStringLiteral("pw")));
        sounds = std::make_unique<CallSoundService>(std::make_shared<testing::FakeAudioPlayerFactory>());
        WebRtcServiceOptions o;
        o.sounds = sounds.get();
        o.endedToIdle = std::chrono::milliseconds(100);
        service = std::make_unique<WebRtcService>(bob.bridge(), bob.chat(), platform, o);
    }
    QTemporaryDir dir;
    testing::ChatServerEnv env;
    testing::ChatClientStack bob;
    testing::FakeWebRtcPlatform platform;
    std::unique_ptr<CallSoundService> sounds;
    std::unique_ptr<WebRtcService> service;
};

// Pictures for review: BRENVOLY_GALLERY_DIR names a folder to write them to.
void snapshot(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("BRENVOLY_GALLERY_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

TEST(CallScreenText, HelpersFollowTheirRules) {
    EXPECT_EQ(CallScreen::extractUsername(QStringLiteral("anna@x.de")), QStringLiteral("anna"));
    EXPECT_EQ(CallScreen::extractUsername(QStringLiteral("anna")), QStringLiteral("anna"));
    EXPECT_EQ(CallScreen::initials(QStringLiteral("anna berg@x.de")), QStringLiteral("AB"));
    EXPECT_EQ(CallScreen::initials(QStringLiteral("anna@x.de")), QStringLiteral("A"));
    EXPECT_EQ(CallScreen::initials(QStringLiteral("zed")), QStringLiteral("Z"));
    EXPECT_EQ(CallScreen::initials(QString()), QStringLiteral("?"));
    // A name of any length: the screen shows (and paints on every tick) only its start.
    const QString huge(1024 * 1024, QLatin1Char('W'));
    EXPECT_EQ(CallScreen::extractUsername(huge + QStringLiteral("@x.de")), huge.left(kShownLineMaxUnits) + QChar(0x2026));
    EXPECT_EQ(CallScreen::initials(huge + QStringLiteral(" berg@x.de")), QStringLiteral("W"));
    using std::chrono::milliseconds;
    EXPECT_EQ(CallScreen::formatDuration(milliseconds(0)), QStringLiteral("00:00"));
    EXPECT_EQ(CallScreen::formatDuration(milliseconds(65'900)), QStringLiteral("01:05"));
    EXPECT_EQ(CallScreen::formatDuration(milliseconds(3'599'000)), QStringLiteral("59:59"));
    EXPECT_EQ(CallScreen::formatDuration(milliseconds(3'600'000)), QStringLiteral("01:00:00"));
    EXPECT_EQ(CallScreen::formatDuration(milliseconds(37'230'000)), QStringLiteral("10:20:30"));
    EXPECT_EQ(CallScreen::statusText(CallState::connecting, milliseconds(0)), QStringLiteral("VERBINDE..."));
    EXPECT_EQ(CallScreen::statusText(CallState::idle, milliseconds(0)), QStringLiteral("ANRUF AKTIV"));
    EXPECT_EQ(CallScreen::statusText(CallState::ended, milliseconds(0)), QStringLiteral("ANRUF BEENDET"));
    const CallScreenArgs a = CallScreenArgs::fromExtra({{QStringLiteral("peerJid"), QStringLiteral("alice")},
                                                        {QStringLiteral("isVideo"), true}});
    EXPECT_EQ(a.peerJid, QStringLiteral("alice"));
    EXPECT_FALSE(a.isIncoming);
    EXPECT_TRUE(a.isVideo);
    EXPECT_FALSE(a.callId.has_value());
}

TEST(CallScreen, StartsFromTheStateSetBeforeItOpened) {
    Env e;
    // The chat panel places the call, then opens the screen.
    QCoro::waitFor(e.service->callPeer(QStringLiteral("alice"), false));
    CallScreen screen(*e.service, CallScreenArgs{QStringLiteral("alice"), false, false, std::nullopt});
    screen.resize(800, 600);
    screen.show();
    EXPECT_FALSE(screen.isReady());
    ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
    EXPECT_EQ(screen.shownState(), CallState::connecting);
    EXPECT_TRUE(screen.controlsShown());
    EXPECT_FALSE(screen.incomingPanelShown());
    EXPECT_EQ(e.platform.connections.size(), 1u);  // the screen's own callPeer changed nothing
    snapshot(screen, QStringLiteral("call_screen_connecting"));

    // Mute, hold; then the back button hangs the connecting call up.
    QTest::mouseClick(screen.button(QStringLiteral("MIKRO")), Qt::LeftButton);
    EXPECT_TRUE(screen.microphoneMuted());
    EXPECT_FALSE(e.service->localStream()->audioTracks().front()->enabled());
    ASSERT_NE(screen.button(QStringLiteral("STUMM")), nullptr);
    QSignalSpy leave(&screen, &CallScreen::leaveRequested);
    QTest::mouseClick(screen.button(QStringLiteral("Zurück")), Qt::LeftButton);
    EXPECT_EQ(leave.size(), 1);
    EXPECT_EQ(e.service->callState(), CallState::ended);
}

TEST(CallScreen, AcceptedCallShowsConnectedWordsAndTheEnd) {
    Env e;
    e.service->handleCallEvent(invite(QStringLiteral("c1"), false));
    QElapsedTimer sinceAccept;
    sinceAccept.start();
    QCoro::waitFor(e.service->acceptCall(QStringLiteral("c1")));
    CallScreen screen(*e.service, CallScreenArgs{QStringLiteral("alice@brenvoly.de"), true, false, QStringLiteral("c1")});
    screen.resize(800, 600);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
    // Not the incoming panel again: the call is already accepted.
    EXPECT_EQ(screen.shownState(), CallState::connected);
    EXPECT_FALSE(screen.incomingPanelShown());
    // The clock starts at the accept, not at some earlier moment.
    EXPECT_GE(screen.shownDuration().count(), 0);
    EXPECT_LE(screen.shownDuration().count(), sinceAccept.elapsed());

    // The offer comes in; the words appear.
    testing::FakePeerConnection caller;
    e.service->handleCallEvent(Json{{"type", "call_offer"}, {"from", "alice@brenvoly.de"}, {"callId", "c1"},
                                    {"sdp", Json{{"sdp", json::toStd(caller.sdp())}, {"type", "offer"}}}});
    ASSERT_TRUE(waitUntil([&] { return screen.shownWords().size() == 4; }));
    snapshot(screen, QStringLiteral("call_screen_connected"));
    // In a low window the name and the status line stay clear of the words: the box's upper
    // margin, above the words, is its plain fill.
    for (const int h : {540, 580, 600, 800}) {
        SCOPED_TRACE(h);
        screen.resize(800, h);
        const QImage img = screen.grab().toImage();
        const int top = h - 220;  // the box's top edge
        const QColor fill = img.pixelColor(400, top + 3);
        int marked = 0;
        for (int y = top + 2; y <= top + 8; ++y) {
            for (int x = 300; x <= 500; ++x) marked += img.pixelColor(x, y) != fill;
        }
        EXPECT_EQ(marked, 0);
    }
    screen.resize(800, 600);

    QSignalSpy leave(&screen, &CallScreen::leaveRequested);
    QTest::mouseClick(screen.button(QStringLiteral("Anruf beenden")), Qt::LeftButton);
    EXPECT_EQ(screen.shownState(), CallState::ended);
    ASSERT_TRUE(waitUntil([&] { return screen.endedFade() >= 1.0; }));
    snapshot(screen, QStringLiteral("call_screen_ended"));
    EXPECT_TRUE(leave.wait(30000));
    EXPECT_EQ(leave.size(), 1);
}

TEST(CallScreen, IncomingPanelAcceptsWithTheRouteCallId) {
    Env e;
    e.service->handleCallEvent(invite(QStringLiteral("c9"), true));
    CallScreen screen(*e.service, CallScreenArgs{QStringLiteral("alice@brenvoly.de"), true, true, QStringLiteral("c9")});
    screen.resize(800, 600);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
    EXPECT_TRUE(screen.incomingPanelShown());
    snapshot(screen, QStringLiteral("call_screen_incoming"));
    QTest::mouseClick(screen.button(QStringLiteral("ANNEHMEN")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen.shownState() == CallState::connected; }));
    EXPECT_FALSE(screen.incomingPanelShown());
    EXPECT_TRUE(screen.controlsShown());
    ASSERT_NE(screen.button(QStringLiteral("VIDEO")), nullptr);
}

TEST(IncomingCallOverlay, ShowsTheInviteAboveEveryPageAndAccepts) {
    Env e;
    QWidget shell;
    shell.resize(900, 640);
    auto* settings = new QWidget(&shell);  // another page of the shell in front
    settings->setGeometry(shell.rect());
    std::vector<QVariantMap> opened;
    IncomingCallOverlay overlay(*e.service, [&](const QVariantMap& m) { opened.push_back(m); }, &shell);
    shell.show();
    EXPECT_FALSE(overlay.isVisible());

    e.service->handleCallEvent(invite(QStringLiteral("c1"), false, QStringLiteral("Kurz wegen morgen")));
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.geometry(), shell.rect());
    auto* later = new QWidget(&shell);  // a page opened while it rings stays below the card
    later->setGeometry(shell.rect());
    later->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(shell.childAt(QPoint(450, 320)) == later, false);
    snapshot(shell, QStringLiteral("incoming_call_overlay"));

    QTest::mouseClick(overlay.acceptButton(), Qt::LeftButton);
    EXPECT_FALSE(overlay.isVisible());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].value(QStringLiteral("peerJid")).toString(), QStringLiteral("alice@brenvoly.de"));
    EXPECT_TRUE(opened[0].value(QStringLiteral("isIncoming")).toBool());
    EXPECT_FALSE(opened[0].value(QStringLiteral("isVideo")).toBool());
    EXPECT_EQ(opened[0].value(QStringLiteral("callId")).toString(), QStringLiteral("c1"));
    EXPECT_TRUE(waitUntil([&] { return e.service->callState() == CallState::connected; }));
}

TEST(IncomingCallOverlay, DeclineHidesTheCardOnly) {
    Env e;
    QWidget shell;
    shell.resize(900, 640);
    IncomingCallOverlay overlay(*e.service, [](const QVariantMap&) { FAIL() << "no route on decline"; }, &shell);
    shell.show();
    e.service->handleCallEvent(invite(QStringLiteral("c1"), true));
    ASSERT_TRUE(overlay.isVisible());
    QTest::mouseClick(overlay.declineButton(), Qt::LeftButton);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(e.service->callState(), CallState::idle);
}

// A caller's reason of any length: the card keeps and paints only its start, on every frame.
TEST(IncomingCallOverlay, KeepsOnlyTheStartOfALongReason) {
    Env e;
    QWidget shell;
    shell.resize(900, 640);
    IncomingCallOverlay overlay(*e.service, [](const QVariantMap&) {}, &shell);
    shell.show();
    const QString reason = QString(1024 * 1024, QLatin1Char('W'));
    e.service->handleCallEvent(invite(QStringLiteral("c1"), false, reason));
    ASSERT_TRUE(overlay.isVisible());
    ASSERT_TRUE(overlay.call().has_value());
    EXPECT_EQ(overlay.call()->reason, reason.left(kShownLineMaxUnits) + QChar(0x2026));
    EXPECT_EQ(overlay.call()->callId, QStringLiteral("c1"));
    EXPECT_FALSE(overlay.grab().isNull());
}

// By keyboard: the ringing card takes the focus on "Annehmen", Tab stays on its two buttons,
// Escape declines, and the focus returns to the control that had it.
TEST(IncomingCallOverlay, KeyboardHoldsTheCardEscapeDeclinesAndTheFocusReturns) {
    Env e;
    QWidget shell;
    shell.resize(900, 640);
    auto* page = new QPushButton(QStringLiteral("Seite"), &shell);
    IncomingCallOverlay overlay(*e.service, [](const QVariantMap&) { FAIL() << "no route on decline"; }, &shell);
    shell.show();
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    page->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), page);
    e.service->handleCallEvent(invite(QStringLiteral("c1"), false));
    ASSERT_TRUE(overlay.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), overlay.acceptButton());
    QTest::keyClick(overlay.acceptButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), overlay.declineButton());
    QTest::keyClick(overlay.declineButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), overlay.acceptButton());
    QTest::keyClick(overlay.acceptButton(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !overlay.isVisible(); }));
    EXPECT_EQ(e.service->callState(), CallState::idle);
    EXPECT_EQ(QApplication::focusWidget(), page);
}

}  // namespace
}  // namespace brenvoly

namespace brenvoly {
namespace {

// Holding a call button down shrinks it (and darkens the hang-up red); letting go brings it back.
TEST(CallControlButton, PressShrinksAndColoursTheTileAndReleaseRestores) {
    struct Case {
        const char* name;
        std::function<CallControlButton*()> make;
        qreal pressedScale;
        QRgb restColor;
        QRgb pressedColor;
    };
    const std::vector<Case> cases{
        {"hang-up", [] { return CallControlButton::hangUp(nullptr); }, 0.9, ui::colors::callRed, ui::colors::callRedPressed},
        {"answer", [] { return CallControlButton::answer(ui::AppIcon::Phone, QStringLiteral("ANNEHMEN"), ui::colors::green, nullptr); },
         0.9, ui::colors::green, ui::colors::green},
        {"toggle",
         [] {
             return CallControlButton::toggle(ui::AppIcon::Mic, ui::AppIcon::MicOff, QStringLiteral("MIKRO"),
                                              QStringLiteral("STUMM"), ui::colors::orange, true, nullptr);
         },
         0.88, ui::colors::darkBorder, ui::colors::darkBorder},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CallControlButton> b(c.make());
        b->show();
        EXPECT_EQ(b->pressScale(), 1.0) << c.name;
        EXPECT_EQ(b->fillColor().rgba(), c.restColor) << c.name;
        QTest::mousePress(b.get(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return b->pressProgress() == 1.0; })) << c.name;
        EXPECT_DOUBLE_EQ(b->pressScale(), c.pressedScale) << c.name;
        EXPECT_EQ(b->fillColor().rgba(), c.pressedColor) << c.name;
        QTest::mouseRelease(b.get(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return b->pressProgress() == 0.0; })) << c.name;
        EXPECT_EQ(b->pressScale(), 1.0) << c.name;
        EXPECT_EQ(b->fillColor().rgba(), c.restColor) << c.name;
        // A quick tap (press and release at once) still plays the whole press and returns.
        QSignalSpy clicked(b.get(), &QAbstractButton::clicked);
        QTest::mouseClick(b.get(), Qt::LeftButton);
        EXPECT_EQ(clicked.size(), 1) << c.name;
        EXPECT_TRUE(b->isAnimating()) << c.name;
        ASSERT_TRUE(waitUntil([&] { return !b->isAnimating(); })) << c.name;
        EXPECT_EQ(b->pressProgress(), 0.0) << c.name;
        EXPECT_EQ(b->fillColor().rgba(), c.restColor) << c.name;
    }
}

// The toggles of the call screen: a tap flips the control's state, label and checked state.
TEST(CallScreen, TogglesFlipTheirStateLabelAndCheckedState) {
    Env e;
    QCoro::waitFor(e.service->callPeer(QStringLiteral("alice"), true));
    CallScreen screen(*e.service, CallScreenArgs{QStringLiteral("alice"), false, true, std::nullopt});
    screen.resize(800, 600);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
    struct Toggle {
        QString on;
        QString off;
        std::function<bool()> state;  // the screen's flag, true while the toggle is active
    };
    const std::vector<Toggle> toggles{
        {QStringLiteral("MIKRO"), QStringLiteral("STUMM"), [&] { return !screen.microphoneMuted(); }},
        {QStringLiteral("LAUTSPRECHER"), QStringLiteral("OHNE LSP."), [&] { return screen.speakerOn(); }},
        {QStringLiteral("HALTEN"), QStringLiteral("FORTS."), [&] { return !screen.onHold(); }},
        {QStringLiteral("VIDEO"), QStringLiteral("VIDEO AUS"), [&] { return screen.videoOn(); }},
    };
    for (const Toggle& t : toggles) {
        auto* b = qobject_cast<CallControlButton*>(screen.button(t.on));
        ASSERT_NE(b, nullptr) << t.on.toStdString();
        EXPECT_TRUE(b->isCheckable());
        EXPECT_TRUE(b->isChecked());
        EXPECT_TRUE(t.state());
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_FALSE(t.state()) << t.on.toStdString();
        EXPECT_FALSE(b->isChecked());
        EXPECT_FALSE(b->isActive());
        EXPECT_EQ(b->accessibleName(), t.off);
        EXPECT_EQ(b->fillColor().rgba(), ui::colors::surface);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_TRUE(t.state()) << t.on.toStdString();
        EXPECT_TRUE(b->isChecked());
        EXPECT_EQ(b->accessibleName(), t.on);
        EXPECT_EQ(b->fillColor().rgba(), ui::colors::darkBorder);
    }
    // The camera switch has no state of its own.
    auto* flip = qobject_cast<CallControlButton*>(screen.button(QStringLiteral("WECHSELN")));
    ASSERT_NE(flip, nullptr);
    EXPECT_FALSE(flip->isCheckable());
    EXPECT_EQ(qobject_cast<CallControlButton*>(screen.button(QStringLiteral("Anruf beenden")))->kind(),
              CallControlButton::Kind::hangUp);
}

// A page whose left half is white and right half black, to see the blur at the seam.
class HalvesPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width() / 2, height()), Qt::white);
        p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::black);
    }
};

TEST(IncomingCallOverlay, BlursWhatLiesBehindTheCard) {
    Env e;
    QWidget shell;
    shell.resize(800, 600);
    auto* page = new HalvesPage(&shell);
    page->setGeometry(shell.rect());
    IncomingCallOverlay overlay(*e.service, [](const QVariantMap&) {}, &shell);
    shell.show();
    EXPECT_TRUE(overlay.backdrop().isNull());
    e.service->handleCallEvent(invite(QStringLiteral("c1"), false));
    ASSERT_TRUE(overlay.isVisible());
    const QImage& b = overlay.backdrop();
    ASSERT_EQ(b.size(), shell.size() * b.devicePixelRatio());
    const qreal dpr = b.devicePixelRatio();
    auto grey = [&](int x) { return qGray(b.pixel(static_cast<int>(x * dpr), static_cast<int>(300 * dpr))); };
    // Far from the seam the halves keep their colour; at the seam they run into each other, and
    // the run is as wide as a Gaussian of sigma 8 makes it (about 3 sigma to each side).
    EXPECT_GT(grey(100), 245);
    EXPECT_LT(grey(700), 10);
    EXPECT_GT(grey(400 - 8), 150);
    EXPECT_LT(grey(400 - 8), 245);
    EXPECT_GT(grey(400 + 8), 10);
    EXPECT_LT(grey(400 + 8), 105);
    EXPECT_GT(grey(400 - 40), 245);
    EXPECT_LT(grey(400 + 40), 10);
    EXPECT_DOUBLE_EQ(IncomingCallOverlay::kBlurSigma, 8);
    EXPECT_DOUBLE_EQ(IncomingCallOverlay::kTintOpacity, 0.85);
    // The card as drawn: the blurred page under the tint, so the halves still show faintly.
    const QImage shot = overlay.grab().toImage();
    const int leftGrey = qGray(shot.pixel(20, 20));
    const int rightGrey = qGray(shot.pixel(shot.width() - 20, 20));
    EXPECT_GT(leftGrey, rightGrey + 20);
    QTest::mouseClick(overlay.declineButton(), Qt::LeftButton);
    EXPECT_TRUE(overlay.backdrop().isNull());
}

}  // namespace
}  // namespace brenvoly
