// Two complete clients call each other through the loopback test server on the real WebRTC
// stack (GStreamer webrtcbin with generated test sources, ICE on 127.0.0.1, no STUN).
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <functional>
#include <gst/gst.h>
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

// A description as a hostile caller may send it: well-formed, with `mediaLines` sound sections.
QString offerWithMediaLines(int mediaLines) {
    QString sdp = QStringLiteral(
        "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
        "a=fingerprint:sha-256 3A:1F:5C:77:0B:9E:42:D1:88:6A:2C:FE:10:B3:94:57:"
        "C8:0D:E6:21:7F:A9:35:4B:60:DC:13:8E:F2:49:B7:05\r\n");
    for (int i = 0; i < mediaLines; ++i) {
        sdp += QStringLiteral(
                   "m=audio 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:Hx4k\r\n"
                   "a=ice-pwd:Vb8yUu2qLw9tN3cR5eX7mZ1a\r\na=setup:actpass\r\na=mid:%1\r\na=sendrecv\r\n"
                   "a=rtcp-mux\r\na=rtpmap:96 OPUS/48000/2\r\n")
                   .arg(i);
    }
    return sdp;
}

Json callEvent(const char* type, Json payload) {
    Json e = Json::object();
    e["type"] = type;
    for (auto it = payload.begin(); it != payload.end(); ++it) e[it.key()] = it.value();
    return e;
}

// Counts the transceivers webrtcbin makes in this process (one per media line of a description it
// works through, one per local track), from webrtcbin's own threads.
std::atomic<int> transceiversMade{0};

gboolean countTransceiver(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    transceiversMade.fetch_add(1);
    return TRUE;
}

void countTransceivers() {
    static const bool installed = [] {
        // Loading the element registers its type.
        GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
        if (!webrtc) return false;
        const guint signal = g_signal_lookup("on-new-transceiver", G_OBJECT_TYPE(webrtc));
        gst_object_unref(webrtc);
        if (signal == 0) return false;
        g_signal_add_emission_hook(signal, 0, &countTransceiver, nullptr, nullptr);
        return true;
    }();
    ASSERT_TRUE(installed);
}

// Counts the descriptions webrtcbin has begun to work on (its own log line at the start of each,
// written on its own thread). Only this category's information lines are turned on, and none of
// them is printed meanwhile.
std::atomic<int> descriptionsBegun{0};

void onGstLog(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar* function, gint, GObject*,
              GstDebugMessage*, gpointer) {
    if (level == GST_LEVEL_INFO && std::strcmp(gst_debug_category_get_name(category), "webrtcbin") == 0 &&
        function && std::strcmp(function, "_set_description_task") == 0) {
        descriptionsBegun.fetch_add(1);
    }
}

struct WatchDescriptions {
    WatchDescriptions() {
        gst_debug_set_active(TRUE);
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(&onGstLog, nullptr, nullptr);
        gst_debug_set_threshold_for_name("webrtcbin", GST_LEVEL_INFO);
    }
    ~WatchDescriptions() {
        gst_debug_unset_threshold_for_name("webrtcbin");
        gst_debug_remove_log_function(&onGstLog);
        gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    }
};

// One user: chat client stack, tones on silent players, the call service on the real stack.
struct Caller {
    Caller(ChatServerEnv& env, const QString& root, const QString& name, std::chrono::milliseconds ring,
           const std::function<void(WebRtcServiceOptions&)>& tune = {})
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
        if (tune) tune(options);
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
    void make(std::chrono::milliseconds ring = std::chrono::milliseconds(45000),
              const std::function<void(WebRtcServiceOptions&)>& tuneBob = {}) {
        alice = std::make_unique<Caller>(env, dir.filePath(QStringLiteral("a")), QStringLiteral("alice"), ring);
        bob = std::make_unique<Caller>(env, dir.filePath(QStringLiteral("b")), QStringLiteral("bob"), ring, tuneBob);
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

// A caller's offer of thousands of media lines never reaches webrtcbin: accepting it ends the call
// as a malformed offer does, at once, with a hang-up to the caller and no answer.
TEST_F(WebRtcLoopback, AnOfferOfManyMediaLinesEndsTheCallBeforeTheMediaStack) {
    make();
    countTransceivers();
    const QString A = QStringLiteral("alice@brenvoly.de");
    const int before = transceiversMade.load();
    bob->service->handleCallEvent(callEvent("call_invite", Json{{"callId", "h1"}, {"from", json::toStd(A)},
                                                                {"isVideo", false}, {"callType", "1to1"}}));
    bob->service->handleCallEvent(callEvent(
        "call_offer", Json{{"callId", "h1"}, {"from", json::toStd(A)},
                           {"sdp", Json{{"sdp", json::toStd(offerWithMediaLines(10000))}, {"type", "offer"}}}}));
    ASSERT_TRUE(bob->overlay.has_value());
    // Not awaited: on a stack that takes the offer this would wait for as long as webrtcbin works.
    auto accepting = bob->service->acceptCall(QStringLiteral("h1"));
    ASSERT_TRUE(waitUntil([&] { return bob->saw(CallState::ended); }, kWait));
    EXPECT_TRUE(waitUntil([&] { return bob->state() == CallState::idle; }, kWait));
    EXPECT_FALSE(bob->service->hasPeerConnection());
    EXPECT_TRUE(bob->service->currentSafetyWords().isEmpty());
    ASSERT_TRUE(env.server.waitForFrame(QStringLiteral("bob"), QStringLiteral("call_terminate")).has_value());
    const auto hangUps = env.server.receivedFrames(QStringLiteral("bob"), QStringLiteral("call_terminate"));
    EXPECT_EQ(json::string(hangUps.front()["payload"], "to"), A);
    EXPECT_EQ(json::string(hangUps.front()["payload"], "reason"), QStringLiteral("ended"));
    EXPECT_TRUE(env.server.receivedFrames(QStringLiteral("bob"), QStringLiteral("call_answer")).isEmpty());
    EXPECT_TRUE(accepting.isReady());
    // Bob's own sound track made one transceiver; the offer made none.
    EXPECT_LE(transceiversMade.load() - before, 1);
}

// Hanging up while webrtcbin is deep in a large description returns at once: the pipeline is torn
// down away from the window's thread, and is gone once webrtcbin is through.
TEST_F(WebRtcLoopback, HangingUpDoesNotWaitForTheMediaStack) {
    // This service takes large offers, so that webrtcbin has something to chew on.
    make(std::chrono::milliseconds(45000), [](WebRtcServiceOptions& o) {
        o.maxOfferLength = 1 << 24;
        o.maxOfferMediaLines = 1 << 20;
    });
    WatchDescriptions watch;
    const QString A = QStringLiteral("alice@brenvoly.de");
    bob->service->handleCallEvent(callEvent("call_invite", Json{{"callId", "h2"}, {"from", json::toStd(A)},
                                                                {"isVideo", false}, {"callType", "1to1"}}));
    bob->service->handleCallEvent(callEvent(
        "call_offer", Json{{"callId", "h2"}, {"from", json::toStd(A)},
                           {"sdp", Json{{"sdp", json::toStd(offerWithMediaLines(1500))}, {"type", "offer"}}}}));
    const int before = descriptionsBegun.load();
    auto accepting = bob->service->acceptCall(QStringLiteral("h2"));
    ASSERT_EQ(bob->state(), CallState::connected);
    // webrtcbin is at work on the offer (for many seconds: its media lines cost it dearly).
    ASSERT_TRUE(waitUntil([&] { return descriptionsBegun.load() > before; }, kWait));
    QSignalSpy states(bob->service.get(), &WebRtcService::onCallStateChanged);
    bob->service->endCall();
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states.front().front().value<CallState>(), CallState::ended);
    EXPECT_FALSE(bob->service->hasPeerConnection());
    // endCall returned while the pipeline still waits for webrtcbin to finish.
    EXPECT_GE(GstWebRtcPlatform::pipelinesClosing(), 1);
    EXPECT_TRUE(waitUntil([&] { return bob->state() == CallState::idle; }, kWait));
    // Torn down once webrtcbin is through.
    EXPECT_TRUE(waitUntil([&] { return GstWebRtcPlatform::pipelinesClosing() == 0; }, 300000));
    // The acceptance that waited on webrtcbin has come to its end too: nothing is left waiting.
    EXPECT_TRUE(waitUntil([&] { return accepting.isReady(); }, kWait));
}

}  // namespace
}  // namespace brenvoly
