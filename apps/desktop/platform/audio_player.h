#pragma once
// Audio playback for short in-memory sounds (the call tones). Players are created with an id and
// keep their release mode and volume across plays. Operations throw std::runtime_error on failure;
// callers decide whether a failure matters (for the tones it does not).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QAudioSink;
class QBuffer;

namespace brenvoly {

enum class ReleaseMode {
    stop,  // play once, then stop
    loop,  // start again from the beginning at the end
};

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    virtual QString playerId() const = 0;
    virtual void setReleaseMode(ReleaseMode mode) = 0;
    // Linear volume, 0.0 to 1.0.
    virtual void setVolume(double volume) = 0;
    // Plays `bytes`, a complete file of the given media type (e.g. "audio/wav"), replacing
    // whatever this player played before.
    virtual void playBytes(const QByteArray& bytes, const QString& mediaType) = 0;
    virtual void stop() = 0;
};

class AudioPlayerFactory {
public:
    virtual ~AudioPlayerFactory() = default;
    virtual std::unique_ptr<AudioPlayer> createPlayer(const QString& playerId) = 0;
};

// Plays PCM WAV data through a QAudioSink on the default output device, fed from a QBuffer.
// Without an output device (no sound server) a play is silently nothing: sounds are a courtesy,
// never a reason to fail.
class QtAudioPlayer : public QObject, public AudioPlayer {
    Q_OBJECT
public:
    explicit QtAudioPlayer(QString playerId, QObject* parent = nullptr);
    ~QtAudioPlayer() override;

    QString playerId() const override { return id_; }
    void setReleaseMode(ReleaseMode mode) override { mode_ = mode; }
    void setVolume(double volume) override;
    void playBytes(const QByteArray& bytes, const QString& mediaType) override;
    void stop() override;

    // True while a sink is running (playing or between loop rounds).
    bool isPlaying() const { return sink_ != nullptr; }
    // How often a looping sound has started again since its play.
    int loopRounds() const { return loopRounds_; }

private:
    void onStateChanged();
    void release();

    QString id_;
    ReleaseMode mode_ = ReleaseMode::stop;
    double volume_ = 1.0;
    int loopRounds_ = 0;
    QAudioSink* sink_ = nullptr;
    QBuffer* buffer_ = nullptr;
};

class QtAudioPlayerFactory : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> createPlayer(const QString& playerId) override;
};

}  // namespace brenvoly
