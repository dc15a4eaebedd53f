// The call service's state machine on a recording WebRTC platform: events in, state and frames
// out. Bob's service runs over a real bridge logged in at the loopback test server, so every
// frame it sends can be read there; the other party's signalling is fed in as call events.
#include "desktop/services/webrtc_service.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <qcoro/qcorotask.h>

#include "brenvoly/build_settings.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/services/call_sound_service.h"
#include "desktop/services/preferences_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "desktop/tests/chat_client_stack.h"
#include "desktop/tests/fake_audio_player.h"
#include "desktop/tests/fake_webrtc_platform.h"
#include "support/log_capture.h"
#include "support/test_ca.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

using testing::ChatClientStack;
using testing::ChatServerEnv;
using testing::FakeAudioPlayerFactory;
using testing::FakeWebRtcPlatform;
using testing::waitUntil;

// Long enough that a loaded machine places and answers a call before the ring time-out ends it.
constexpr auto kRing = std::chrono::milliseconds(4000);
// Short, so that tests can sit out the step from ended to idle: they wait two or three times this,
// 300 or 450 ms, and then look at whether a late timer changed anything.
constexpr auto kEndedToIdle = std::chrono::milliseconds(150);

// Lays the payload's keys flat beside "type", the shape handleCallEvent is fed here, while frames
// read back from the server keep theirs under "payload". The type is written first, so a payload
// with a top-level "type" of its own would replace it.
Json event(const char* type, Json payload) {
    Json e = Json::object();
    e["type"] = type;
    for (auto it = payload.begin(); it != payload.end(); ++it) e[it.key()] = it.value();
    return e;
}

// The description object as it travels inside a call event. Its "type" (offer or answer) sits one
// level below the event's own type, so event() does not mix the two up.
Json sdp(const QString& text, const char* type) {
    return Json{{"sdp", json::toStd(text)}, {"type", type}};
}

// Bob's side of a call with everything the service needs, built anew for each scenario so that no
// timer, kept offer or recorded frame carries over. Signalling of the other party goes in through
// the helpers, what Bob sends is read at the server in env, and what listeners would see is
// recorded in states and incoming.
class CallFixture {
public:
    // The bridge and chat engine in bob are built from env and a path inside dir, so both of those
    // members have to be declared before bob.
    CallFixture() : bob(env, dir.filePath(QStringLiteral("bob"))) {
        // The account has to exist at the server before the login, which in turn has to succeed
        // before a call can be placed: without a server connection callPeer ends in an error.
        env.server.addAccount(QStringLiteral("bob"), QStringLiteral("pw-bob"));
        EXPECT_TRUE(bob.login(QStringLiteral("bob"), QStringLiteral("pw-bob")));
        sounds = std::make_unique<CallSoundService>(audio);
        // The timings are cut down for tests. The ring time-out stays the longest of the three,
        // since most scenarios must finish while a call is still unanswered.
        WebRtcServiceOptions options;
        options.ringTimeout = kRing;
        options.endedToIdle = kEndedToIdle;
        options.durationTick = std::chrono::milliseconds(50);
        options.sounds = sounds.get();
        service = std::make_unique<WebRtcService>(bob.bridge(), bob.chat(), platform, options);
        // Recording starts after construction, so states holds changes only. The initial idle is
        // not in it, and an empty list means that nothing happened to the state.
        QObject::connect(service.get(), &WebRtcService::onCallStateChanged,
                         [this](CallState s) { states.push_back(s); });
        QObject::connect(service.get(), &WebRtcService::onIncomingCall,
                         [this](const std::optional<IncomingCall>& c) { incoming.push_back(c); });
    }

    // Hands the event straight to the service, past server, bridge and chat engine. The call
    // returns when handleCallEvent does, so many checks can follow without waiting; only frames
    // going out to the server need a wait.
    void feed(const Json& e) { service->handleCallEvent(e); }
    // An invite alone makes the service ring. The offer is a separate event and may come before
    // it, after it or, in some scenarios, not at all.
    void invite(const QString& from, const QString& callId, bool video = false) {
        feed(event("call_invite", Json{{"callId", json::toStd(callId)}, {"from", json::toStd(from)},
                                       {"isVideo", video}, {"callType", "1to1"}}));
    }
    // The default fingerprint is drawn anew at each call. Two offers made without naming one
    // therefore carry different fingerprints, which the safety word cases use as "another
    // fingerprint"; to repeat an offer, pass the same value twice.
    void offer(const QString& from, const QString& callId, const QString& fp = testing::randomFingerprint()) {
        testing::FakePeerConnection other;
        other.fingerprint = fp;
        feed(event("call_offer", Json{{"from", json::toStd(from)}, {"callId", json::toStd(callId)},
                                      {"sdp", sdp(other.sdp(), "offer")}}));
    }
    // The answer carries whatever fingerprint a fresh FakePeerConnection has. Tests that must know
    // the fingerprint build the event themselves.
    void answer(const QString& from, const QString& callId) {
        testing::FakePeerConnection other;
        feed(event("call_answer", Json{{"from", json::toStd(from)}, {"callId", json::toStd(callId)},
                                       {"sdp", sdp(other.sdp(), "answer")}}));
    }
    // A well-formed candidate for the first media line. Malformed ones are built by the test that
    // needs them, as this helper cannot express them.
    void candidate(const QString& from, const QString& callId, const QString& c) {
        feed(event("call_ice_candidate",
                   Json{{"from", json::toStd(from)}, {"callId", json::toStd(callId)},
                        {"candidate", Json{{"candidate", json::toStd(c)}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}}));
    }
    // The reason is the fixed text "ended"; scenarios vary only the sender and the call id, by
    // which the service decides whether the notice concerns its call.
    void terminate(const QString& from, const QString& callId) {
        feed(event("call_terminate",
                   Json{{"from", json::toStd(from)}, {"callId", json::toStd(callId)}, {"reason", "ended"}}));
    }
    // An empty sender leaves the key out altogether, the form of the server's own notice. A "from"
    // that is present but is no text is a different case and is refused.
    void taken(const QString& from, const QString& callId) {
        Json p = Json{{"callId", json::toStd(callId)}};
        if (!from.isEmpty()) p["from"] = json::toStd(from);
        feed(event("call_taken", p));
    }
    // Places a call to alice and waits until the invite is out.
    QString placeCall(bool video = false) {
        // waitFor runs an event loop until the coroutine is done. That does not yet mean the
        // server has read the frames, hence the second wait below.
        QCoro::waitFor(service->callPeer(QStringLiteral("alice"), video));
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns a QString. A call that did not start shows as an empty id.
        EXPECT_TRUE(env.server.waitForFrame(QStringLiteral("bob"), QStringLiteral("call_invite")).has_value());
        return service->callId().value_or(QString());
    }
    // Frames gathered since the fixture was built, not since the last look: after two placed calls
    // the list of offers has two entries. The server gets them asynchronously, so use waitSent
    // first when one is expected.
    QList<Json> sent(const char* type) { return env.server.receivedFrames(QStringLiteral("bob"), QString::fromUtf8(type)); }
    // Satisfied by count frames or more. A test that needs an exact number has to compare
    // sent(type).size() as well.
    bool waitSent(const char* type, int count) {
        return waitUntil([&] { return sent(type).size() >= count; });
    }

    // Members are built from top to bottom and destroyed from bottom to top. dir and env come
    // before bob, which is built on them, and service comes after bob, platform and sounds, which
    // it is handed by reference or raw pointer and must not outlive.
    QTemporaryDir dir;
    ChatServerEnv env;
    ChatClientStack bob;
    std::shared_ptr<testing::FakeAudioPlayerFactory> audio = std::make_shared<testing::FakeAudioPlayerFactory>();
    FakeWebRtcPlatform platform;
    std::unique_ptr<CallSoundService> sounds;
    std::unique_ptr<WebRtcService> service;
    std::vector<CallState> states;
    // Each onIncomingCall emission in order: a value when a call begins to ring, nullopt when
    // there is none to show any more.
    std::vector<std::optional<IncomingCall>> incoming;
};

// Each mended fault: a sequence of events, the state it must leave, and what else must hold.
struct Row {
    const char* name;
    std::function<void(CallFixture&)> events;
    CallState expected;
    // May be null when the state says it all; the loop then skips it. It runs after the state was
    // compared, so it may go on feeding events and change the state.
    std::function<void(CallFixture&)> check;
};

// Runs each row on a fixture of its own. An ASSERT inside a row's function leaves only that
// function, so the state comparison and the check still run and the following rows are not lost.
TEST(WebRtcServiceTable, EventsLeaveTheExpectedState) {
    const QString A = QStringLiteral("alice@brenvoly.de");
    const QString M = QStringLiteral("mallory@brenvoly.de");
    const std::vector<Row> rows = {
        {"call id is a random version-4 UUID, new for every call",
         [](CallFixture& f) {
             // The second call is placed only after the first has gone through ended to idle,
             // about 150 ms later, so that it is a new call in every respect and its id cannot be
             // a leftover.
             const QString first = f.placeCall();
             f.service->endCall();
             waitUntil([&] { return f.service->callState() == CallState::idle; });
             const QString second = f.placeCall();
             // The third group must begin with the version digit 4 and the fourth with 8, 9, a or
             // b, the variant bits of a random UUID. Upper case digits do not match.
             static const QRegularExpression uuid4(
                 QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
             EXPECT_TRUE(uuid4.match(first).hasMatch()) << first.toStdString();
             EXPECT_TRUE(uuid4.match(second).hasMatch()) << second.toStdString();
             EXPECT_NE(first, second);
             // The id the service reports must be the one on the wire. The offer is sent before
             // the invite, so once placeCall has seen the invite the offer has arrived too.
             const auto offers = f.sent("call_offer");
             ASSERT_EQ(offers.size(), 2);
             EXPECT_EQ(json::string(offers[1]["payload"], "callId"), second);
         },
         CallState::connecting, nullptr},
        {"a third user's answer, candidate, termination and offer change nothing",
         [M](CallFixture& f) {
             // Mallory uses the right call id in each event, so the sender is the only thing by
             // which the service can tell them from alice's.
             const QString id = f.placeCall();
             f.answer(M, id);
             f.candidate(M, id, QStringLiteral("candidate:evil"));
             f.terminate(M, id);
             f.offer(M, id);
             // Gives work that an event may have queued the chance to run before the state is
             // read; otherwise a late effect would go unnoticed.
             QCoreApplication::processEvents();
         },
         CallState::connecting,
         [](CallFixture& f) {
             auto* pc = f.platform.lastConnection();
             ASSERT_NE(pc, nullptr);
             // Not only is nothing applied to the connection, nothing is kept for later either,
             // and no busy or hang-up goes out in reply.
             EXPECT_FALSE(pc->remote.has_value());
             EXPECT_TRUE(pc->addedCandidates.empty());
             EXPECT_EQ(f.service->pendingCandidateCount(), 0);
             EXPECT_FALSE(f.service->hasPendingOffer());
             EXPECT_TRUE(f.sent("call_terminate").isEmpty());
         }},
        {"the peer's answer is applied; the same from a third user is not",
         [A](CallFixture& f) {
             // The call stays in connecting after the answer: an answer alone does not make a
             // placed call connected, the connection's ICE state does.
             const QString id = f.placeCall();
             f.answer(A, id);
             waitUntil([&] { return f.service->currentSafetyWords().size() == 4; });
         },
         CallState::connecting,
         [](CallFixture& f) {
             ASSERT_NE(f.platform.lastConnection(), nullptr);
             EXPECT_TRUE(f.platform.lastConnection()->remote.has_value());
             EXPECT_EQ(f.service->currentSafetyWords().size(), 4);
         }},
        {"a third user's call_taken leaves the ringing call alone",
         [A, M](CallFixture& f) {
             // Ringing has no call state of its own. While an incoming call rings the state stays
             // idle, and incomingCall(), callId() and the ring timer tell that it is there.
             f.invite(A, QStringLiteral("c1"));
             f.taken(M, QStringLiteral("c1"));
         },
         CallState::idle,
         [](CallFixture& f) {
             EXPECT_TRUE(f.service->incomingCall().has_value());
             EXPECT_EQ(f.service->callId(), QStringLiteral("c1"));
         }},
        {"call_taken from the server or our own device ends the ringing",
         [A](CallFixture& f) {
             f.invite(A, QStringLiteral("c1"));
             f.offer(A, QStringLiteral("c1"));
             // Bob's own address as sender means that another device of his took the call, so this
             // one has to stop ringing and drop the offer it had kept.
             f.taken(QStringLiteral("bob@brenvoly.de"), QStringLiteral("c1"));
         },
         CallState::idle,
         [](CallFixture& f) {
             EXPECT_FALSE(f.service->incomingCall().has_value());
             EXPECT_FALSE(f.service->callId().has_value());
             EXPECT_FALSE(f.service->hasPendingOffer());
             // Listeners learn that the ringing is over by a last emission without a call, not
             // merely by the getter turning empty.
             ASSERT_FALSE(f.incoming.empty());
             EXPECT_FALSE(f.incoming.back().has_value());
         }},
        {"the server's own call_taken (no sender) for another call leaves the ringing call alone",
         [A](CallFixture& f) {
             f.invite(A, QStringLiteral("c1"));
             // A notice without a sender is believed, but only for the call it names: c2 is not
             // the ringing c1.
             f.taken(QString(), QStringLiteral("c2"));
         },
         CallState::idle,
         [](CallFixture& f) {
             EXPECT_TRUE(f.service->incomingCall().has_value());
             EXPECT_EQ(f.service->callId(), QStringLiteral("c1"));
             EXPECT_TRUE(f.service->isRingTimerActive());
         }},
        {"the server's own call_taken (no sender) ends the ringing",
         [A](CallFixture& f) {
             f.invite(A, QStringLiteral("c1"));
             // With neither sender nor call id the notice applies to whatever rings. A missing key
             // is thus accepted where a key with a wrong type is not.
             f.feed(event("call_taken", Json::object()));
         },
         CallState::idle,
         [](CallFixture& f) {
             EXPECT_FALSE(f.service->incomingCall().has_value());
             EXPECT_FALSE(f.service->callId().has_value());
             EXPECT_FALSE(f.service->isRingTimerActive());
         }},
        {"call_taken whose sender or call id is there but no text is dropped",
         [A](CallFixture& f) {
             f.invite(A, QStringLiteral("c1"));
             // Six values that are no text, each tried as the sender, as the id without a sender
             // and as the id with Bob's own address: 18 notices. Were a wrong type read as
             // "missing", null for both keys would pass for the server's notice and stop the ring.
             // The last value even holds the right address, but inside an object.
             for (const char* value : {"null", "5", "{}", "[]", "true", "{\"jid\":\"bob@brenvoly.de\"}"}) {
                 f.feed(event("call_taken", Json{{"callId", "c1"}, {"from", Json::parse(value)}}));
                 f.feed(event("call_taken", Json{{"callId", Json::parse(value)}}));
                 f.feed(event("call_taken", Json{{"callId", Json::parse(value)}, {"from", "bob@brenvoly.de"}}));
             }
         },
         CallState::idle,
         [](CallFixture& f) {
             EXPECT_TRUE(f.service->incomingCall().has_value());
             EXPECT_EQ(f.service->callId(), QStringLiteral("c1"));
             EXPECT_TRUE(f.service->isRingTimerActive());
         }},
        {"call_taken while the accepted call's connection is briefly down leaves the call",
         [A](CallFixture& f) {
             f.invite(A, QStringLiteral("c1"));
             f.offer(A, QStringLiteral("c1"));
             // After acceptance the state is connected, and the lost ICE connection takes it back
             // to connecting. That is also the state of a placed call nobody has answered, which
             // call_taken does end, so the service cannot go by the state alone.
             QCoro::waitFor(f.service->acceptCall(QStringLiteral("c1")));
             f.platform.lastConnection()->setIce(IceConnectionState::disconnected);
             ASSERT_EQ(f.service->callState(), CallState::connecting);
             // Both forms of the notice that would end a ringing call are tried, each with the
             // right id.
             f.taken(QString(), QStringLiteral("c1"));
             f.taken(QStringLiteral("bob@brenvoly.de"), QStringLiteral("c1"));
         },
         CallState::connecting,
         [](CallFixture& f) {
             EXPECT_EQ(f.service->callId(), QStringLiteral("c1"));
             EXPECT_TRUE(f.service->hasPeerConnection());
             EXPECT_NE(f.service->localStream(), nullptr);
             // The call was not only left in place, it still follows its connection: ICE coming
             // back makes it connected again.
             f.platform.lastConnection()->setIce(IceConnectionState::connected);
             EXPECT_EQ(f.service->callState(), CallState::connected);
         }},
        {"call_taken while our connected call is briefly down leaves the call",
         [A](CallFixture& f) {
             // The same interruption on the calling side. Had the call never been connected, the
             // notice from alice with this id would end it.
             const QString id = f.placeCall();
             f.answer(A, id);
             f.platform.lastConnection()->setIce(IceConnectionState::connected);
             f.platform.lastConnection()->setIce(IceConnectionState::disconnected);
             ASSERT_EQ(f.service->callState(), CallState::connecting);
             f.taken(A, id);
             f.taken(QString(), id);
         },
         CallState::connecting,
         [](CallFixture& f) {
             EXPECT_TRUE(f.service->callId().has_value());
             // A placed call keeps the peer's name as it was given to callPeer, here without the
             // domain, although alice's events come from her full address. An accepted call holds
             // the full address instead.
             EXPECT_EQ(f.service->peer(), QStringLiteral("alice"));
             EXPECT_TRUE(f.service->hasPeerConnection());
             EXPECT_FALSE(f.platform.lastConnection()->closed);
         }},
        {"an offer within the length bound in characters but past it in bytes ends the call when accepted",
         [A](CallFixture& f) {
             // The letter ä is one UTF-16 unit but two bytes in UTF-8, so the length depends on
             // how it is measured.
             testing::FakePeerConnection other;
             // 40,000 characters, 80,000 bytes as the stack gets them.
             const QString text = other.sdp().replace(QStringLiteral("s=-"), QStringLiteral("s=") + QString(40000, u'ä'));
             // 64 * 1024 is 65,536: the text lies below it with a little over 40,000 characters
             // and above it with over 80,000 bytes. The two assertions make sure that the row
             // really tests the gap between the two measures.
             ASSERT_LT(text.size(), 64 * 1024);
             ASSERT_GT(text.toUtf8().size(), 64 * 1024);
             f.invite(A, QStringLiteral("c1"));
             f.feed(event("call_offer", Json{{"from", json::toStd(A)}, {"callId", "c1"}, {"sdp", sdp(text, "offer")}}));
             QCoro::waitFor(f.service->acceptCall(QStringLiteral("c1")));
         },
         CallState::ended,
         [](CallFixture& f) {
             // The connection was made and then given up before the description reached it. No
             // answer may go out for an offer that was not applied, but the caller is told by a
             // hang-up.
             ASSERT_NE(f.platform.lastConnection(), nullptr);
             EXPECT_FALSE(f.platform.lastConnection()->remote.has_value());
             EXPECT_TRUE(f.sent("call_answer").isEmpty());
             ASSERT_TRUE(f.waitSent("call_terminate", 1));
         }},
        {"an invite while placing a call is answered busy and the call goes on",
         [M](CallFixture& f) {
             // The state is still connecting, not connected: a call that only rings at the other
             // end already counts as busy.
             const QString id = f.placeCall();
             f.invite(M, QStringLiteral("other"));
             ASSERT_TRUE(f.waitSent("call_terminate", 1));
             EXPECT_EQ(f.service->callId(), id);
             EXPECT_EQ(f.service->peer(), QStringLiteral("alice"));
         },
         CallState::connecting,
         [](CallFixture& f) {
             // The busy notice goes to the one who invited and names her call, not ours. With our
             // own id in it, the wrong call could be ended.
             const Json t = f.sent("call_terminate").front()["payload"];
             EXPECT_EQ(json::string(t, "to"), QStringLiteral("mallory@brenvoly.de"));
             EXPECT_EQ(json::string(t, "callId"), QStringLiteral("other"));
             EXPECT_EQ(json::string(t, "reason"), QStringLiteral("busy"));
             // Our own call is still unanswered, so its ring time-out has to keep running.
             EXPECT_TRUE(f.service->isRingTimerActive());
             // The refused invite was never shown to the user. Emissions without a call are
             // allowed, hence the look at has_value() and not at the list being empty.
             EXPECT_TRUE(std::none_of(f.incoming.begin(), f.incoming.end(), [](const auto& c) { return c.has_value(); }));
         }},
        {"an invite during a connected call is answered busy",
         [A, M](CallFixture& f) {
             // No offer is fed. The state becomes connected by the acceptance itself, without the
             // connection reporting ICE.
             f.invite(A, QStringLiteral("c1"));
             QCoro::waitFor(f.service->acceptCall(QStringLiteral("c1")));
             f.invite(M, QStringLiteral("c2"));
             ASSERT_TRUE(f.waitSent("call_terminate", 1));
         },
         CallState::connected,
         [](CallFixture& f) {
             EXPECT_EQ(f.service->callId(), QStringLiteral("c1"));
             EXPECT_EQ(json::string(f.sent("call_terminate").front()["payload"], "reason"), QStringLiteral("busy"));
         }},
        {"acceptCall with another id, or with no call ringing, does nothing",
         [A](CallFixture& f) {
             // First with nothing ringing, then with c1 ringing and c2 asked for: the id has to be
             // that of the ringing call.
             QCoro::waitFor(f.service->acceptCall(QStringLiteral("nothing-rings")));
             f.invite(A, QStringLiteral("c1"));
             QCoro::waitFor(f.service->acceptCall(QStringLiteral("c2")));
         },
         CallState::idle,
         [](CallFixture& f) {
             // The microphone must not be asked for either: the id is checked before media or a
             // connection is touched.
             EXPECT_TRUE(f.states.empty());
             EXPECT_TRUE(f.platform.connections.empty());
             EXPECT_TRUE(f.platform.mediaRequests.empty());
             EXPECT_TRUE(f.service->incomingCall().has_value());
         }},
        {"acceptCall on our own outgoing call does nothing",
         [](CallFixture& f) {
             // The id is right, but the call is not an incoming one. A second connection here
             // would mean that the service tried to answer itself.
             const QString id = f.placeCall();
             QCoro::waitFor(f.service->acceptCall(id));
         },
         CallState::connecting,
         [](CallFixture& f) { EXPECT_EQ(f.platform.connections.size(), 1u); }},
        {"declining releases the kept offer, candidates and connection",
         [A](CallFixture& f) {
             // Offer and candidate come before the invite, so they are first kept for a
             // prospective call and then taken over by the ringing one. Declining has to clear
             // what was taken over.
             f.offer(A, QStringLiteral("c1"));
             f.candidate(A, QStringLiteral("c1"), QStringLiteral("candidate:1"));
             f.invite(A, QStringLiteral("c1"));
             EXPECT_TRUE(f.service->hasPendingOffer());
             QCoro::waitFor(f.service->declineCall(QStringLiteral("c1")));
         },
         CallState::idle,
         [](CallFixture& f) {
             EXPECT_FALSE(f.service->hasPendingOffer());
             EXPECT_EQ(f.service->pendingCandidateCount(), 0);
             EXPECT_FALSE(f.service->hasPeerConnection());
             ASSERT_TRUE(f.waitSent("call_terminate", 1));
             EXPECT_EQ(json::string(f.sent("call_terminate").front()["payload"], "reason"), QStringLiteral("declined"));
         }},
        {"the ring timer stops when the call connects; an interruption is the connection's business",
         [A](CallFixture& f) {
             const QString id = f.placeCall();
             f.answer(A, id);
             f.platform.lastConnection()->setIce(IceConnectionState::connected);
             // Once connected the call must no longer depend on the ring timer, and the later fall
             // back to connecting must not start it anew.
             EXPECT_FALSE(f.service->isRingTimerActive());
             f.platform.lastConnection()->setIce(IceConnectionState::disconnected);
             EXPECT_EQ(f.service->callState(), CallState::connecting);
             // Longer than the ring time-out: the interrupted call is not hung up by it.
             QTest::qWait(static_cast<int>(kRing.count()) + 500);
             // 4,500 ms have passed against a ring time-out of 4,000 ms. Only the connection
             // itself, by reporting failed, may give the call up now.
             EXPECT_EQ(f.service->callState(), CallState::connecting);
             f.platform.lastConnection()->setIce(IceConnectionState::connected);
         },
         CallState::connected,
         [](CallFixture& f) { EXPECT_TRUE(f.sent("call_terminate").isEmpty()); }},
        {"ICE failed hangs up",
         [](CallFixture& f) {
             // The state is read at once, before the 150 ms to idle are over, so ended can still
             // be seen.
             f.placeCall();
             f.platform.lastConnection()->setIce(IceConnectionState::failed);
         },
         CallState::ended, nullptr},
        {"a call accepted within the return to idle is not cut off",
         [A](CallFixture& f) {
             // Ending the first call starts the way back to idle. The new call is accepted inside
             // that time, and the wait of 450 ms then outlasts the 150 ms by far: a timer left
             // from the first call would by now have set the second one to idle.
             f.placeCall();
             f.service->endCall();
             f.invite(A, QStringLiteral("c2"));
             QCoro::waitFor(f.service->acceptCall(QStringLiteral("c2")));
             QTest::qWait(static_cast<int>(kEndedToIdle.count()) * 3);
         },
         CallState::connected,
         [](CallFixture& f) {
             // The state goes from ended straight on to the new call. An idle in between, even a
             // brief one, would show that the old timer had fired.
             EXPECT_TRUE(std::find(f.states.begin(), f.states.end(), CallState::idle) == f.states.end());
         }},
        {"the safety words of a call are cleared when it ends",
         [A](CallFixture& f) {
             const QString id = f.placeCall();
             f.answer(A, id);
             // The words are worked out some time after the answer is fed. Without this wait the
             // call could end before there was anything to clear.
             ASSERT_TRUE(waitUntil([&] { return f.service->currentSafetyWords().size() == 4; }));
             // Created after the words were shown, so it counts only what the ending emits: one
             // signal with an empty list, sent before terminate() returns.
             QSignalSpy words(f.service.get(), &WebRtcService::onSafetyWords);
             f.terminate(A, id);
             ASSERT_EQ(words.size(), 1);
             EXPECT_TRUE(words.front().front().toStringList().isEmpty());
             // The words must still be empty after the return to idle.
             waitUntil([&] { return f.service->callState() == CallState::idle; });
         },
         CallState::idle,
         [](CallFixture& f) { EXPECT_TRUE(f.service->currentSafetyWords().isEmpty()); }},
    };
    // The row's name is attached to each failure inside the loop by SCOPED_TRACE, since the line
    // of a failing check in a shared helper would not tell the row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallFixture f;
        row.events(f);
        EXPECT_EQ(f.service->callState(), row.expected) << toString(f.service->callState()).toStdString();
        if (row.check) row.check(f);
    }
}

// "call_taken" for our own outgoing call ends it for good: no peer, connection, media or timer of
// it stays behind, so the next caller's offer, candidates and hang-up reach the service.
TEST(WebRtcService, ATakenCallLeavesNothingOfItselfBehind) {
    const QString A = QStringLiteral("alice@brenvoly.de");
    const QString C = QStringLiteral("carol@brenvoly.de");
    // Places a call, has it taken and checks that the service is as if it had never been. The
    // checks run without a wait: the state goes to idle directly, not through the timed ended
    // step.
    auto takeOwnCall = [&](CallFixture& f) {
        const QString id = f.placeCall();
        // A failed assertion leaves this lambda only, and the scenario that called it goes on.
        ASSERT_FALSE(id.isEmpty());
        f.taken(A, id);
        EXPECT_EQ(f.service->callState(), CallState::idle);
        EXPECT_FALSE(f.service->peer().has_value());
        EXPECT_FALSE(f.service->callId().has_value());
        EXPECT_FALSE(f.service->hasPeerConnection());
        EXPECT_EQ(f.service->localStream(), nullptr);
        EXPECT_FALSE(f.service->isRingTimerActive());
        EXPECT_FALSE(f.service->isDurationTimerActive());
        // The stream belongs to the platform's record, so its tracks can be looked at after the
        // service has let go of it. Stopped tracks are what frees the microphone.
        ASSERT_EQ(f.platform.streams.size(), 1u);
        for (const auto& track : f.platform.streams.front()->tracks()) EXPECT_TRUE(track->stopped());
        ASSERT_NE(f.platform.lastConnection(), nullptr);
        EXPECT_TRUE(f.platform.lastConnection()->closed);
    };
    // Each scenario a function of its own, so that a failed assertion in one leaves the other run.
    [&] {
        SCOPED_TRACE("the next caller's call gets her offer and candidates");
        CallFixture f;
        takeOwnCall(f);
        // Offer, candidate and invite come in the order in which the first two have to be kept as
        // early ones. If a peer were left over from the taken call, carol would be a third user
        // and her events would be dropped.
        f.offer(C, QStringLiteral("c2"));
        f.candidate(C, QStringLiteral("c2"), QStringLiteral("candidate:early"));
        f.invite(C, QStringLiteral("c2"));
        EXPECT_TRUE(f.service->hasPendingOffer());
        EXPECT_EQ(f.service->pendingCandidateCount(), 1);
        QCoro::waitFor(f.service->acceptCall(QStringLiteral("c2")));
        // The connection made by acceptCall, the second of this fixture; the closed one of the
        // taken call comes before it.
        auto* pc = f.platform.lastConnection();
        ASSERT_NE(pc, nullptr);
        EXPECT_TRUE(pc->remote.has_value());
        ASSERT_EQ(pc->addedCandidates.size(), 1u);
        EXPECT_EQ(pc->addedCandidates.front().candidate, QStringLiteral("candidate:early"));
        // With the call running, a candidate goes on to the connection instead of into the pending
        // list.
        f.candidate(C, QStringLiteral("c2"), QStringLiteral("candidate:late"));
        EXPECT_TRUE(waitUntil([&] { return pc->addedCandidates.size() == 2; }));
        ASSERT_TRUE(f.waitSent("call_answer", 1));
        EXPECT_EQ(json::string(f.sent("call_answer").front()["payload"], "to"), C);
        EXPECT_EQ(f.service->callState(), CallState::connected);
    }();
    [&] {
        SCOPED_TRACE("the next caller's hang-up while it rings ends the ringing");
        CallFixture f;
        takeOwnCall(f);
        // The hang-up below comes from carol and names c2, so it has to be matched against the
        // ringing call and not against anything of the earlier one.
        f.invite(C, QStringLiteral("c2"));
        ASSERT_TRUE(f.service->incomingCall().has_value());
        f.terminate(C, QStringLiteral("c2"));
        EXPECT_FALSE(f.service->incomingCall().has_value());
        EXPECT_FALSE(f.service->isRingTimerActive());
        EXPECT_FALSE(f.service->callId().has_value());
        EXPECT_TRUE(waitUntil([&] { return f.service->callState() == CallState::idle; }));
    }();
}

// Words shown to the user stay for the whole call: an answer is taken only by the side that made
// the offer, once, and an offer that would bring another fingerprint into a running call is
// refused. An offer of the same other party with the same fingerprint is still answered.
TEST(WebRtcService, SafetyWordsOnceShownNeverChange) {
    const QString A = QStringLiteral("alice@brenvoly.de");
    // A way to bring up the call combined with one later message, and how often the connection may
    // have been used in the end. For a refused message the counts stay at those of the set-up: one
    // answer and one remote description as callee, no answer and one remote description as caller.
    struct Case {
        const char* name;
        // Brings the call to four words; returns the call id.
        std::function<QString(CallFixture&, const QString& fingerprint)> connect;
        // What the other party sends afterwards.
        std::function<void(CallFixture&, const QString& id, const QString& fingerprint)> send;
        // Compared exactly with the createAnswer calls of the connection. The repeated offer is
        // the one case that makes it 2.
        int answersSent;  // answers we made in the end
        int remoteDescriptions;
    };
    // The callee's fingerprint source is the offer, so the given one goes in there. Sending it
    // before accepting matters: the words are made from the offer applied on acceptance.
    auto asCallee = [A](CallFixture& f, const QString& fp) {
        f.invite(A, QStringLiteral("c1"));
        f.offer(A, QStringLiteral("c1"), fp);
        QCoro::waitFor(f.service->acceptCall(QStringLiteral("c1")));
        return QStringLiteral("c1");
    };
    // Builds the answer by hand because CallFixture::answer() offers no way to choose the
    // fingerprint.
    auto asCaller = [A](CallFixture& f, const QString& fp) {
        const QString id = f.placeCall();
        testing::FakePeerConnection other;
        other.fingerprint = fp;
        f.feed(event("call_answer", Json{{"from", json::toStd(A)}, {"callId", json::toStd(id)},
                                         {"sdp", sdp(other.sdp(), "answer")}}));
        return id;
    };
    const std::vector<Case> cases = {
        {"an answer to the answering side", asCallee,
         [A](CallFixture& f, const QString& id, const QString&) { f.answer(A, id); }, 1, 1},
        {"a new offer with another fingerprint to the answering side", asCallee,
         [A](CallFixture& f, const QString& id, const QString&) { f.offer(A, id); }, 1, 1},
        {"a second answer to the calling side", asCaller,
         [A](CallFixture& f, const QString& id, const QString&) { f.answer(A, id); }, 0, 1},
        {"an offer to the calling side", asCaller,
         [A](CallFixture& f, const QString& id, const QString&) { f.offer(A, id); }, 0, 1},
        {"the same offer again is answered and keeps the words", asCallee,
         [A](CallFixture& f, const QString& id, const QString& fp) { f.offer(A, id, fp); }, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallFixture f;
        const QString fp = testing::randomFingerprint();
        const QString id = c.connect(f, fp);
        // The words must stand before the later message is sent, else the case would not test a
        // change of words already shown.
        ASSERT_TRUE(waitUntil([&] { return f.service->currentSafetyWords().size() == 4; }));
        f.platform.lastConnection()->setIce(IceConnectionState::connected);
        ASSERT_EQ(f.service->callState(), CallState::connected);
        const QStringList shown = f.service->currentSafetyWords();
        // Watches only what comes after the words were first shown.
        QSignalSpy words(f.service.get(), &WebRtcService::onSafetyWords);
        c.send(f, id, fp);
        // The recording connection finishes each step at once: what the service does with the
        // event is done when it returns.
        QCoreApplication::processEvents();
        EXPECT_EQ(f.service->currentSafetyWords(), shown);
        // Announcing the words again is allowed, as long as they are the same. An empty list would
        // fail here too.
        for (const auto& emitted : words) EXPECT_EQ(emitted.front().toStringList(), shown);
        const auto& calls = f.platform.lastConnection()->calls;
        // Counted on the connection's own record, so an answer that was made but never sent would
        // be found as well.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), QStringLiteral("createAnswer")), c.answersSent);
        if (c.answersSent > 0) {
            // The frames arrive at the server later than the call record is written. This wait
            // accepts more than the number asked for; the exact number is the count above.
            EXPECT_TRUE(f.waitSent("call_answer", c.answersSent));
        }
        // The prefix covers both "setRemote:offer" and "setRemote:answer", so one number serves
        // caller and callee.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const QString& s) { return s.startsWith(QLatin1String("setRemote:")); }),
                  c.remoteDescriptions);
        // A refused message does not cost the user the call: it goes on under the same id.
        EXPECT_EQ(f.service->callState(), CallState::connected);
        EXPECT_EQ(f.service->callId(), id);
    }
}

// The words are made from the description as the stack holds it. When the stack has read a
// description of the other party otherwise than the call's guards did (another fingerprint than
// the one taken for the call), the call ends: the words shown never change.
TEST(WebRtcService, ADescriptionTheStackReadsWithAnotherFingerprintEndsTheCall) {
    const QString A = QStringLiteral("alice@brenvoly.de");
    // run brings the call to the point where the stack's reading differs from the text;
    // wordsShownBefore tells whether the user had already seen words by then.
    struct Case {
        const char* name;
        std::function<void(CallFixture&, const QString& fingerprint)> run;
        bool wordsShownBefore;
    };
    const std::vector<Case> cases = {
        {"a new offer during the call",
         [A](CallFixture& f, const QString& fp) {
             f.invite(A, QStringLiteral("c1"));
             f.offer(A, QStringLiteral("c1"), fp);
             QCoro::waitFor(f.service->acceptCall(QStringLiteral("c1")));
             ASSERT_TRUE(waitUntil([&] { return f.service->currentSafetyWords().size() == 4; }));
             f.platform.lastConnection()->setIce(IceConnectionState::connected);
             // From here on the fake connection reports this fingerprint for the remote
             // description, whatever the text says. It is set only after the words are shown, as
             // otherwise the call would end on acceptance already.
             f.platform.lastConnection()->readsFingerprint = testing::randomFingerprint();
             // The text repeats the fingerprint taken for the call, so a check of the text alone
             // lets it through. Only the comparison with what the stack holds afterwards can find
             // the difference.
             f.offer(A, QStringLiteral("c1"), fp);
         },
         true},
        {"the answer to our offer",
         [A](CallFixture& f, const QString& fp) {
             const QString id = f.placeCall();
             // The connection exists as soon as the call is placed, so it can be prepared before
             // the answer comes.
             f.platform.lastConnection()->readsFingerprint = testing::randomFingerprint();
             testing::FakePeerConnection other;
             other.fingerprint = fp;
             f.feed(event("call_answer", Json{{"from", json::toStd(A)}, {"callId", json::toStd(id)},
                                              {"sdp", sdp(other.sdp(), "answer")}}));
         },
         false},
    };
    // Each case a function of its own, so that a failed assertion in one leaves the other run.
    for (const Case& c : cases) [&] {
        SCOPED_TRACE(c.name);
        CallFixture f;
        QSignalSpy words(f.service.get(), &WebRtcService::onSafetyWords);
        c.run(f, testing::randomFingerprint());
        // The call may be in ended or already back in idle when the wait notices it, since 150 ms
        // lie between the two. That is why the next line looks for ended in the recorded states
        // and not in the current one.
        ASSERT_TRUE(waitUntil([&] { return f.service->callState() != CallState::connected &&
                                           f.service->callState() != CallState::connecting; }));
        EXPECT_TRUE(std::find(f.states.begin(), f.states.end(), CallState::ended) != f.states.end());
        EXPECT_TRUE(f.service->currentSafetyWords().isEmpty());
        // Words were shown once at most, then cleared: never other words.
        QList<QStringList> emitted;
        for (const auto& e : words) emitted << e.front().toStringList();
        // Two signals when words had been shown: the four words, then the empty list. None when
        // the call ended before that, not even an empty one.
        ASSERT_EQ(emitted.size(), c.wordsShownBefore ? 2 : 0);
        if (c.wordsShownBefore) EXPECT_TRUE(emitted.back().isEmpty());
        ASSERT_TRUE(f.waitSent("call_terminate", 1));
        EXPECT_EQ(json::string(f.sent("call_terminate").front()["payload"], "reason"), QStringLiteral("ended"));
        EXPECT_FALSE(f.service->hasPeerConnection());
    }();
}

// A certificate is the one a fingerprint names when its hash by the fingerprint's hash function
// is that fingerprint; the hashes here are OpenSSL's own, over a real certificate.
TEST(WebRtcService, ACertificateMatchesOnlyTheFingerprintThatNamesIt) {
    const QSslCertificate leaf = testing::TestCa::instance().serverCertificate();
    const QByteArray der = leaf.toDer();
    ASSERT_FALSE(der.isEmpty());
    // Works out the digest by another way than the code under test, from PEM through OpenSSL's
    // X509, and writes it in the SDP form: "AB:CD:..." in upper case. For SHA-256 that is 32
    // bytes, 64 digits and 31 colons, 95 characters.
    const auto digestOf = [](const QSslCertificate& certificate, const EVP_MD* md) {
        const QByteArray pem = certificate.toPem();
        // The memory BIO reads from pem without copying it, so pem has to live until the
        // certificate is parsed. The parsed X509 holds its own data, and the BIO can be freed
        // right after.
        BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
        X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        // EVP_MAX_MD_SIZE is room enough for the longest digest, so one buffer serves each hash
        // used below.
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // A lambda that returns a value cannot use ASSERT. When the parsing fails, length stays 0,
        // X509_free accepts the null pointer and the result is an empty string.
        EXPECT_NE(x509, nullptr);
        if (x509) EXPECT_EQ(X509_digest(x509, md, out, &length), 1);
        X509_free(x509);
        QStringList bytes;
        // Two digits with a leading zero for each byte: 10 becomes "0A". Without the padding the
        // digits would shift and the fingerprint would be a different one.
        for (unsigned int i = 0; i < length; ++i) bytes << QStringLiteral("%1").arg(out[i], 2, 16, QLatin1Char('0')).toUpper();
        return bytes.join(QLatin1Char(':'));
    };
    const QString sha256 = digestOf(leaf, EVP_sha256());
    QString flipped = sha256;
    // Changes the first digit whatever it is: a "0" becomes "1", anything else becomes "0". The
    // result keeps its length and form and differs in one digit only.
    flipped[0] = flipped[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    struct Case {
        const char* name;
        SafetyWords::SdpFingerprint fingerprint;
        QByteArray certificate;
        bool matches;
    };
    // Notation may vary: case, missing colons and the case of the hash name do not matter. The
    // hash itself has to be one of the accepted ones, and the whole digest has to agree: half of
    // the 95 characters is 47, which is 16 complete bytes, and even such a clean beginning does
    // not count as a match.
    const Case cases[] = {
        {"sha-256", {"sha-256", sha256}, der, true},
        {"sha-256 in lower case without colons", {"sha-256", sha256.toLower().remove(u':')}, der, true},
        {"the hash function's name in upper case", {"SHA-256", sha256}, der, true},
        {"sha-384", {"sha-384", digestOf(leaf, EVP_sha384())}, der, true},
        {"sha-512", {"sha-512", digestOf(leaf, EVP_sha512())}, der, true},
        {"sha-1 is not taken", {"sha-1", digestOf(leaf, EVP_sha1())}, der, false},
        {"md5 is not taken", {"md5", digestOf(leaf, EVP_md5())}, der, false},
        {"an unknown hash function", {"sha3-256", sha256}, der, false},
        {"no hash function", {"", sha256}, der, false},
        {"the sha-384 hash named sha-256", {"sha-256", digestOf(leaf, EVP_sha384())}, der, false},
        {"another certificate's fingerprint", {"sha-256", digestOf(testing::TestCa::instance().caCertificate(), EVP_sha256())}, der, false},
        {"one digit other", {"sha-256", flipped}, der, false},
        {"half the fingerprint", {"sha-256", sha256.left(sha256.size() / 2)}, der, false},
        {"no fingerprint", {"sha-256", ""}, der, false},
        {"no certificate", {"sha-256", "E3:B0:C4:42:98:FC:1C:14:9A:FB:F4:C8:99:6F:B9:24:27:AE:41:E4:64:9B:93:4C:A4:95:99:1B:78:52:B8:55"}, QByteArray(), false},
    };
    for (const Case& c : cases) {
        // A static function, so no call or connection is needed. The case's name is printed
        // because the loop gives the same line for each.
        EXPECT_EQ(WebRtcService::certificateMatches(c.fingerprint, c.certificate), c.matches) << c.name;
    }
}

// Once DTLS is up, the other party's certificate must be the one the fingerprint taken for the
// call names: else, or when none can be read, the call ends with a hang-up and no words are shown.
// The words show only once the certificate is found to be the named one.
TEST(WebRtcService, TheOtherPartysCertificateMustBeTheOneItsFingerprintNames) {
    const QString A = QStringLiteral("alice@brenvoly.de");
    // A certificate for a fresh random fingerprint, hence not the one named in the description
    // that the case sends.
    const auto another = [] { return testing::certificateOf(testing::randomFingerprint()); };
    struct Case {
        const char* name;
        // Which side we are decides where the fingerprint comes from: the answer when we call, the
        // offer when we are called. The certificate has to be checked on both ways.
        bool asCaller;
        // The certificates shown when DTLS connects; none: the named one.
        std::function<std::optional<QList<QByteArray>>()> shown;
        // When true, the call has to reach connected with its words; when false, it has to end
        // without any having been shown, and logLine is the text expected in the log.
        bool goesOn;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"the named certificate, called", false, [] { return std::nullopt; }, true, nullptr},
        {"the named certificate, calling", true, [] { return std::nullopt; }, true, nullptr},
        {"another certificate, called", false, [&] { return QList<QByteArray>{another()}; }, false,
         "WebRtcService: the other party's DTLS certificate is not the one its fingerprint names, ending the call"},
        {"another certificate, calling", true, [&] { return QList<QByteArray>{another()}; }, false,
         "WebRtcService: the other party's DTLS certificate is not the one its fingerprint names, ending the call"},
        {"no certificate read", false, [] { return QList<QByteArray>{QByteArray()}; }, false,
         "WebRtcService: the other party's DTLS certificate cannot be read, ending the call"},
        {"no DTLS transport", true, [] { return QList<QByteArray>{}; }, false,
         "WebRtcService: the other party's DTLS certificate cannot be read, ending the call"},
    };
    for (const Case& c : cases) [&] {
        SCOPED_TRACE(c.name);
        CallFixture f;
        // Set up after the fixture, so it does not hold what the login wrote.
        testing::LogCapture log;
        QSignalSpy words(f.service.get(), &WebRtcService::onSafetyWords);
        const QString fp = testing::randomFingerprint();
        const auto shown = c.shown();
        QString id = QStringLiteral("c1");
        // Three different things are told apart: nullopt shows the named certificate, an empty
        // list stands for no DTLS transport, and a list with an empty entry for a certificate that
        // cannot be read. It is set before the call, as the connection is only made when the call
        // is placed or accepted.
        f.platform.showsCertificates = shown;
        if (c.asCaller) {
            id = f.placeCall();
            testing::FakePeerConnection other;
            other.fingerprint = fp;
            f.feed(event("call_answer", Json{{"from", json::toStd(A)}, {"callId", json::toStd(id)},
                                             {"sdp", sdp(other.sdp(), "answer")}}));
        } else {
            f.invite(A, id);
            f.offer(A, id, fp);
            QCoro::waitFor(f.service->acceptCall(id));
        }
        if (c.goesOn) {
            // The four words are the sign that the check was passed; they are waited for because
            // they are made asynchronously.
            ASSERT_TRUE(waitUntil([&] { return f.service->currentSafetyWords().size() == 4; }));
            EXPECT_TRUE(f.platform.lastConnection()->dtlsConnected);
            f.platform.lastConnection()->setIce(IceConnectionState::connected);
            EXPECT_EQ(f.service->callState(), CallState::connected);
            EXPECT_EQ(f.service->callId(), id);
            EXPECT_TRUE(f.sent("call_terminate").isEmpty());
            // Leaves the lambda of this case; the loop goes on with the next.
            return;
        }
        // Looks into the recorded states, since the current one may have moved on to idle in the
        // meantime.
        ASSERT_TRUE(waitUntil([&] { return std::find(f.states.begin(), f.states.end(), CallState::ended) != f.states.end(); }));
        // Clearing the words with an empty list is allowed. A list with words in it, however
        // briefly shown, is not.
        for (const auto& emitted : words) EXPECT_TRUE(emitted.front().toStringList().isEmpty());
        EXPECT_TRUE(f.service->currentSafetyWords().isEmpty());
        EXPECT_FALSE(f.service->hasPeerConnection());
        ASSERT_TRUE(f.waitSent("call_terminate", 1));
        // To the other party, as the call named it (a placed call names the user).
        EXPECT_EQ(json::string(f.sent("call_terminate").front()["payload"], "to"), c.asCaller ? QStringLiteral("alice") : A);
        EXPECT_EQ(json::string(f.sent("call_terminate").front()["payload"], "reason"), QStringLiteral("ended"));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << log.lines().join(u'\n').toStdString();
        // The fingerprints themselves are not written out.
        EXPECT_FALSE(log.anyContains(fp));
    }();
}

// The certificate is checked each time the connection comes up: another one after an interruption
// ends a call whose words were shown.
TEST(WebRtcService, AnotherCertificateAfterAnInterruptionEndsTheCall) {
    CallFixture f;
    const QString A = QStringLiteral("alice@brenvoly.de");
    const QString id = f.placeCall();
    f.answer(A, id);
    ASSERT_TRUE(waitUntil([&] { return f.service->currentSafetyWords().size() == 4; }));
    auto* pc = f.platform.lastConnection();
    // The words are there before ICE reports connected, so both parts are waited for or set
    // separately.
    pc->setIce(IceConnectionState::connected);
    // The same certificate again leaves the call and its words.
    const QStringList shown = f.service->currentSafetyWords();
    QSignalSpy words(f.service.get(), &WebRtcService::onSafetyWords);
    pc->setIce(IceConnectionState::disconnected);
    pc->setIce(IceConnectionState::connected);
    // A repeated DTLS set-up with the certificate named by the remote description. It is checked
    // again and found right, and since nothing changed, no signal with words is emitted.
    pc->connectDtls(pc->namedCertificates());
    EXPECT_EQ(f.service->callState(), CallState::connected);
    EXPECT_EQ(f.service->currentSafetyWords(), shown);
    EXPECT_TRUE(words.isEmpty());
    // Another one ends it.
    pc->connectDtls({testing::certificateOf(testing::randomFingerprint())});
    // The call ends within connectDtls itself, so ended can be read without a wait.
    EXPECT_EQ(f.service->callState(), CallState::ended);
    EXPECT_TRUE(f.service->currentSafetyWords().isEmpty());
    ASSERT_TRUE(f.waitSent("call_terminate", 1));
}

// The App's arrangement of the call tones: the chat engine and the call service play on the one
// shared sound service (fake players here), and the other party's frames reach Bob through the
// test server, the bridge and the engine.
class SharedSoundsFixture {
public:
    // Replaces the service CallFixture made by one whose options name no sound service, so that it
    // plays on the installed shared one. The recorders of CallFixture were connected to the
    // earlier service: call.states and call.incoming stay empty here, and tests have to ask the
    // service itself.
    SharedSoundsFixture() {
        WebRtcServiceOptions options;
        options.ringTimeout = kRing;
        options.endedToIdle = kEndedToIdle;
        call.service = std::make_unique<WebRtcService>(call.bob.bridge(), call.bob.chat(), call.platform, options);
        // Lets the engine see the user's sound setting, which one of the cases turns off before
        // the invite comes.
        call.bob.chat().preferencesService = &prefs;
    }

    // Sends the frame to Bob and waits until the engine has handed it on (the call service takes
    // it on the way).
    void deliver(const char* type, const Json& payload) {
        // The count is taken before sending. Taken afterwards, it could already include the event,
        // and the wait would then never be satisfied.
        const qsizetype before = events.size();
        call.env.server.sendToUser(QStringLiteral("bob"), testing::TestServer::makeFrame(QString::fromUtf8(type), payload));
        // A time-out is reported as a failure but leaves only deliver(); the calling scenario goes
        // on.
        ASSERT_TRUE(waitUntil([&] { return events.size() > before; }));
    }
    // How often `player` ("call_sound_incoming", "call_sound_hangup", ...) started to play.
    int plays(const char* player) const {
        // Counts the starts in the players' log, so a tone that has already stopped still counts.
        // isRinging() tells only how things stand now.
        return static_cast<int>(players->log->ops(QString::fromUtf8(player)).count(QStringLiteral("play:audio/wav")));
    }

private:
    // Ties the installed shared instance to the fixture's lifetime by being a member, so that it
    // is in place for exactly as long as the members declared after it exist.
    struct Installed {
        Installed(std::shared_ptr<FakeAudioPlayerFactory> factory, CallSoundService*& installed) {
            auto shared = std::make_unique<CallSoundService>(std::move(factory));
            // The plain pointer has to be taken before the next line moves the ownership away and
            // leaves shared null. It stays usable for as long as the instance is installed.
            installed = shared.get();
            CallSoundService::installInstance(std::move(shared));
        }
        // Takes the instance out again so that the next fixture, or another test, does not play on
        // this one's players. As members go in reverse order, the engine and the call service are
        // gone by then.
        ~Installed() { CallSoundService::installInstance(nullptr); }
    };

public:
    // Declared before installed_, which is given this factory. The test keeps its share of it to
    // read the log.
    std::shared_ptr<FakeAudioPlayerFactory> players = std::make_shared<FakeAudioPlayerFactory>();
    // Also has to stand before installed_: the constructor of that member writes the pointer, and
    // if this initialiser ran later it would set it back to null.
    CallSoundService* sounds = nullptr;

private:
    // Before the engine is built: it takes the shared instance then.
    Installed installed_{players, sounds};

public:
    MemoryPreferencesStore store;
    // Declared before call, because the engine keeps a pointer to it and must be destroyed first.
    PreferencesService prefs{store};
    CallFixture call;
    // Counts the events the engine passes on. It needs the engine inside call, so it comes last.
    QSignalSpy events{&call.bob.chat(), &ChatState::callEvent};
};

// The ring that starts for an invite stops on a "call_taken" only when the call service takes the
// notice for the ringing call: the server's own notice (no sender) or one from our own device
// does, a third user's does not.
TEST(WebRtcService, OnlyACallTakenNoticeTheServiceTakesStopsTheRing) {
    struct Case {
        const char* name;
        std::optional<QString> from;  // none: the server's own notice
        // One expectation for two things: whether the ring still sounds and whether the service
        // still holds the ringing call. They must not come apart.
        bool ringsOn;
    };
    const Case cases[] = {
        {"a third user's notice", QStringLiteral("mallory@brenvoly.de"), true},
        {"our own device's notice", QStringLiteral("bob@brenvoly.de"), false},
        {"the server's own notice", std::nullopt, false},
    };
    for (const Case& c : cases) [&] {
        SCOPED_TRACE(c.name);
        SharedSoundsFixture f;
        f.deliver("call_invite", Json{{"from", "alice@brenvoly.de"}, {"callId", "c1"}, {"isVideo", false}, {"callType", "1to1"}});
        // Without this the two cases that expect silence would also pass if the ring had never
        // started.
        ASSERT_TRUE(f.sounds->isRinging());
        ASSERT_TRUE(f.call.service->incomingCall().has_value());
        Json taken = Json{{"callId", "c1"}};
        // For the server's own notice the key is left out, not sent empty.
        if (c.from) taken["from"] = json::toStd(*c.from);
        f.deliver("call_taken", taken);
        EXPECT_EQ(f.sounds->isRinging(), c.ringsOn);
        EXPECT_EQ(f.call.service->incomingCall().has_value(), c.ringsOn);
    }();
}

// The ring and the hang-up tone follow the call service's reading of the frames alone: the ring
// starts only for an invite the service takes as the call that now rings, and only when the user
// wants sounds; the hang-up tone plays once, when the service ends the call. A frame the service
// leaves aside neither rings nor silences the ring.
TEST(WebRtcService, TheCallTonesFollowWhatTheServiceTakes) {
    const auto invite = [](const char* from, const char* callId) {
        return Json{{"from", from}, {"callId", callId}, {"isVideo", false}, {"callType", "1to1"}};
    };
    const auto terminate = [](const char* from, const char* callId) {
        return Json{{"from", from}, {"callId", callId}, {"reason", "ended"}};
    };
    // Leaves an accepted call whose ring has started once and stopped again. Cases that begin with
    // it therefore expect one start of the ring before anything else happens.
    const auto ringsAndIsAccepted = [&](SharedSoundsFixture& f) {
        f.deliver("call_invite", invite("alice@brenvoly.de", "c1"));
        QCoro::waitFor(f.call.service->acceptCall(QStringLiteral("c1")));
    };
    // The end result after all frames of a case. Whether it rings now and how often it started are
    // separate, since a ring that stopped and began anew would look the same at the end.
    struct Case {
        const char* name;
        std::function<void(SharedSoundsFixture&)> frames;
        bool ringing;
        int rings;     // times the ring started
        int hangUps;   // times the hang-up tone played
        bool shown;    // the service holds a ringing call to show
    };
    const std::vector<Case> cases = {
        {"an invite the service takes rings once, also when it comes again",
         [&](SharedSoundsFixture& f) {
             // The second invite has the same sender and id. It is no new call, so the ring must
             // not start from the beginning.
             f.deliver("call_invite", invite("alice@brenvoly.de", "c1"));
             f.deliver("call_invite", invite("alice@brenvoly.de", "c1"));
         },
         true, 1, 0, true},
        {"with sounds off the call shows without a ring",
         [&](SharedSoundsFixture& f) {
             // Set before the invite, as the setting is consulted when the ring would start. Only
             // the sound is left out; the call is still there to be accepted.
             f.prefs.setSoundEnabled(false);
             f.deliver("call_invite", invite("alice@brenvoly.de", "c1"));
         },
         false, 0, 0, true},
        {"an invite without a call id does not ring",
         [&](SharedSoundsFixture& f) { f.deliver("call_invite", Json{{"from", "alice@brenvoly.de"}, {"isVideo", false}}); },
         false, 0, 0, false},
        {"an invite without a sender does not ring",
         [&](SharedSoundsFixture& f) { f.deliver("call_invite", Json{{"callId", "c1"}, {"isVideo", false}}); },
         false, 0, 0, false},
        {"an invite with an empty sender does not ring",
         [&](SharedSoundsFixture& f) { f.deliver("call_invite", invite("", "c1")); },
         false, 0, 0, false},
        {"an invite whose call id is no text does not ring",
         [&](SharedSoundsFixture& f) {
             // A number is not turned into the text "7". Without a usable id the call could
             // neither be accepted nor declined.
             f.deliver("call_invite", Json{{"from", "alice@brenvoly.de"}, {"callId", 7}, {"isVideo", false}});
         },
         false, 0, 0, false},
        {"the same invite again after the call was accepted does not ring again",
         [&](SharedSoundsFixture& f) {
             ringsAndIsAccepted(f);
             f.deliver("call_invite", invite("alice@brenvoly.de", "c1"));
         },
         false, 1, 0, false},
        {"the callee's invite under the id of the call we place does not ring",
         [&](SharedSoundsFixture& f) {
             // Alice inviting us under the id of our own call comes from the right peer with the
             // right id, so neither check alone tells that it is not an incoming call. The call
             // being already under way does.
             const QString id = f.call.placeCall();
             // The bytes behind constData() live until the end of this statement, and invite() has
             // copied them into the Json by then.
             f.deliver("call_invite", invite("alice@brenvoly.de", id.toUtf8().constData()));
             EXPECT_EQ(f.call.service->callState(), CallState::connecting);
         },
         false, 0, 0, false},
        {"another user's invite during our call is answered busy without a ring",
         [&](SharedSoundsFixture& f) {
             // The ring count of 1 comes from the accepted call. Mallory's invite must add nothing
             // to it, although the frame reaches the engine like any other.
             ringsAndIsAccepted(f);
             f.deliver("call_invite", invite("mallory@brenvoly.de", "c2"));
             ASSERT_TRUE(f.call.waitSent("call_terminate", 1));
             const Json busy = f.call.sent("call_terminate").front()["payload"];
             EXPECT_EQ(json::string(busy, "to"), QStringLiteral("mallory@brenvoly.de"));
             EXPECT_EQ(json::string(busy, "reason"), QStringLiteral("busy"));
             EXPECT_EQ(f.call.service->callState(), CallState::connected);
         },
         false, 1, 0, false},
        {"a third user's call_terminate leaves the ring on",
         [&](SharedSoundsFixture& f) {
             // The right call id but another sender; the following case has it the other way
             // round, the right sender with another id. Both have to agree before the ringing
             // ends.
             f.deliver("call_invite", invite("alice@brenvoly.de", "c1"));
             f.deliver("call_terminate", terminate("mallory@brenvoly.de", "c1"));
         },
         true, 1, 0, true},
        {"the caller's call_terminate for another call leaves the ring on",
         [&](SharedSoundsFixture& f) {
             f.deliver("call_invite", invite("alice@brenvoly.de", "c1"));
             f.deliver("call_terminate", terminate("alice@brenvoly.de", "c2"));
         },
         true, 1, 0, true},
        {"the caller's own call_terminate stops the ring with one hang-up tone",
         [&](SharedSoundsFixture& f) {
             f.deliver("call_invite", invite("alice@brenvoly.de", "c1"));
             f.deliver("call_terminate", terminate("alice@brenvoly.de", "c1"));
         },
         false, 1, 1, false},
        {"the other party's call_terminate ends our call with one hang-up tone",
         [&](SharedSoundsFixture& f) {
             ringsAndIsAccepted(f);
             f.deliver("call_terminate", terminate("alice@brenvoly.de", "c1"));
             EXPECT_EQ(f.call.service->callState(), CallState::ended);
         },
         false, 1, 1, false},
        {"our hang-up and the other party's call_terminate in answer play one hang-up tone",
         [&](SharedSoundsFixture& f) {
             ringsAndIsAccepted(f);
             // The tone plays at our own hang-up. The notice that follows concerns a call that is
             // already over and must not play it a second time.
             f.call.service->endCall();
             f.deliver("call_terminate", terminate("alice@brenvoly.de", "c1"));
         },
         false, 1, 1, false},
        {"our decline and the caller's call_terminate in answer play one hang-up tone",
         [&](SharedSoundsFixture& f) {
             f.deliver("call_invite", invite("alice@brenvoly.de", "c1"));
             // Declining counts as the end of the call for the tone, too, so the answer from the
             // caller is silent here as well.
             QCoro::waitFor(f.call.service->declineCall(QStringLiteral("c1")));
             f.deliver("call_terminate", terminate("alice@brenvoly.de", "c1"));
         },
         false, 1, 1, false},
        {"a call_terminate while no call is held plays nothing",
         [&](SharedSoundsFixture& f) { f.deliver("call_terminate", terminate("alice@brenvoly.de", "c1")); },
         false, 0, 0, false},
    };
    for (const Case& c : cases) [&] {
        SCOPED_TRACE(c.name);
        SharedSoundsFixture f;
        c.frames(f);
        // No wait is needed: deliver() returns only after the engine has passed the frame on, and
        // by then the service has dealt with it.
        EXPECT_EQ(f.sounds->isRinging(), c.ringing);
        EXPECT_EQ(f.plays("call_sound_incoming"), c.rings);
        EXPECT_EQ(f.plays("call_sound_hangup"), c.hangUps);
        EXPECT_EQ(f.call.service->incomingCall().has_value(), c.shown);
    }();
}

// Disposing of the service during a call silences the local tracks before the connection is
// handed over to be closed, as hanging up does.
TEST(WebRtcService, DisposingStopsTheLocalTracksBeforeTheConnectionCloses) {
    CallFixture f;
    // A video call, so that there are two local tracks and the order is checked for both.
    const QString id = f.placeCall(true);
    f.answer(QStringLiteral("alice@brenvoly.de"), id);
    f.platform.lastConnection()->setIce(IceConnectionState::connected);
    ASSERT_EQ(f.platform.streams.size(), 1u);
    const auto tracks = f.platform.streams.front()->tracks();
    ASSERT_EQ(tracks.size(), 2u);
    // Turns null when the connection is destroyed. The lambda below counts that as closed, so a
    // connection deleted too early cannot pass for an open one.
    QPointer<testing::FakePeerConnection> pc = f.platform.lastConnection();
    // One entry for each ended signal, telling whether the connection was already closed at that
    // moment. Two times false also means that each track ended once and not twice.
    std::vector<bool> closedWhenStopped;
    for (const auto& track : tracks) {
        QObject::connect(track.get(), &MediaTrack::ended, [&] { closedWhenStopped.push_back(!pc || pc->closed); });
    }
    f.service->dispose();
    for (const auto& track : tracks) EXPECT_TRUE(track->stopped());
    EXPECT_EQ(closedWhenStopped, (std::vector<bool>{false, false}));
    EXPECT_FALSE(f.service->hasPeerConnection());
}

TEST(WebRtcService, IceServersAreTheThreeStunHostsOfTheBuild) {
    const QStringList urls = WebRtcServiceOptions::defaultIceServerUrls();
    // Has to be an ASSERT: the loop below reads three entries without looking at the size.
    ASSERT_EQ(urls.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(urls[i], QStringLiteral("stun:") + QString::fromUtf8(settings::kStunHosts[i]) + QStringLiteral(":19302"));
    }
}

TEST(WebRtcService, PlacingSendsOfferBeforeInviteAndTheTrimmedReason) {
    CallFixture f;
    WebRtcServiceOptions options;
    options.iceServerUrls = {QStringLiteral("stun:a:19302"), QStringLiteral("stun:b:19302"), QStringLiteral("stun:c:19302")};
    options.sounds = f.sounds.get();
    // Put in place of the fixture's service to get ICE servers of its own. This one runs with the
    // default times, and its signals do not go to f.states and f.incoming.
    f.service = std::make_unique<WebRtcService>(f.bob.bridge(), f.bob.chat(), f.platform, options);
    QCoro::waitFor(f.service->callPeer(QStringLiteral("alice"), true, QStringLiteral("  Termin  ")));
    ASSERT_TRUE(f.env.server.waitForFrame(QStringLiteral("bob"), QStringLiteral("call_invite")).has_value());
    // The callee should have the offer by the time it begins to ring, so the order on the wire
    // matters. Reading the frames of all types together keeps it; asking for each type separately
    // would lose it.
    QStringList order;
    for (const Json& frame : f.env.server.receivedFrames(QStringLiteral("bob"))) {
        const QString type = json::string(frame, "type");
        // Leaves out what else Bob has sent, such as the frames of the login.
        if (type.startsWith(QLatin1String("call_"))) order << type;
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("call_offer"), QStringLiteral("call_invite")}));
    const Json invite = f.sent("call_invite").front()["payload"];
    // The blanks around the text are removed before sending; the text itself stays as it was.
    EXPECT_EQ(json::string(invite, "reason"), QStringLiteral("Termin"));
    EXPECT_TRUE(json::boolean(invite, "isVideo"));
    // The list given in the options has to reach the platform unchanged, in order, and for one
    // connection only.
    ASSERT_EQ(f.platform.configurations.size(), 1u);
    EXPECT_EQ(f.platform.configurations[0].iceServerUrls, options.iceServerUrls);
    ASSERT_EQ(f.platform.mediaRequests.size(), 1u);
    EXPECT_TRUE(f.platform.mediaRequests[0].video);
    EXPECT_EQ(f.platform.mediaRequests[0].facingMode, QStringLiteral("user"));
    EXPECT_EQ(f.platform.mediaRequests[0].width, 1280);
    // Audio tracks go in first.
    EXPECT_EQ(f.platform.lastConnection()->addedTracks, (std::vector<MediaKind>{MediaKind::audio, MediaKind::video}));
    // A second call while this one is placed does nothing.
    QCoro::waitFor(f.service->callPeer(QStringLiteral("carol"), false));
    // The service returns before it makes a second connection, whoever the second call was meant
    // for.
    EXPECT_EQ(f.platform.connections.size(), 1u);
}

TEST(WebRtcService, VideoCallWithoutCameraFallsBackToAudioWithANotice) {
    CallFixture f;
    f.platform.hasCamera = false;
    QSignalSpy notices(f.service.get(), &WebRtcService::onMediaNotice);
    f.placeCall(true);
    EXPECT_EQ(f.service->callState(), CallState::connecting);
    // The first request asks for sound and picture and fails as a whole for want of a camera, the
    // second asks for sound alone. The call starts with what the second one gave.
    ASSERT_EQ(f.platform.mediaRequests.size(), 2u);
    EXPECT_FALSE(f.platform.mediaRequests[1].video);
    EXPECT_EQ(notices.size(), 1);
    // The notice is told once as a signal and stays readable afterwards. It is no error: the call
    // goes on.
    EXPECT_EQ(f.service->mediaNotice(), WebRtcService::kNoCameraNotice);
    EXPECT_EQ(f.platform.lastConnection()->addedTracks, (std::vector<MediaKind>{MediaKind::audio}));
}

// A call that cannot start is no call: the state is idle at once, the reason is there to show and
// nothing went to the peer.
TEST(WebRtcService, ACallThatCannotStartSaysWhyAndStaysIdle) {
    struct Case {
        const char* name;
        std::function<void(CallFixture&)> prepare;
        bool video;
        QString error;
        // 2 when the failure shows only in asking for media, 0 when the missing server connection
        // is found before that. The microphone must not be opened for a call that cannot be sent.
        size_t mediaRequests;
    };
    const std::vector<Case> cases = {
        // The first request and the audio-only one that follows every failed request.
        {"no microphone", [](CallFixture& f) { f.platform.hasMicrophone = false; }, false,
         WebRtcService::kNoMicrophoneError, 2},
        {"no microphone and no camera for a video call",
         [](CallFixture& f) {
             f.platform.hasMicrophone = false;
             f.platform.hasCamera = false;
         },
         true, WebRtcService::kNoMicrophoneError, 2},
        {"no connection to the server", [](CallFixture& f) { f.bob.bridge().disconnect(); }, false,
         WebRtcService::kNoConnectionError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallFixture f;
        c.prepare(f);
        QSignalSpy errors(f.service.get(), &WebRtcService::onCallError);
        QCoro::waitFor(f.service->callPeer(QStringLiteral("alice"), c.video));
        EXPECT_EQ(f.service->callState(), CallState::idle);
        EXPECT_EQ(f.service->callError(), c.error);
        // The last emission is looked at and not their number, since an earlier one may have
        // reported an empty error.
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_EQ(errors.last().front().toString(), c.error);
        EXPECT_EQ(f.platform.mediaRequests.size(), c.mediaRequests);
        // The state must not have passed through ended, which would present the failed start as a
        // call that took place.
        EXPECT_TRUE(std::find(f.states.begin(), f.states.end(), CallState::ended) == f.states.end());
        EXPECT_FALSE(f.service->callId().has_value());
        EXPECT_FALSE(f.service->peer().has_value());
        EXPECT_FALSE(f.service->hasPeerConnection());
        EXPECT_FALSE(f.service->isRingTimerActive());
        // Waits 300 ms for a timer that should not exist: had one been started on the failure, it
        // would fire within 150 ms.
        QTest::qWait(static_cast<int>(kEndedToIdle.count()) * 2);
        EXPECT_EQ(f.service->callState(), CallState::idle);
        // After the wait, so that frames sent late would be here too. The peer hears neither of
        // the call nor of its end.
        for (const char* type : {"call_offer", "call_invite", "call_terminate"}) EXPECT_TRUE(f.sent(type).isEmpty()) << type;
        // The next call that starts clears the reason.
        if (c.mediaRequests > 0) {
            // The camera may stay missing, as the call placed next is without video.
            f.platform.hasMicrophone = true;
            f.placeCall();
            EXPECT_EQ(f.service->callError(), QString());
            EXPECT_EQ(f.service->callState(), CallState::connecting);
        }
    }
}

// While no call rings or runs, a stranger's candidates are kept only for a few prospective calls
// and a bounded number each; nothing grows with what the stranger sends.
TEST(WebRtcService, CandidatesBeforeAnyCallAreBounded) {
    CallFixture f;
    const QString M = QStringLiteral("mallory@brenvoly.de");
    // All for one prospective call: of 5,000 candidates only kMaxCandidatesPerCall are kept.
    for (int i = 0; i < 5000; ++i) f.candidate(M, QStringLiteral("flood"), QStringLiteral("candidate:%1").arg(i));
    EXPECT_EQ(f.service->pendingCandidateCount(), WebRtcService::kMaxCandidatesPerCall);
    // One candidate for each of 5,000 calls, which tries the other bound. Which of the calls are
    // kept is left open here, so the total is only compared with the product of both bounds.
    for (int i = 0; i < 5000; ++i) f.candidate(M, QStringLiteral("call-%1").arg(i), QStringLiteral("candidate:x"));
    EXPECT_LE(f.service->pendingCandidateCount(), WebRtcService::kMaxEarlyCalls * WebRtcService::kMaxCandidatesPerCall);
    // An oversized candidate line is not kept at all.
    f.candidate(M, QStringLiteral("big"), QString(WebRtcService::kMaxCandidateLength + 1, QLatin1Char('a')));
    const int before = f.service->pendingCandidateCount();
    EXPECT_LE(before, WebRtcService::kMaxEarlyCalls * WebRtcService::kMaxCandidatesPerCall);

    // The real caller's early candidate and offer still make it into the call that follows.
    const QString A = QStringLiteral("alice@brenvoly.de");
    // The room for early calls has been used up by mallory at this point, and alice's offer and
    // candidate must still find a place. Sending rubbish first must not keep a real caller out.
    f.offer(A, QStringLiteral("c1"));
    f.candidate(A, QStringLiteral("c1"), QStringLiteral("candidate:early"));
    f.invite(A, QStringLiteral("c1"));
    // Ringing: only the caller's candidates of this call count, and only up to the bound.
    EXPECT_EQ(f.service->pendingCandidateCount(), 1);
    // First the right call from the wrong sender, then the right sender with another call. Neither
    // adds to the one candidate that is kept.
    for (int i = 0; i < 1000; ++i) f.candidate(M, QStringLiteral("c1"), QStringLiteral("candidate:m%1").arg(i));
    for (int i = 0; i < 1000; ++i) f.candidate(A, QStringLiteral("other"), QStringLiteral("candidate:o%1").arg(i));
    EXPECT_EQ(f.service->pendingCandidateCount(), 1);
    for (int i = 0; i < 1000; ++i) f.candidate(A, QStringLiteral("c1"), QStringLiteral("candidate:a%1").arg(i));
    // The early candidate counts towards the bound, so of the 1,000 sent here one fewer than the
    // bound is kept.
    EXPECT_EQ(f.service->pendingCandidateCount(), WebRtcService::kMaxCandidatesPerCall);

    QCoro::waitFor(f.service->acceptCall(QStringLiteral("c1")));
    auto* pc = f.platform.lastConnection();
    ASSERT_NE(pc, nullptr);
    ASSERT_EQ(pc->addedCandidates.size(), static_cast<size_t>(WebRtcService::kMaxCandidatesPerCall));
    // When the bound is reached the later ones are left out and those already kept stay, so the
    // earliest is still in front.
    EXPECT_EQ(pc->addedCandidates.front().candidate, QStringLiteral("candidate:early"));
    for (const IceCandidate& c : pc->addedCandidates) {
        EXPECT_FALSE(c.candidate.startsWith(QLatin1String("candidate:m"))) << c.candidate.toStdString();
        EXPECT_FALSE(c.candidate.startsWith(QLatin1String("candidate:o"))) << c.candidate.toStdString();
    }
    // The running call takes no more than its bound either.
    for (int i = 0; i < 100; ++i) f.candidate(A, QStringLiteral("c1"), QStringLiteral("candidate:late%1").arg(i));
    QCoreApplication::processEvents();
    // The candidates already applied count as well. The bound holds for the whole call, not for
    // what happens to be waiting, so none of the 100 late ones is added.
    EXPECT_EQ(pc->addedCandidates.size(), static_cast<size_t>(WebRtcService::kMaxCandidatesPerCall));
    EXPECT_EQ(f.service->pendingCandidateCount(), 0);
}

// A candidate's media line index that is no whole number from 0 to the bound refuses the
// candidate, before the call and during it, as other malformed candidates are refused; it is
// never converted.
TEST(WebRtcService, CandidatesWithAHostileMediaLineIndexAreRefused) {
    struct Case {
        const char* index;  // JSON text; empty: no index at all
        bool taken;
    };
    // 255 is the last index taken and 256 the first refused. The large values are those a
    // conversion would spoil: 2147483648 is one more than a 32-bit int holds, 18446744073709551615
    // would turn into -1, and converting 1e300 to an integer is undefined in C++. A missing index
    // and null are both allowed, while "0" in quotes is text and refused.
    const Case cases[] = {{"", true},        {"null", true},         {"0", true},
                          {"1", true},       {"255", true},          {"1e300", false},
                          {"-1e300", false}, {"-1", false},          {"1.5", false},
                          {"256", false},    {"2147483648", false},  {"9223372036854775807", false},
                          {"-9223372036854775808", false},           {"18446744073709551615", false},
                          {"\"NaN\"", false},     {"\"Infinity\"", false},
                          {"\"0\"", false},  {"true", false},        {"[0]", false},
                          {"{}", false}};
    const QString A = QStringLiteral("alice@brenvoly.de");
    const auto candidateEvent = [&](const Case& k, const QString& line) {
        Json c = Json::object();
        c["candidate"] = json::toStd(line);
        c["sdpMid"] = "0";
        // An empty string in the table leaves the key out; anything else is parsed, so the event
        // holds the real JSON type and not a text.
        if (*k.index) c["sdpMLineIndex"] = Json::parse(k.index);
        return event("call_ice_candidate", Json{{"from", json::toStd(A)}, {"callId", "c1"}, {"candidate", c}});
    };
    CallFixture f;
    f.offer(A, QStringLiteral("c1"));
    f.invite(A, QStringLiteral("c1"));
    // Ringing: kept for the call or not.
    QStringList expected;
    for (const Case& k : cases) {
        // The index goes into the candidate's text too, so each line is unique and a mismatch in
        // the lists names the case.
        const QString line = QStringLiteral("candidate:early ") + QString::fromLatin1(k.index);
        f.feed(candidateEvent(k, line));
        if (k.taken) expected << line;
    }
    // Five of the table's entries are taken: no index, null, 0, 1 and 255.
    EXPECT_EQ(f.service->pendingCandidateCount(), expected.size());
    // Running: applied or not.
    QCoro::waitFor(f.service->acceptCall(QStringLiteral("c1")));
    auto* pc = f.platform.lastConnection();
    ASSERT_NE(pc, nullptr);
    // The same table again while the call runs, where a candidate goes to the connection by
    // another way than from the pending list. The list of expected lines goes on from five to ten.
    for (const Case& k : cases) {
        const QString line = QStringLiteral("candidate:live ") + QString::fromLatin1(k.index);
        f.feed(candidateEvent(k, line));
        if (k.taken) expected << line;
    }
    // Waits for the ten expected ones; the events processed afterwards would bring out any refused
    // one that was still on its way.
    ASSERT_TRUE(waitUntil([&] { return pc->addedCandidates.size() >= size_t(expected.size()); }));
    QCoreApplication::processEvents();
    QStringList added;
    for (const IceCandidate& c : pc->addedCandidates) {
        added << c.candidate;
        // Either no index was passed on or one within the range. The comparison of the lines alone
        // would not notice a changed number.
        EXPECT_TRUE(!c.sdpMLineIndex || (*c.sdpMLineIndex >= 0 && *c.sdpMLineIndex <= WebRtcService::kMaxMLineIndex));
    }
    // Also checks the order: those kept while ringing come before those of the running call.
    EXPECT_EQ(added, expected);
}

// A second caller does not take over a ringing call: it hears busy, the first call rings on and
// can be accepted. The same caller calling anew replaces its own ringing call.
TEST(WebRtcService, ASecondCallerWhileOneRingsHearsBusy) {
    CallFixture f;
    const QString A = QStringLiteral("alice@brenvoly.de");
    const QString M = QStringLiteral("mallory@brenvoly.de");
    f.offer(A, QStringLiteral("c1"));
    f.invite(A, QStringLiteral("c1"));
    ASSERT_EQ(f.incoming.size(), 1u);
    // Mallory sends all that a caller sends, and for a video call, so that anything taken over
    // from it would show: another offer, one candidate, the video flag.
    f.offer(M, QStringLiteral("m1"));
    f.candidate(M, QStringLiteral("m1"), QStringLiteral("candidate:m"));
    f.invite(M, QStringLiteral("m1"), true);
    ASSERT_TRUE(f.waitSent("call_terminate", 1));
    const Json busy = f.sent("call_terminate").front()["payload"];
    EXPECT_EQ(json::string(busy, "to"), M);
    EXPECT_EQ(json::string(busy, "callId"), QStringLiteral("m1"));
    EXPECT_EQ(json::string(busy, "reason"), QStringLiteral("busy"));
    // The first call is untouched.
    EXPECT_EQ(f.incoming.size(), 1u);
    ASSERT_TRUE(f.service->incomingCall().has_value());
    EXPECT_EQ(f.service->incomingCall()->from, A);
    EXPECT_EQ(f.service->callId(), QStringLiteral("c1"));
    EXPECT_EQ(f.service->caller(), A);
    // The flag of the ringing call, not of the refused invite.
    EXPECT_FALSE(f.service->isVideo());
    EXPECT_TRUE(f.service->hasPendingOffer());
    // Alice has sent no candidate, so the one from mallory would be seen here.
    EXPECT_EQ(f.service->pendingCandidateCount(), 0);
    EXPECT_TRUE(f.service->isRingTimerActive());
    EXPECT_EQ(f.service->callState(), CallState::idle);
    // The same invite again changes nothing.
    f.invite(A, QStringLiteral("c1"));
    // A repeated invite is not announced again; a second emission would make listeners treat it as
    // a new call.
    EXPECT_EQ(f.incoming.size(), 1u);

    QCoro::waitFor(f.service->acceptCall(QStringLiteral("c1")));
    EXPECT_EQ(f.service->callState(), CallState::connected);
    EXPECT_EQ(f.service->peer(), A);
    ASSERT_TRUE(f.waitSent("call_answer", 1));
    EXPECT_EQ(json::string(f.sent("call_answer").front()["payload"], "to"), A);
    EXPECT_EQ(json::string(f.sent("call_answer").front()["payload"], "callId"), QStringLiteral("c1"));
    // Still only the busy notice to mallory. Accepting the first call sends no second hang-up.
    EXPECT_EQ(f.sent("call_terminate").size(), 1);
}

TEST(WebRtcService, TheSameCallerCallingAnewReplacesItsRingingCall) {
    CallFixture f;
    const QString A = QStringLiteral("alice@brenvoly.de");
    f.invite(A, QStringLiteral("c1"));
    // The same sender with a new id: the caller has given up the first attempt, so there is nobody
    // left to protect and the newer call takes its place, its video flag included.
    f.invite(A, QStringLiteral("c2"), true);
    ASSERT_EQ(f.incoming.size(), 2u);
    ASSERT_TRUE(f.incoming.back().has_value());
    EXPECT_EQ(f.incoming.back()->callId, QStringLiteral("c2"));
    EXPECT_EQ(f.service->callId(), QStringLiteral("c2"));
    EXPECT_TRUE(f.service->isVideo());
    // No busy and no hang-up for c1, which could reach the caller while the new call is ringing.
    EXPECT_TRUE(f.sent("call_terminate").isEmpty());
}

TEST(WebRtcService, OfferAndCandidatesBeforeAcceptanceAreAppliedInOrder) {
    CallFixture f;
    const QString A = QStringLiteral("alice@brenvoly.de");
    // One candidate before the offer, one after the invite and one for another call. The service
    // has to keep the first two in order and leave the third out.
    f.candidate(A, QStringLiteral("c1"), QStringLiteral("candidate:early"));
    f.offer(A, QStringLiteral("c1"));
    f.invite(A, QStringLiteral("c1"));
    f.candidate(A, QStringLiteral("c1"), QStringLiteral("candidate:late"));
    f.candidate(A, QStringLiteral("old"), QStringLiteral("candidate:other-call"));
    ASSERT_TRUE(f.incoming.back().has_value());
    // An invite without a reason gives an empty text.
    EXPECT_EQ(f.incoming.back()->reason, QString());
    QCoro::waitFor(f.service->acceptCall(QStringLiteral("c1")));
    auto* pc = f.platform.lastConnection();
    ASSERT_NE(pc, nullptr);
    // The remote description has to come first, since a WebRTC connection takes no candidates
    // without one. Both kept candidates follow in the order in which they came, then the answer is
    // made and set. In the record each candidate stands behind the prefix "candidate:", hence the
    // doubled word.
    EXPECT_EQ(pc->calls, (std::vector<QString>{QStringLiteral("setRemote:offer"), QStringLiteral("candidate:candidate:early"),
                                               QStringLiteral("candidate:candidate:late"), QStringLiteral("createAnswer"),
                                               QStringLiteral("setLocal:answer")}));
    ASSERT_TRUE(f.waitSent("call_answer", 1));
    EXPECT_EQ(json::string(f.sent("call_answer").front()["payload"], "to"), A);
    EXPECT_EQ(f.service->currentSafetyWords().size(), 4);
    // Acceptance swaps the timers: the ring time-out stops and the counting of the call's duration
    // begins.
    EXPECT_TRUE(f.service->isDurationTimerActive());
    EXPECT_FALSE(f.service->isRingTimerActive());
}

TEST(WebRtcService, IncomingRingTimesOutToIdleAndHoldAndMuteShareTheAudioTracks) {
    CallFixture f;
    f.invite(QStringLiteral("alice@brenvoly.de"), QStringLiteral("c1"));
    // Waits for the real time-out of 4,000 ms, so this test takes at least that long.
    ASSERT_TRUE(waitUntil([&] { return !f.service->incomingCall().has_value(); }));
    EXPECT_EQ(f.service->callState(), CallState::idle);
    EXPECT_FALSE(f.service->callId().has_value());
    // The time-out on the called side is silent: the caller gets no hang-up from this device.
    EXPECT_TRUE(f.sent("call_terminate").isEmpty());

    f.invite(QStringLiteral("alice@brenvoly.de"), QStringLiteral("c2"));
    QCoro::waitFor(f.service->acceptCall(QStringLiteral("c2")));
    // Holds the track itself, so that its enabled flag can be followed through mute and hold.
    auto mic = f.service->localStream()->audioTracks().front();
    QCoro::waitFor(f.service->setMicrophoneMuted(true));
    EXPECT_FALSE(mic->enabled());
    // Hold and mute switch the same flag on the same track and keep no account of each other:
    // muted and held it is off, and ending the hold switches it on although the mute was never
    // taken back.
    f.service->setOnHold(true);
    EXPECT_FALSE(mic->enabled());
    f.service->setOnHold(false);
    EXPECT_TRUE(mic->enabled());  // the last of hold and mute decides
    QCoro::waitFor(f.service->setSpeakerEnabled(false));
    EXPECT_EQ(f.service->callState(), CallState::connected);
}

TEST(WebRtcService, DisposeEmitsNothingMore) {
    CallFixture f;
    f.placeCall();
    // Set up after the call was placed, so its change to connecting is not counted.
    QSignalSpy states(f.service.get(), &WebRtcService::onCallStateChanged);
    f.service->dispose();
    // An event and a hang-up after dispose() must neither emit nor bring anything back to life.
    f.terminate(QStringLiteral("alice"), QStringLiteral("x"));
    f.service->endCall();
    // 300 ms, twice the time to idle, in case a timer has survived.
    QTest::qWait(static_cast<int>(kEndedToIdle.count()) * 2);
    // Not even ended is reported, although a call was being placed: whoever disposes of the
    // service gets no last word from it.
    EXPECT_EQ(states.size(), 0);
    EXPECT_FALSE(f.service->hasPeerConnection());
}

}  // namespace
}  // namespace brenvoly
