#pragma once
// The four call tones (outgoing signal, incoming ring, connected chirp, hang-up), synthesised on
// demand as small mono 16-bit WAV files and played through the platform's audio players.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "desktop/platform/audio_player.h"

namespace brenvoly {

class CallSoundService : public QObject {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 22050;
    // A knock rings this long (three rounds of the one-second ring), then stops by itself.
    static constexpr std::chrono::milliseconds kDefaultKnockLength{3000};

    struct ToneSpec {
        int frequency;   // Hz
        int durationMs;  // milliseconds
    };

    // The one shared instance, created on first use with the real audio players.
    static CallSoundService& instance();
    // Replaces the shared instance (for a composition root or a test that plays on other players).
    static void installInstance(std::unique_ptr<CallSoundService> service);

    explicit CallSoundService(std::shared_ptr<AudioPlayerFactory> factory,
                              std::chrono::milliseconds knockLength = kDefaultKnockLength,
                              QObject* parent = nullptr);
    ~CallSoundService() override;

    QCoro::Task<void> playOutgoing();
    // Rings until stopRinging or another tone; a ring in progress is not restarted.
    QCoro::Task<void> playIncoming();
    // Rings like playIncoming but stops by itself after the knock length. A call ring that
    // starts meanwhile takes the ring over and keeps it going.
    QCoro::Task<void> playKnock();
    QCoro::Task<void> playConnected();
    QCoro::Task<void> playHangup();
    QCoro::Task<void> stopRinging();

    bool isRinging() const { return ringing_; }
    // True while the ring is a knock's, which ends by itself.
    bool isRingBounded() const { return knockTimer_.isActive(); }

    // Number of samples for `durationMs` at 22050 Hz, rounded half away from zero.
    static int sampleCount(int durationMs);
    // One tone decaying linearly from full amplitude towards silence, as a complete WAV file.
    static QByteArray wav(int frequency, int durationMs, double amplitude);
    // Tones separated by `gapMs` of silence; `loopable` fades out the last ~50 ms so a loop
    // restarts without a click.
    static QByteArray wavSequence(const std::vector<ToneSpec>& tones, int gapMs, double amplitude = 0.4,
                                  bool loopable = false);

private:
    void ensureInit();
    void stopRingingNow();
    void startRing(bool bounded);
    void playOnce(AudioPlayer& player, const QByteArray& bytes);

    std::unique_ptr<AudioPlayer> outgoing_;
    std::unique_ptr<AudioPlayer> incoming_;
    std::unique_ptr<AudioPlayer> connected_;
    std::unique_ptr<AudioPlayer> hangup_;
    std::unique_ptr<AudioPlayer> busy_;
    bool initialised_ = false;
    bool ringing_ = false;
    QTimer knockTimer_;
};

}  // namespace brenvoly
