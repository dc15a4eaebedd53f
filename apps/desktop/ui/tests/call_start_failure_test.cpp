// A call placed from the chat panel of a complete App whose WebRTC platform finds no devices:
// the call screen says why in German, the call state stays idle and nothing reaches the peer.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "desktop/platform/gst_webrtc_platform.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/ui/call_screen.h"
#include "desktop/ui/chat_panel.h"
#include "desktop/ui/chat_panel_header.h"
#include "desktop/ui/main_screen.h"
#include "shared/models/jid.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

TEST(CallStartFailure, WithoutMicrophoneOrCameraTheCallScreenSaysWhyAndTheCallStaysIdle) {
    QTemporaryDir dir;
    AppServerEnv env;
    env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
    env.server.addAccount(QStringLiteral("bob"), QStringLiteral("pw-bob"));
    // The App's own WebRTC platform, on a machine with neither microphone nor camera.
    GstWebRtcOptions none;
    none.audioSource = GstWebRtcOptions::Source::none;
    none.videoSource = GstWebRtcOptions::Source::none;
    auto platform = std::make_shared<GstWebRtcPlatform>(none);
    AppRoot::Customize customize;
    customize.plugins = [platform](AppView& view) {
        view.registrarFor(QStringLiteral("webrtc")).provide<WebRtcPlatform>(platform);
    };
    AppRoot a(env, dir.path() + QStringLiteral("/a"), customize);
    ASSERT_TRUE(a.waitReady());
    ASSERT_TRUE(a.loginThroughScreen(QStringLiteral("alice"), QStringLiteral("pw-alice")));
    ASSERT_TRUE(a.waitLoginSetUp(QStringLiteral("alice"), 60000));
    ASSERT_TRUE(waitUntil([&a] { return a.screen<MainScreen>() != nullptr; }));

    WebRtcService& calls = a.app().services().get<WebRtcService>();
    std::vector<CallState> states;
    QObject::connect(&calls, &WebRtcService::onCallStateChanged, [&states](CallState s) { states.push_back(s); });

    const QString bob = normalizeJid(QStringLiteral("bob"));
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video call" : "voice call");
        MainScreen* main = a.screen<MainScreen>();
        ASSERT_NE(main, nullptr);
        main->_selectChat(bob);
        ASSERT_TRUE(waitUntil([main, bob] { return main->chatPanel()->peer() == bob && main->chatPanel()->isVisible(); }));
        ChatPanelHeader* header = main->chatPanel()->header();
        (video ? header->videoCallButton() : header->voiceCallButton())->click();

        CallScreen* screen = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            screen = qobject_cast<CallScreen*>(a.router().currentPage());
            return screen && screen->isReady() && screen->errorShown();
        }));
        EXPECT_EQ(screen->shownError(), WebRtcService::kNoMicrophoneError);
        auto* label = screen->findChild<QLabel*>(QStringLiteral("callError"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), QStringLiteral("Kein Mikrofon gefunden – der Anruf konnte nicht starten."));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(screen->shownState(), CallState::idle);
        EXPECT_FALSE(screen->controlsShown());
        EXPECT_EQ(calls.callState(), CallState::idle);
        EXPECT_FALSE(calls.callId().has_value());
        EXPECT_TRUE(std::find(states.begin(), states.end(), CallState::ended) == states.end());
        // Nothing of it reached the server, so the peer was never rung.
        for (const char* type : {"call_offer", "call_invite", "call_terminate"}) {
            EXPECT_TRUE(env.server.receivedFrames(QStringLiteral("alice"), QString::fromUtf8(type)).isEmpty()) << type;
        }
        // The screen stays until the user leaves it. It is the window's page: Tab goes round
        // its own controls and never into the chat it was started from.
        QAbstractButton* back = screen->button(QStringLiteral("Zurück"));
        ASSERT_NE(back, nullptr);
        EXPECT_FALSE(main->isVisible());
        back->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_TRUE(screen->isAncestorOf(QApplication::focusWidget())) << i;
        }
        back->setFocus(Qt::TabFocusReason);
        QTest::keyClick(back, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&a] { return a.screen<MainScreen>() != nullptr && !qobject_cast<CallScreen*>(a.router().currentPage()); }));
    }
}

}  // namespace
}  // namespace brenvoly::testing
