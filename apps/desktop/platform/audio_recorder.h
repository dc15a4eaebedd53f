#pragma once
// Recording from the microphone into a WAV file. Operations throw std::runtime_error on failure.
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class QAudioSource;
class QFile;
class QIODevice;

namespace brenvoly {

struct RecordingFormat {
    int sampleRate = 44100;
    int channelCount = 1;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
};

class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    // Starts recording into `path` (a WAV file); answers once recording runs.
    virtual QCoro::Task<void> start(const QString& path, const RecordingFormat& format) = 0;
    // Ends the recording; the file is complete when this answers.
    virtual QCoro::Task<void> stop() = 0;
    // Ends the recording without caring for the file (the caller deletes it).
    virtual QCoro::Task<void> cancel() = 0;
};

// Records 16-bit PCM from the default audio input through a QAudioSource in exactly the asked
// format and writes it as a WAV file. Qt applies no gain control, echo cancellation or noise
// suppression of its own, which is what voice messages want. (QMediaRecorder's GStreamer back end
// of Qt 6.4 ignores the channel count, so it is not used here.)
class QtAudioRecorder : public QObject, public AudioRecorder {
    Q_OBJECT
public:
    explicit QtAudioRecorder(QObject* parent = nullptr);
    ~QtAudioRecorder() override;

    QCoro::Task<void> start(const QString& path, const RecordingFormat& format) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> cancel() override;

    bool isRecording() const { return source_ != nullptr; }

private:
    void drain();
    void finish();

    QAudioSource* source_ = nullptr;
    QIODevice* input_ = nullptr;
    QFile* file_ = nullptr;
};

}  // namespace brenvoly
