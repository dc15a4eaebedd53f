// The call screen and the incoming-call overlay over a real call service (recording WebRTC
// platform, bridge logged in at the loopback test server), driven with QTest.
#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "desktop/services/call_sound_service.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/tests/chat_client_stack.h"
#include "desktop/tests/fake_audio_player.h"
#include "desktop/tests/fake_webrtc_platform.h"
#include "desktop/ui/call_screen.h"
#include "desktop/ui/incoming_call_overlay.h"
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

}  // namespace
}  // namespace brenvoly
