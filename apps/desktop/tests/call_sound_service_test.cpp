/*
 * Checks call sounds at three levels. The synthesis tests compare generated WAV bytes with a
 * header layout and a sine formula worked out here. The service tests run CallSoundService on fake
 * players that write their calls to one shared log, so the order of stops and plays can be read
 * back across players. The last tests drive the Qt player itself, and those that need to hear a
 * sound through to its end or through its loops are skipped without an output device. Timed checks
 * wait with QTest::qWaitFor, which keeps the event loop running so that timers and audio state can
 * advance.
 */
#include "desktop/services/call_sound_service.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <qcoro/qcorotask.h>

#include "desktop/tests/fake_audio_player.h"

namespace brenvoly {
namespace {

using testing::FakeAudioPlayerFactory;

// Reads at a byte offset with no bounds check, so the caller must know the array is long enough.
// The explicit little-endian read matches the WAV format on any host.
quint32 u32(const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint16 u16(const QByteArray& b, int at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}
// Sample i starts at byte 44 + 2 * i, because the header takes 44 bytes and a mono 16-bit sample
// takes two. Sample 3 is therefore at byte 50.
int sample(const QByteArray& b, int i) {
    return qFromLittleEndian<qint16>(b.constData() + 44 + 2 * i);
}
int sampleCountOf(const QByteArray& b) {
    return (b.size() - 44) / 2;
}

// The size check is an ASSERT so that a short array leaves this helper before the fixed offsets
// are read. It ends only the helper, and the calling test goes on. For 5513 samples the file has
// 11070 bytes, the RIFF size is 11062 and the data size is 11026.
void expectHeader(const QByteArray& b, int samples) {
    ASSERT_EQ(b.size(), 44 + 2 * samples);
    EXPECT_EQ(b.mid(0, 4), "RIFF");
    EXPECT_EQ(u32(b, 4), 36u + 2u * samples);
    EXPECT_EQ(b.mid(8, 4), "WAVE");
    EXPECT_EQ(b.mid(12, 4), "fmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1u);
    EXPECT_EQ(u16(b, 22), 1u);
    EXPECT_EQ(u32(b, 24), 22050u);
    EXPECT_EQ(u32(b, 28), 44100u);
    EXPECT_EQ(u16(b, 32), 2u);
    EXPECT_EQ(u16(b, 34), 16u);
    EXPECT_EQ(b.mid(36, 4), "data");
    EXPECT_EQ(u32(b, 40), 2u * samples);
}

// The undamped value of sample i of one tone, as the synthesis defines it.
int expectedSample(int i, int n, int frequency, double amplitude) {
    // The envelope falls in a straight line from 1 at the first sample to 1/n at the last. With i
    // = 1, n = 5513, 1200 Hz and amplitude 0.5, the result is about 5492.7, which rounds to 5493.
    const double e = std::clamp(1.0 - static_cast<double>(i) / n, 0.0, 1.0);
    return static_cast<int>(std::lround(e * amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / 22050.0) * 32767.0));
}

// The count is ms * 22050 / 1000. The rows for 150 and 250 ms land on a half, 3307.5 and 5512.5,
// and pin the rounding to 3308 and 5513; truncation would give one sample less.
TEST(CallToneSynthesis, SampleCountsRoundHalfAwayFromZero) {
    struct Case {
        int ms;
        int samples;
    } cases[] = {{0, 0}, {80, 1764}, {150, 3308}, {180, 3969}, {200, 4410}, {250, 5513}, {280, 6174}, {400, 8820}, {1000, 22050}};
    for (const auto& c : cases) {
        EXPECT_EQ(CallSoundService::sampleCount(c.ms), c.samples) << c.ms;
    }
}

TEST(CallToneSynthesis, SingleToneHeaderSamplesAndDecay) {
    const QByteArray b = CallSoundService::wav(1200, 250, 0.5);
    expectHeader(b, 5513);
    EXPECT_EQ(sample(b, 0), 0);  // sin(0)
    for (int i : {1, 2, 3, 10, 100, 2000, 5000, 5512}) {
        EXPECT_EQ(sample(b, i), expectedSample(i, 5513, 1200, 0.5)) << i;
    }
    // The envelope bounds every sample and brings the end close to silence.
    for (int i = 0; i < 5513; ++i) {
        // The sine never exceeds 1, so envelope times amplitude is the limit. The extra 0.5 allows
        // for rounding to a whole sample value.
        const double bound = (1.0 - static_cast<double>(i) / 5513) * 0.5 * 32767.0 + 0.5;
        ASSERT_LE(std::abs(sample(b, i)), bound) << i;
    }
    // At sample 5500 the envelope is 13/5513, which limits the value to about 39, so 50 leaves a
    // small margin.
    for (int i = 5500; i < 5513; ++i) {
        EXPECT_LE(std::abs(sample(b, i)), 50) << i;
    }
}

TEST(CallToneSynthesis, OutgoingSequenceHasSilentGapBetweenTones) {
    const QByteArray b = CallSoundService::wavSequence({{700, 150}, {900, 150}}, 80, 0.4);
    // 3308 samples of tone, 1764 of gap and 3308 of tone make 8380. Nothing is added after the
    // last tone.
    expectHeader(b, 8380);
    EXPECT_EQ(b.size(), 16804);
    for (int i = 0; i < 3308; i += 97) {
        EXPECT_EQ(sample(b, i), expectedSample(i, 3308, 700, 0.4)) << i;
    }
    int zeros = 0;
    for (int i = 3308; i < 3308 + 1764; ++i) {
        zeros += sample(b, i) == 0;
    }
    EXPECT_EQ(zeros, 1764);
    // The expected index starts again at 0 for the second tone, since phase and envelope restart
    // with each tone.
    const int second = 3308 + 1764;
    for (int i = 0; i < 3308; i += 89) {
        EXPECT_EQ(sample(b, second + i), expectedSample(i, 3308, 900, 0.4)) << i;
    }
}

TEST(CallToneSynthesis, HangupSequenceHasNoGapAndDefaultAmplitudeIsPointFour) {
    const QByteArray b = CallSoundService::wavSequence({{600, 180}, {300, 280}}, 0, 0.5);
    expectHeader(b, 10143);
    EXPECT_EQ(b.size(), 20330);
    // Sample 3968 is the last of the first tone, which has 3969 samples (180 ms). Together with
    // the two checks below it fixes the boundary to the exact sample.
    EXPECT_EQ(sample(b, 3968), expectedSample(3968, 3969, 600, 0.5));
    EXPECT_EQ(sample(b, 3969), 0);  // the second tone starts directly
    EXPECT_EQ(sample(b, 3970), expectedSample(1, 6174, 300, 0.5));

    // The amplitude argument is left out here, so the comparison with 0.4 tests the default. 100
    // ms gives 2205 samples.
    const QByteArray d = CallSoundService::wavSequence({{440, 100}}, 0);
    EXPECT_EQ(sample(d, 5), expectedSample(5, 2205, 440, 0.4));
    // A negative gap counts as none; an empty sequence is a bare header.
    EXPECT_EQ(CallSoundService::wavSequence({{440, 100}, {440, 100}}, -5).size(), 44 + 2 * 4410);
    // Asking for the loop fade on zero samples must also work, with no last sample to scale.
    expectHeader(CallSoundService::wavSequence({}, 200, 0.4, true), 0);
}

TEST(CallToneSynthesis, LoopableRingFadesItsEnd) {
    const std::vector<CallSoundService::ToneSpec> ring{{440, 400}, {480, 400}};
    const QByteArray plain = CallSoundService::wavSequence(ring, 200, 0.45, false);
    const QByteArray faded = CallSoundService::wavSequence(ring, 200, 0.45, true);
    expectHeader(faded, 22050);
    EXPECT_EQ(faded.size(), 44144);
    // Untouched before the last 1102 samples.
    EXPECT_EQ(faded.left(44 + 2 * (22050 - 1102)), plain.left(44 + 2 * (22050 - 1102)));
    int negatives = 0;
    // j counts back from the end, so j = 1 is the last sample. The factor j / 1103 falls from
    // 1102/1103 to 1/1103, which brings the end near silence before a loop jumps back to the
    // start.
    for (int j = 1; j <= 1102; ++j) {
        const int i = 22050 - j;
        const int undamped = sample(plain, i);
        // The multiplication comes before the integer division, otherwise the factor would be 0
        // throughout. An undamped -500 at j = 551 gives -275500 / 1103, which truncates to -249,
        // where rounding down would give -250.
        ASSERT_EQ(sample(faded, i), undamped * j / 1103) << j;  // truncates toward zero
        if (undamped * j / 1103 < 0) {
            ++negatives;
            ASSERT_LT(sample(faded, i), 0);
        }
    }
    // Makes sure the loop met negative results, since only those tell truncation toward zero from
    // rounding down.
    EXPECT_GT(negatives, 0);
    EXPECT_LE(std::abs(sample(faded, 22049)), std::abs(sample(plain, 22049)) / 1103);

    // Shorter than the fade: every sample is faded.
    const QByteArray tiny = CallSoundService::wavSequence({{440, 10}}, 0, 0.45, true);
    const QByteArray tinyPlain = CallSoundService::wavSequence({{440, 10}}, 0, 0.45, false);
    // 10 ms is 220.5 samples, rounded to 221. The fade then covers all of them and its divisor
    // becomes n + 1 = 222 instead of 1103, so even the first sample is scaled, by 221/222.
    const int n = sampleCountOf(tiny);
    for (int j = 1; j <= n; ++j) {
        ASSERT_EQ(sample(tiny, n - j), sample(tinyPlain, n - j) * j / (n + 1));
    }
}

class CallSoundServiceTest : public ::testing::Test {
protected:
    // Must stay declared before log, whose initialiser reads it; members are initialised in
    // declaration order.
    std::shared_ptr<FakeAudioPlayerFactory> factory = std::make_shared<FakeAudioPlayerFactory>();
    std::shared_ptr<testing::AudioLog> log = factory->log;
};

TEST_F(CallSoundServiceTest, CreatesFivePlayersAndInitialisesThemOnce) {
    CallSoundService service(factory);
    EXPECT_EQ(factory->created, (QStringList{"call_sound_outgoing", "call_sound_incoming", "call_sound_connected",
                                             "call_sound_hangup", "call_sound_busy"}));
    // Construction only creates the players. Release mode and volume are first set by a play call,
    // and stopRinging does not trigger that either, as the lone stop below shows.
    EXPECT_TRUE(log->calls.empty());
    QCoro::waitFor(service.stopRinging());
    EXPECT_EQ(log->ops("call_sound_incoming"), QStringList{"stop"});  // stops even when nothing rings
    log->calls.clear();

    QCoro::waitFor(service.playConnected());
    QCoro::waitFor(service.playConnected());
    // The first play sets up all five players, including those not being played, and the second
    // play does not repeat it.
    EXPECT_EQ(log->ops("call_sound_busy"), (QStringList{"releaseMode:stop", "volume:0.5"}));
    EXPECT_EQ(log->ops("call_sound_outgoing"), (QStringList{"releaseMode:stop", "volume:0.5"}));
    // The two stops come from the two playConnected calls, each of which ends a possible ring
    // before its own sound.
    EXPECT_EQ(log->ops("call_sound_incoming"), (QStringList{"releaseMode:loop", "volume:0.5", "stop", "stop"}));
    EXPECT_EQ(log->ops("call_sound_connected"),
              (QStringList{"releaseMode:stop", "volume:0.5", "stop", "play:audio/wav", "stop", "play:audio/wav"}));
}

TEST_F(CallSoundServiceTest, EachToneStopsTheRingAndPlaysItsOwnFile) {
    struct Case {
        const char* name;
        QCoro::Task<void> (CallSoundService::*play)();
        QString player;
        QByteArray bytes;
    } cases[] = {
        {"outgoing", &CallSoundService::playOutgoing, "call_sound_outgoing",
         CallSoundService::wavSequence({{700, 150}, {900, 150}}, 80, 0.4)},
        {"connected", &CallSoundService::playConnected, "call_sound_connected", CallSoundService::wav(1200, 250, 0.5)},
        {"hangup", &CallSoundService::playHangup, "call_sound_hangup",
         CallSoundService::wavSequence({{600, 180}, {300, 280}}, 0, 0.5)},
    };
    const int sizes[] = {16804, 11070, 20330};
    int k = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallSoundService service(factory);
        // Starting the ring first also gets the one-time setup out of the way, so that after the
        // log is cleared exactly three calls belong to the tone under test.
        QCoro::waitFor(service.playIncoming());
        ASSERT_TRUE(service.isRinging());
        log->calls.clear();
        QCoro::waitFor((service.*c.play)());
        EXPECT_FALSE(service.isRinging());
        // An ASSERT, because the lines below index the first three entries.
        ASSERT_EQ(log->calls.size(), 3u);
        EXPECT_EQ(log->calls[0].playerId, "call_sound_incoming");
        EXPECT_EQ(log->calls[0].op, "stop");
        EXPECT_EQ(log->calls[1].playerId, c.player);
        EXPECT_EQ(log->calls[1].op, "stop");
        EXPECT_EQ(log->calls[2].playerId, c.player);
        EXPECT_EQ(log->calls[2].arg, "audio/wav");
        EXPECT_EQ(log->calls[2].bytes, c.bytes);
        EXPECT_EQ(log->calls[2].bytes.size(), sizes[k++]);
        log->calls.clear();
    }
}

TEST_F(CallSoundServiceTest, IncomingRingsOnceUntilStopped) {
    CallSoundService service(factory);
    QCoro::waitFor(service.playIncoming());
    // A second call while the ring is on must leave the player alone; restarting would make the
    // ring stutter. The single play and the operation list below prove it.
    QCoro::waitFor(service.playIncoming());
    ASSERT_EQ(log->plays().size(), 1u);
    EXPECT_EQ(log->plays()[0].playerId, "call_sound_incoming");
    EXPECT_EQ(log->plays()[0].bytes, CallSoundService::wavSequence({{440, 400}, {480, 400}}, 200, 0.45, true));
    EXPECT_EQ(log->ops("call_sound_incoming"), (QStringList{"releaseMode:loop", "volume:0.5", "stop",
                                                            "releaseMode:loop", "play:audio/wav"}));

    QCoro::waitFor(service.stopRinging());
    EXPECT_FALSE(service.isRinging());
    QCoro::waitFor(service.playIncoming());
    EXPECT_TRUE(service.isRinging());
    EXPECT_EQ(log->plays().size(), 2u);
}

TEST_F(CallSoundServiceTest, PlayerFailuresAreSwallowed) {
    // The setup, stop and play calls of the fake now fail, and none of those failures may reach
    // the caller through the awaited task.
    log->failEverything = true;
    CallSoundService service(factory);
    QCoro::waitFor(service.playIncoming());
    EXPECT_TRUE(service.isRinging());  // stays set until the next stopRinging
    QCoro::waitFor(service.playOutgoing());
    QCoro::waitFor(service.playConnected());
    QCoro::waitFor(service.playHangup());
    EXPECT_FALSE(service.isRinging());
    log->failEverything = false;
    // Initialisation is not tried again after it failed.
    QCoro::waitFor(service.playConnected());
    // The fake leaves no entry for a failed call, so this list holds only the last playConnected.
    // The missing release mode and volume show that setup counts as done even when it failed.
    EXPECT_EQ(log->ops("call_sound_connected"), (QStringList{"stop", "play:audio/wav"}));
}

TEST_F(CallSoundServiceTest, KnockRingsForABoundedTime) {
    // The second argument limits how long a knock rings, shortened to 30 ms here to keep the test
    // quick.
    CallSoundService service(factory, std::chrono::milliseconds(30));
    QCoro::waitFor(service.playKnock());
    EXPECT_TRUE(service.isRinging());
    ASSERT_EQ(log->plays().size(), 1u);
    EXPECT_EQ(log->plays()[0].playerId, "call_sound_incoming");
    // The wait returns as soon as the ring ends; 15 seconds is only the upper limit for a slow
    // machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !service.isRinging(); }, 15000));
    EXPECT_EQ(log->ops("call_sound_incoming").last(), "stop");

    // A second knock while a knock rings does not prolong it.
    QCoro::waitFor(service.playKnock());
    QCoro::waitFor(service.playKnock());
    EXPECT_EQ(log->plays().size(), 2u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !service.isRinging(); }, 15000));
}

TEST_F(CallSoundServiceTest, CallRingTakesOverAKnockAndKnockDoesNotEndACallRing) {
    CallSoundService service(factory, std::chrono::milliseconds(30));
    QCoro::waitFor(service.playKnock());
    EXPECT_TRUE(service.isRingBounded());
    QCoro::waitFor(service.playIncoming());
    EXPECT_TRUE(service.isRinging());
    // Taking over clears the time limit, so the knock's end no longer applies to what is now a
    // call ring.
    EXPECT_FALSE(service.isRingBounded());
    EXPECT_EQ(log->plays().size(), 1u);  // the ring goes on, not restarted

    QCoro::waitFor(service.stopRinging());
    QCoro::waitFor(service.playIncoming());
    // The other order: a knock during a call ring must not put a time limit on it.
    QCoro::waitFor(service.playKnock());
    EXPECT_TRUE(service.isRinging());
    EXPECT_FALSE(service.isRingBounded());
}

TEST(QtAudioPlayer, PlayStopAndBadInputNeverBreakWithOrWithoutADevice) {
    QtAudioPlayerFactory factory;
    auto player = factory.createPlayer(QStringLiteral("call_sound_incoming"));
    EXPECT_EQ(player->playerId(), "call_sound_incoming");
    player->setReleaseMode(ReleaseMode::loop);
    player->setVolume(0.5);
    // Whether sound comes out depends on the machine, so this part checks only that nothing throws
    // or crashes.
    player->playBytes(CallSoundService::wavSequence({{440, 400}, {480, 400}}, 200, 0.45, true), "audio/wav");
    QCoreApplication::processEvents();
    player->stop();
    player->playBytes(CallSoundService::wav(1200, 250, 0.5), "audio/wav");
    player.reset();
    // Runs events still queued after the player was destroyed, so that a late one aimed at it
    // would show up here.
    QCoreApplication::processEvents();

    QtAudioPlayer p(QStringLiteral("x"));
    // Valid WAV bytes under another type are refused, and so are wrong bytes under the right type.
    // The player reports both by throwing, and neither leaves it playing.
    EXPECT_THROW(p.playBytes(CallSoundService::wav(1200, 250, 0.5), "audio/mpeg"), std::runtime_error);
    EXPECT_THROW(p.playBytes("not a wav file", "audio/wav"), std::runtime_error);
    EXPECT_FALSE(p.isPlaying());
}

}  // namespace
}  // namespace brenvoly

namespace brenvoly {
namespace {

TEST(QtAudioPlayer, PlaysToTheEndOnARealDevice) {
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        GTEST_SKIP() << "no audio output device (no sound server running)";
    }
    QtAudioPlayer player(QStringLiteral("call_sound_connected"));
    player.setReleaseMode(ReleaseMode::stop);
    player.setVolume(0.5);
    player.playBytes(CallSoundService::wav(1200, 50, 0.5), "audio/wav");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, 15000));

    player.setReleaseMode(ReleaseMode::loop);
    player.playBytes(CallSoundService::wavSequence({{440, 20}, {480, 20}}, 10, 0.45, true), "audio/wav");
    // One round lasts about 50 ms (20 + 10 + 20). Reaching three shows that the sound really
    // repeats, and the player must still count as playing until stop is called.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.loopRounds() >= 3; }, 15000));
    EXPECT_TRUE(player.isPlaying());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
}

}  // namespace
}  // namespace brenvoly

namespace brenvoly {
namespace {

// A player torn down while its sink is running (looping), on its own and as a child of another
// object: nothing of the sink may reach it afterwards (the sanitizer build checks the teardown).
TEST(QtAudioPlayer, DestroyedWhilePlayingLeavesNothingRunning) {
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        GTEST_SKIP() << "no audio output device (no sound server running)";
    }
    const QByteArray ring = CallSoundService::wavSequence({{440, 20}, {480, 20}}, 10, 0.45, true);
    for (const bool asChild : {false, true}) {
        SCOPED_TRACE(asChild ? "child of another object" : "on its own");
        auto parent = std::make_unique<QObject>();
        // Without a parent the test owns the player and deletes it below. With one, destroying the
        // parent deletes it, so it must not be deleted again.
        auto* player = new QtAudioPlayer(QStringLiteral("call_sound_incoming"), asChild ? parent.get() : nullptr);
        player->setReleaseMode(ReleaseMode::loop);
        player->playBytes(ring, "audio/wav");
        // Waiting for two rounds guarantees that the sink is running and has looped before the
        // player is destroyed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->loopRounds() >= 2; }, 15000));
        ASSERT_TRUE(player->isPlaying());
        if (asChild) {
            parent.reset();
        } else {
            delete player;
        }
        // The event loop and the audio back end go on: a second sound plays to its end meanwhile.
        QtAudioPlayer next(QStringLiteral("call_sound_connected"));
        next.playBytes(CallSoundService::wav(1200, 50, 0.5), "audio/wav");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !next.isPlaying(); }, 15000));
    }
}

}  // namespace
}  // namespace brenvoly
