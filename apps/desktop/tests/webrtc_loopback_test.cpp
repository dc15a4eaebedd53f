// Two complete clients call each other through the loopback test server on the real WebRTC
// stack (GStreamer webrtcbin with generated test sources, ICE on 127.0.0.1, no STUN).
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "desktop/platform/gst_webrtc_platform.h"
#include "desktop/services/call_sound_service.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/tests/chat_client_stack.h"
#include "desktop/tests/fake_audio_player.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

using testing::ChatClientStack;
using testing::ChatServerEnv;
using testing::waitUntil;

constexpr int kWait = 20000;

GstWebRtcOptions loopbackMedia() {
    GstWebRtcOptions o;
    o.audioSource = GstWebRtcOptions::Source::test;
    o.videoSource = GstWebRtcOptions::Source::test;
    o.playRemoteAudio = false;
    o.extraLocalAddresses = {QStringLiteral("127.0.0.1")};
    o.useIceServers = false;
    return o;
}

// One user: chat client stack, tones on silent players, the call service on the real stack.
struct Caller {
    Caller(ChatServerEnv& env, const QString& root, const QString& name, std::chrono::milliseconds ring)
        : stack(env, root), platform(loopbackMedia()) {
        env.server.addAccount(name, QStringLiteral("pw-") + name);
        EXPECT_TRUE(stack.login(name, QStringLiteral("pw-") + name));
        sounds = std::make_unique<CallSoundService>(audio);
        WebRtcServiceOptions options;
        options.iceServerUrls = {};
        options.ringTimeout = ring;
        options.endedToIdle = std::chrono::milliseconds(300);
        options.durationTick = std::chrono::milliseconds(200);
        options.sounds = sounds.get();
        service = std::make_unique<WebRtcService>(stack.bridge(), stack.chat(), platform, options);
        QObject::connect(service.get(), &WebRtcService::onIncomingCall,
                         [this](const std::optional<IncomingCall>& c) { overlay = c; });
        QObject::connect(service.get(), &WebRtcService::onCallStateChanged,
                         [this](CallState s) { states.push_back(s); });
        QObject::connect(service.get(), &WebRtcService::onCallDuration,
                         [this](std::chrono::milliseconds d) { lastDuration = d; });
    }
    ~Caller() { service->dispose(); }

    CallState state() const { return service->callState(); }
    bool saw(CallState s) const { return std::find(states.begin(), states.end(), s) != states.end(); }

    ChatClientStack stack;
    std::shared_ptr<testing::FakeAudioPlayerFactory> audio = std::make_shared<testing::FakeAudioPlayerFactory>();
    std::unique_ptr<CallSoundService> sounds;
    GstWebRtcPlatform platform;
    std::unique_ptr<WebRtcService> service;
    std::optional<IncomingCall> overlay;
    std::vector<CallState> states;
    std::chrono::milliseconds lastDuration{0};
};

class WebRtcLoopback : public ::testing::Test {
protected:
    void make(std::chrono::milliseconds ring = std::chrono::milliseconds(45000)) {
        alice = std::make_unique<Caller>(env, dir.filePath(QStringLiteral("a")), QStringLiteral("alice"), ring);
        bob = std::make_unique<Caller>(env, dir.filePath(QStringLiteral("b")), QStringLiteral("bob"), ring);
    }
    void TearDown() override {
        bob.reset();
        alice.reset();
    }

    // A calls B, B accepts, both connect on loopback ICE and compare the same words; A hangs up.
    void callAndHangUp(bool video) {
        make();
        QCoro::waitFor(alice->service->callPeer(QStringLiteral("bob"), video, QStringLiteral("Kurz wegen morgen")));
        EXPECT_EQ(alice->state(), CallState::connecting);
        ASSERT_TRUE(waitUntil([&] { return bob->overlay.has_value(); }, kWait));
        EXPECT_EQ(bob->overlay->from, QStringLiteral("alice@brenvoly.de"));
        EXPECT_EQ(bob->overlay->isVideo, video);
        EXPECT_EQ(bob->overlay->reason, QStringLiteral("Kurz wegen morgen"));
        EXPECT_EQ(bob->overlay->callId, alice->service->callId().value_or(QString()));

        QCoro::waitFor(bob->service->acceptCall(bob->overlay->callId));
        EXPECT_FALSE(bob->overlay.has_value());
        EXPECT_EQ(bob->state(), CallState::connected);

        ASSERT_TRUE(waitUntil([&] { return alice->state() == CallState::connected; }, kWait));
        ASSERT_TRUE(waitUntil([&] {
            return alice->service->currentSafetyWords().size() == 4 && bob->service->currentSafetyWords().size() == 4;
        }, kWait));
        EXPECT_EQ(alice->service->currentSafetyWords(), bob->service->currentSafetyWords());

        // Media runs both ways.
        ASSERT_TRUE(waitUntil([&] {
            auto a = alice->service->remoteStream();
            auto b = bob->service->remoteStream();
            return a && b && a->hasAudioFlowed() && b->hasAudioFlowed();
        }, kWait));
        if (video) {
            ASSERT_TRUE(waitUntil([&] {
                return alice->service->remoteStream()->framesSeen() > 0 && bob->service->remoteStream()->framesSeen() > 0;
            }, kWait));
            EXPECT_FALSE(alice->service->remoteStream()->lastFrame().isNull());
            EXPECT_TRUE(waitUntil([&] { return alice->service->localStream()->framesSeen() > 0; }, kWait));
        }
        // The duration runs.
        ASSERT_TRUE(waitUntil([&] { return alice->lastDuration.count() > 0 && bob->lastDuration.count() > 0; }, kWait));

        alice->service->endCall();
        EXPECT_EQ(alice->state(), CallState::ended);
        EXPECT_TRUE(alice->service->currentSafetyWords().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return bob->saw(CallState::ended); }, kWait));
        EXPECT_TRUE(waitUntil([&] {
            return alice->state() == CallState::idle && bob->state() == CallState::idle;
        }, kWait));
        EXPECT_FALSE(alice->service->hasPeerConnection());
        EXPECT_FALSE(bob->service->hasPeerConnection());
    }

    QTemporaryDir dir;
    ChatServerEnv env;
    std::unique_ptr<Caller> alice;
    std::unique_ptr<Caller> bob;
};

TEST_F(WebRtcLoopback, VoiceCallConnectsAndHangsUp) {
    callAndHangUp(false);
}

TEST_F(WebRtcLoopback, VideoCallConnectsAndHangsUp) {
    callAndHangUp(true);
}

TEST_F(WebRtcLoopback, DeclineEndsTheCallerToo) {
    make();
    QCoro::waitFor(alice->service->callPeer(QStringLiteral("bob"), false));
    ASSERT_TRUE(waitUntil([&] { return bob->overlay.has_value(); }, kWait));
    QCoro::waitFor(bob->service->declineCall(bob->overlay->callId));
    EXPECT_EQ(bob->state(), CallState::idle);
    EXPECT_FALSE(bob->service->hasPeerConnection());
    EXPECT_FALSE(bob->service->hasPendingOffer());
    ASSERT_TRUE(waitUntil([&] { return alice->saw(CallState::ended); }, kWait));
    EXPECT_TRUE(waitUntil([&] { return alice->state() == CallState::idle && bob->state() == CallState::idle; }, kWait));
    EXPECT_FALSE(alice->saw(CallState::connected));
}

TEST_F(WebRtcLoopback, UnansweredCallTimesOutOnBothSides) {
    make(std::chrono::milliseconds(1500));
    QCoro::waitFor(alice->service->callPeer(QStringLiteral("bob"), false));
    ASSERT_TRUE(waitUntil([&] { return bob->overlay.has_value(); }, kWait));
    ASSERT_TRUE(waitUntil([&] { return alice->saw(CallState::ended); }, kWait));
    ASSERT_TRUE(waitUntil([&] { return !bob->overlay.has_value(); }, kWait));
    EXPECT_TRUE(waitUntil([&] { return alice->state() == CallState::idle && bob->state() == CallState::idle; }, kWait));
    EXPECT_FALSE(bob->saw(CallState::connected));
}

TEST_F(WebRtcLoopback, CallerCancelsWhileItRings) {
    make();
    QCoro::waitFor(alice->service->callPeer(QStringLiteral("bob"), true));
    ASSERT_TRUE(waitUntil([&] { return bob->overlay.has_value(); }, kWait));
    alice->service->endCall();
    ASSERT_TRUE(waitUntil([&] { return !bob->overlay.has_value(); }, kWait));
    EXPECT_TRUE(waitUntil([&] { return alice->state() == CallState::idle && bob->state() == CallState::idle; }, kWait));
    EXPECT_FALSE(bob->service->callId().has_value());
    EXPECT_FALSE(bob->service->hasPeerConnection());
}

TEST_F(WebRtcLoopback, CalleeInAnotherCallAnswersBusy) {
    make();
    Caller carol(env, dir.filePath(QStringLiteral("c")), QStringLiteral("carol"), std::chrono::milliseconds(45000));
    QCoro::waitFor(carol.service->callPeer(QStringLiteral("bob"), false));
    ASSERT_TRUE(waitUntil([&] { return bob->overlay.has_value(); }, kWait));
    QCoro::waitFor(bob->service->acceptCall(bob->overlay->callId));
    ASSERT_TRUE(waitUntil([&] { return carol.state() == CallState::connected; }, kWait));
    const auto bobsCall = bob->service->callId();

    QCoro::waitFor(alice->service->callPeer(QStringLiteral("bob"), false));
    ASSERT_TRUE(waitUntil([&] { return alice->saw(CallState::ended); }, kWait));
    const auto busy = env.server.receivedFrames(QStringLiteral("bob"), QStringLiteral("call_terminate"));
    ASSERT_FALSE(busy.isEmpty());
    EXPECT_EQ(json::string(busy.front()["payload"], "reason"), QStringLiteral("busy"));
    EXPECT_TRUE(waitUntil([&] { return alice->state() == CallState::idle; }, kWait));
    EXPECT_EQ(bob->state(), CallState::connected);
    EXPECT_EQ(carol.state(), CallState::connected);
    EXPECT_EQ(bob->service->callId(), bobsCall);
    EXPECT_FALSE(bob->overlay.has_value());
    carol.service->endCall();
    EXPECT_TRUE(waitUntil([&] { return bob->state() == CallState::idle; }, kWait));
}

}  // namespace
}  // namespace brenvoly
