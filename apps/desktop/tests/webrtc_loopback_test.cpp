// Two complete clients call each other through the loopback test server on the real WebRTC
// stack (GStreamer webrtcbin with generated test sources, ICE on 127.0.0.1, no STUN).
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <functional>
#include <system_error>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "desktop/platform/gst_webrtc_platform.h"
#include "desktop/services/call_sound_service.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/tests/chat_client_stack.h"
#include "desktop/tests/fake_audio_player.h"
#include "desktop/tests/fake_webrtc_platform.h"
#include "support/log_capture.h"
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

// The same, every line indented by a tab: GStreamer's parser skips blanks before a line.
QString indented(const QString& sdp) {
    QString out;
    for (const QString& line : sdp.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        out += QLatin1Char('\t') + line + QStringLiteral("\r\n");
    }
    return out;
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
        // The words show once each side found the other's DTLS certificate to be the one its
        // fingerprint names: the call is still up, and no one hung up.
        EXPECT_EQ(alice->state(), CallState::connected);
        EXPECT_EQ(bob->state(), CallState::connected);
        EXPECT_FALSE(alice->saw(CallState::ended));
        EXPECT_FALSE(bob->saw(CallState::ended));
        for (const char* user : {"alice", "bob"}) {
            EXPECT_TRUE(env.server.receivedFrames(QString::fromUtf8(user), QStringLiteral("call_terminate")).isEmpty()) << user;
        }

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

    // Alice's invite and `offer` reach Bob, who accepts: the call ends at once, with a hang-up to
    // Alice and no answer, and webrtcbin never sees the offer.
    void acceptingEndsTheCallBeforeTheMediaStack(const char* callId, const QString& offer) {
        countTransceivers();
        const QString A = QStringLiteral("alice@brenvoly.de");
        const int before = transceiversMade.load();
        bob->service->handleCallEvent(callEvent("call_invite", Json{{"callId", callId}, {"from", json::toStd(A)},
                                                                    {"isVideo", false}, {"callType", "1to1"}}));
        bob->service->handleCallEvent(callEvent(
            "call_offer", Json{{"callId", callId}, {"from", json::toStd(A)},
                               {"sdp", Json{{"sdp", json::toStd(offer)}, {"type", "offer"}}}}));
        ASSERT_TRUE(bob->overlay.has_value());
        // Not awaited: on a stack that takes the offer this would wait for as long as webrtcbin works.
        auto accepting = bob->service->acceptCall(QString::fromUtf8(callId));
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
    acceptingEndsTheCallBeforeTheMediaStack("h1", offerWithMediaLines(10000));
}

// An offer of many media sections, every line indented by a tab, is within the length bound but
// not plain SDP: the stack would read 200 media lines where a guard that takes only lines starting
// with "m=" counts none. Accepting it ends the call as past the bounds, before the media stack.
TEST_F(WebRtcLoopback, AnIndentedOfferOfManyMediaSectionsEndsTheCallBeforeTheMediaStack) {
    make();
    const QString offer = indented(offerWithMediaLines(200));
    ASSERT_LT(offer.toUtf8().size(), 64 * 1024);
    acceptingEndsTheCallBeforeTheMediaStack("h3", offer);
}

// During a call the caller sends a new offer whose fingerprint line hides behind a lone carriage
// return: a guard that splits lines there reads the fingerprint shown, the stack's parser reads
// the one after it. The words once shown stay (or the call ends); an honest new offer with the
// same fingerprint is still answered.
TEST_F(WebRtcLoopback, ANewOfferThatHidesAnotherFingerprintLeavesTheWords) {
    make();
    QCoro::waitFor(alice->service->callPeer(QStringLiteral("bob"), false));
    ASSERT_TRUE(waitUntil([&] { return bob->overlay.has_value(); }, kWait));
    const QString id = bob->overlay->callId;
    QCoro::waitFor(bob->service->acceptCall(id));
    ASSERT_TRUE(waitUntil([&] { return alice->state() == CallState::connected; }, kWait));
    ASSERT_TRUE(waitUntil([&] {
        return alice->service->currentSafetyWords().size() == 4 && bob->service->currentSafetyWords().size() == 4;
    }, kWait));
    const QStringList shown = bob->service->currentSafetyWords();
    ASSERT_EQ(alice->service->currentSafetyWords(), shown);

    // Alice's offer as it went out, one session version on.
    const auto offers = env.server.receivedFrames(QStringLiteral("alice"), QStringLiteral("call_offer"));
    ASSERT_EQ(offers.size(), 1);
    const QString original = json::string(json::object(offers.front()["payload"], "sdp"), "sdp");
    const QRegularExpression origin(QStringLiteral("^(o=\\S+ \\S+ )(\\d+)"), QRegularExpression::MultilineOption);
    const auto nextVersion = [&](int step) {
        QString out = original;
        const auto m = origin.match(original);
        EXPECT_TRUE(m.hasMatch());
        out.replace(m.capturedStart(2), m.capturedLength(2), QString::number(m.captured(2).toLongLong() + step));
        return out;
    };
    const QRegularExpression fingerprintLine(QStringLiteral("^a=fingerprint:(\\S+) (\\S+)\r$"),
                                             QRegularExpression::MultilineOption);
    ASSERT_TRUE(fingerprintLine.match(original).hasMatch());
    const QString other = testing::randomFingerprint();
    QString hiding = nextVersion(1);
    hiding.replace(fingerprintLine, QStringLiteral("a=x-note:1\ra=fingerprint:\\1 \\2\r\na=fingerprint:\\1 ") + other + u'\r');
    ASSERT_TRUE(hiding.contains(other));

    QSignalSpy words(bob->service.get(), &WebRtcService::onSafetyWords);
    const auto send = [&](const QString& text) {
        bob->service->handleCallEvent(callEvent(
            "call_offer", Json{{"callId", json::toStd(id)}, {"from", "alice@brenvoly.de"},
                               {"sdp", Json{{"sdp", json::toStd(text)}, {"type", "offer"}}}}));
    };
    send(hiding);
    // An honest new offer after it: once it is answered (or the call has ended), Bob is through
    // with the first.
    send(nextVersion(2));
    const auto answers = [&] { return env.server.receivedFrames(QStringLiteral("bob"), QStringLiteral("call_answer")).size(); };
    ASSERT_TRUE(waitUntil([&] { return answers() >= 2 || bob->state() != CallState::connected; }, kWait));
    QCoreApplication::processEvents();
    const bool ended = bob->state() != CallState::connected;
    for (const auto& emitted : words) {
        const QStringList w = emitted.front().toStringList();
        EXPECT_TRUE(w == shown || (ended && w.isEmpty())) << w.join(u' ').toStdString();
    }
    if (!ended) EXPECT_EQ(bob->service->currentSafetyWords(), shown);
}

// A party in the middle of the signalling hands Bob Alice's offer with another fingerprint than
// the certificate her DTLS uses. Once DTLS is up, Bob's call ends with a hang-up to Alice; words
// made from the forged fingerprint never show.
TEST_F(WebRtcLoopback, AnOfferWhoseFingerprintIsNotTheCertificateEndsTheCallOnTheAnsweringSide) {
    make();
    const QString forged = testing::randomFingerprint();
    const QRegularExpression fingerprintValue(QStringLiteral("^(a=fingerprint:\\S+ )[0-9A-Fa-f:]+"),
                                              QRegularExpression::MultilineOption);
    int forgedOffers = 0;
    env.server.onFrame(QStringLiteral("call_offer"), [&](const testing::TestClient& from, const Json& frame) {
        Json changed = frame;
        Json& sdp = changed["payload"]["sdp"];
        QString text = json::string(sdp, "sdp");
        if (fingerprintValue.match(text).hasMatch()) ++forgedOffers;
        text.replace(fingerprintValue, QStringLiteral("\\1") + forged);
        sdp["sdp"] = json::toStd(text);
        env.server.relay(from, changed);
    });
    QSignalSpy bobsWords(bob->service.get(), &WebRtcService::onSafetyWords);
    testing::LogCapture log;

    QCoro::waitFor(alice->service->callPeer(QStringLiteral("bob"), false));
    ASSERT_TRUE(waitUntil([&] { return bob->overlay.has_value(); }, kWait));
    ASSERT_EQ(forgedOffers, 1);
    QCoro::waitFor(bob->service->acceptCall(bob->overlay->callId));
    // Bob took the offer and answered it: the media stack negotiated with the forged fingerprint.
    ASSERT_TRUE(env.server.waitForFrame(QStringLiteral("bob"), QStringLiteral("call_answer"), kWait).has_value());

    const bool ended = waitUntil([&] { return bob->saw(CallState::ended); }, kWait);
    EXPECT_TRUE(ended) << "Bob's call is " << toString(bob->state()).toStdString() << " with "
                       << bob->service->currentSafetyWords().join(u' ').toStdString();
    QList<QStringList> shown;
    for (const auto& emitted : bobsWords) shown << emitted.front().toStringList();
    for (const QStringList& words : shown) EXPECT_TRUE(words.isEmpty()) << words.join(u' ').toStdString();
    if (!ended) return;
    EXPECT_TRUE(log.anyContains(QStringLiteral("DTLS certificate")));
    ASSERT_TRUE(env.server.waitForFrame(QStringLiteral("bob"), QStringLiteral("call_terminate"), kWait).has_value());
    const auto hangUps = env.server.receivedFrames(QStringLiteral("bob"), QStringLiteral("call_terminate"));
    EXPECT_EQ(json::string(hangUps.front()["payload"], "to"), QStringLiteral("alice@brenvoly.de"));
    EXPECT_EQ(json::string(hangUps.front()["payload"], "reason"), QStringLiteral("ended"));
    EXPECT_TRUE(waitUntil([&] { return alice->state() == CallState::idle && bob->state() == CallState::idle; }, kWait));
    EXPECT_TRUE(bob->service->currentSafetyWords().isEmpty());
    EXPECT_FALSE(bob->service->hasPeerConnection());
    EXPECT_FALSE(alice->service->hasPeerConnection());
}

// The platform itself hands webrtcbin no description that is not plain SDP, whoever calls it.
TEST(GstPeerConnectionTest, ADescriptionThatIsNotPlainSdpNeverReachesWebrtcbin) {
    GstWebRtcPlatform platform(loopbackMedia());
    countTransceivers();
    std::unique_ptr<PeerConnection> pc = QCoro::waitFor(platform.createPeerConnection({}));
    const int before = transceiversMade.load();
    const QString hiding = offerWithMediaLines(1).replace(QStringLiteral("a=setup:actpass\r\n"),
                                                          QStringLiteral("a=x-note:1\ra=setup:actpass\r\n"));
    for (const QString& text : {indented(offerWithMediaLines(3)), hiding}) {
        bool refused = false;
        QCoro::waitFor([&]() -> QCoro::Task<void> {
            try {
                co_await pc->setRemoteDescription(SessionDescription{text, QStringLiteral("offer")});
            } catch (const std::exception&) {
                refused = true;
            }
        }());
        EXPECT_TRUE(refused);
    }
    EXPECT_FALSE(pc->remoteDescription().has_value());
    EXPECT_EQ(transceiversMade.load(), before);
    // A plain one is taken.
    QCoro::waitFor(pc->setRemoteDescription(SessionDescription{offerWithMediaLines(1), QStringLiteral("offer")}));
    EXPECT_TRUE(pc->remoteDescription().has_value());
    pc->close();
}

// When no thread can be had for closing a connection, it is closed in place: nothing stays
// counted as closing, so the platform's destruction does not wait for ever.
TEST(GstPeerConnectionTest, AConnectionClosesInPlaceWhenNoThreadCanBeStarted) {
    ASSERT_TRUE(waitUntil([] { return GstWebRtcPlatform::pipelinesClosing() == 0; }, 300000));
    GstWebRtcOptions options = loopbackMedia();
    int asked = 0;
    options.startThread = [&asked](std::function<void()>) {
        ++asked;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
    };
    {
        GstWebRtcPlatform platform(options);
        auto stream = QCoro::waitFor(platform.getUserMedia(MediaConstraints{}));
        std::unique_ptr<PeerConnection> pc = QCoro::waitFor(platform.createPeerConnection({}));
        for (const auto& track : stream->tracks()) pc->addTrack(track, stream);
        EXPECT_FALSE(QCoro::waitFor(pc->createOffer()).sdp.isEmpty());
        pc->close();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(GstWebRtcPlatform::pipelinesClosing(), 0);
    }
    // The platform is gone: its destruction did not wait.
    EXPECT_EQ(GstWebRtcPlatform::pipelinesClosing(), 0);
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
