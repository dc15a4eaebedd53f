/*
 * Builds call tones as WAV bytes in memory and plays them on separate players, so that a failing
 * player costs the sound and nothing else. The outgoing, connected and hang-up tones first stop
 * any ring, then play once. The two ring methods share one looping player and the ringing flag. A
 * single-shot timer tells a knock's ring, which ends by itself, from a call ring, which goes on
 * until it is stopped.
 */
#include "desktop/services/call_sound_service.h"

#include "desktop/platform/wav_header.h"

#include <QCoreApplication>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace brenvoly {

namespace {

std::unique_ptr<CallSoundService>& sharedInstance() {
    static std::unique_ptr<CallSoundService> service;
    static bool cleanupRegistered = false;
    // Without an application object the registration is left for a later call, so a first use
    // before the application starts still gets its cleanup.
    if (!cleanupRegistered && QCoreApplication::instance()) {
        // The players must go while the application (and its audio back end) still exists.
        cleanupRegistered = true;
        qAddPostRoutine([] { sharedInstance().reset(); });
    }
    return service;
}

const QString kWavType = QStringLiteral("audio/wav");

QByteArray wavWithHeader(int samples) {
    // Each mono sample takes two bytes: 22050 samples, one second, make 44100 data bytes.
    QByteArray out = wavHeader(CallSoundService::kSampleRate, 1, static_cast<quint32>(2 * samples));
    out.append(QByteArray(2 * samples, '\0'));
    return out;
}

// Writes the decaying tone's n samples starting at sample index `first`.
void writeTone(QByteArray& out, int first, int frequency, int n, double amplitude) {
    // The samples start behind the 44-byte WAV header; the caller must have sized the buffer for
    // first + n samples.
    char* samples = out.data() + 44;
    for (int i = 0; i < n; ++i) {
        // Falls from 1 at the first sample to 1/n at the last. With n = 0 the loop does not run,
        // so nothing is divided by zero.
        const double envelope = std::clamp(1.0 - static_cast<double>(i) / n, 0.0, 1.0);
        const double value = envelope * amplitude *
                             std::sin(2.0 * std::numbers::pi * frequency * i / CallSoundService::kSampleRate) *
                             32767.0;
        // With an amplitude between 0 and 1 the value stays within ±32767 and fits 16 bits. WAV
        // stores samples in little-endian order on every host.
        qToLittleEndian<qint16>(static_cast<qint16>(std::lround(value)), samples + 2 * (first + i));
    }
}

}  // namespace

CallSoundService& CallSoundService::instance() {
    auto& service = sharedInstance();
    if (!service) {
        service = std::make_unique<CallSoundService>(std::make_shared<QtAudioPlayerFactory>());
    }
    return *service;
}

// The previous service is destroyed here, so references taken from instance() before no longer
// hold. After a null argument the next instance() call builds the default service.
void CallSoundService::installInstance(std::unique_ptr<CallSoundService> service) {
    sharedInstance() = std::move(service);
}

CallSoundService::CallSoundService(std::shared_ptr<AudioPlayerFactory> factory,
                                   std::chrono::milliseconds knockLength, QObject* parent)
    : QObject(parent),
      outgoing_(factory->createPlayer(QStringLiteral("call_sound_outgoing"))),
      incoming_(factory->createPlayer(QStringLiteral("call_sound_incoming"))),
      connected_(factory->createPlayer(QStringLiteral("call_sound_connected"))),
      hangup_(factory->createPlayer(QStringLiteral("call_sound_hangup"))),
      busy_(factory->createPlayer(QStringLiteral("call_sound_busy"))) {
    knockTimer_.setSingleShot(true);
    knockTimer_.setInterval(knockLength);
    // The timer belongs to the service and the service is the connection's context, so no timeout
    // reaches a destroyed object.
    connect(&knockTimer_, &QTimer::timeout, this, [this] {
        // Only the knock's own ring ends here; a call ring cancels this timer when it takes over.
        if (ringing_) {
            stopRingingNow();
        }
    });
}

CallSoundService::~CallSoundService() = default;

// 150 ms give 3307.5 samples, rounded to 3308.
int CallSoundService::sampleCount(int durationMs) {
    return static_cast<int>(std::lround(static_cast<double>(durationMs) * kSampleRate / 1000.0));
}

QByteArray CallSoundService::wav(int frequency, int durationMs, double amplitude) {
    const int n = sampleCount(durationMs);
    QByteArray out = wavWithHeader(n);
    writeTone(out, 0, frequency, n, amplitude);
    return out;
}

QByteArray CallSoundService::wavSequence(const std::vector<ToneSpec>& tones, int gapMs, double amplitude,
                                         bool loopable) {
    const int gap = gapMs > 0 ? sampleCount(gapMs) : 0;
    int total = 0;
    for (const auto& tone : tones) {
        total += sampleCount(tone.durationMs);
    }
    if (!tones.empty()) {
        // Gaps lie between tones, not after the last one. For 700 Hz and 900 Hz of 150 ms each
        // with an 80 ms gap: 3308 + 1764 + 3308 = 8380 samples, the second tone starting at sample
        // 5072.
        total += gap * static_cast<int>(tones.size() - 1);
    }
    QByteArray out = wavWithHeader(total);
    int at = 0;
    for (size_t t = 0; t < tones.size(); ++t) {
        const int n = sampleCount(tones[t].durationMs);
        writeTone(out, at, tones[t].frequency, n, amplitude);
        at += n;
        if (t + 1 < tones.size()) {
            at += gap;  // already zero
        }
    }
    if (loopable && total > 0) {
        // 1102 samples are about 50 ms at 22050 Hz; a shorter sequence is faded over its whole
        // length.
        const int m = std::min(total, 1102);
        char* samples = out.data() + 44;
        for (int j = 1; j <= m; ++j) {
            char* at = samples + 2 * (total - j);
            const int value = qFromLittleEndian<qint16>(at);
            // Counts from the end: the last sample keeps 1/1103 of its value, the one 1102 places
            // from the end 1102/1103, so the fade joins the untouched part without a step.
            qToLittleEndian<qint16>(static_cast<qint16>(value * j / (m + 1)), at);
        }
    }
    return out;
}

void CallSoundService::ensureInit() {
    if (initialised_) {
        return;
    }
    // Set first: a step that fails is not tried again.
    initialised_ = true;
    try {
        outgoing_->setReleaseMode(ReleaseMode::stop);
        connected_->setReleaseMode(ReleaseMode::stop);
        hangup_->setReleaseMode(ReleaseMode::stop);
        busy_->setReleaseMode(ReleaseMode::stop);
        incoming_->setReleaseMode(ReleaseMode::loop);
        for (AudioPlayer* p : {outgoing_.get(), incoming_.get(), connected_.get(), hangup_.get(), busy_.get()}) {
            p->setVolume(0.5);
        }
    } catch (...) {
        // Sounds are optional: without a working player the app stays silent.
    }
}

// Stopping first lets a tone that is still playing start again from its beginning. A player that
// throws is ignored, so call handling goes on without sound.
void CallSoundService::playOnce(AudioPlayer& player, const QByteArray& bytes) {
    try {
        player.stop();
        player.playBytes(bytes, kWavType);
    } catch (...) {
    }
}

QCoro::Task<void> CallSoundService::playOutgoing() {
    ensureInit();
    co_await stopRinging();
    playOnce(*outgoing_, wavSequence({{700, 150}, {900, 150}}, 80, 0.4));
}

QCoro::Task<void> CallSoundService::playIncoming() {
    ensureInit();
    if (ringing_) {
        // A knock's ring becomes a call ring: it no longer ends by itself.
        knockTimer_.stop();
        co_return;
    }
    // Unbounded: this ring lasts until stopRinging or one of the tones that call it.
    startRing(false);
}

QCoro::Task<void> CallSoundService::playKnock() {
    ensureInit();
    if (ringing_) {
        co_return;  // whatever rings already goes on as it is
    }
    startRing(true);
}

void CallSoundService::startRing(bool bounded) {
    ringing_ = true;
    if (bounded) {
        knockTimer_.start();
    } else {
        // A timer left over from an earlier knock would otherwise cut this call ring short.
        knockTimer_.stop();
    }
    // Two tones of 8820 samples and a gap of 4410 make 22050, exactly one second per round.
    const QByteArray bytes = wavSequence({{440, 400}, {480, 400}}, 200, 0.45, true);
    try {
        incoming_->stop();
        // Set again for every ring, because ensureInit may have given up before it reached this
        // player.
        incoming_->setReleaseMode(ReleaseMode::loop);
        incoming_->playBytes(bytes, kWavType);
    } catch (...) {
        // The ringing flag stays set until the next stopRinging.
    }
}

QCoro::Task<void> CallSoundService::playConnected() {
    ensureInit();
    co_await stopRinging();
    playOnce(*connected_, wav(1200, 250, 0.5));
}

QCoro::Task<void> CallSoundService::playHangup() {
    ensureInit();
    co_await stopRinging();
    playOnce(*hangup_, wavSequence({{600, 180}, {300, 280}}, 0, 0.5));
}

QCoro::Task<void> CallSoundService::stopRinging() {
    stopRingingNow();
    co_return;
}

void CallSoundService::stopRingingNow() {
    // The state is cleared before the player is touched, so a player that throws cannot leave the
    // service reporting a ring.
    ringing_ = false;
    knockTimer_.stop();
    try {
        incoming_->stop();
    } catch (...) {
    }
}

}  // namespace brenvoly
