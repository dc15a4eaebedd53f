#pragma once
// Recording from the microphone into a WAV file. Operations throw std::runtime_error on failure.
#include <QObject>
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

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

// QMediaRecorder on the default audio input. Qt applies no gain control, echo cancellation or
// noise suppression of its own, which is what the voice messages want.
class QtAudioRecorder : public QObject, public AudioRecorder {
    Q_OBJECT
public:
    explicit QtAudioRecorder(std::chrono::milliseconds timeout = std::chrono::seconds(5), QObject* parent = nullptr);
    ~QtAudioRecorder() override;

    QCoro::Task<void> start(const QString& path, const RecordingFormat& format) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> cancel() override;

signals:
    // The recorder changed state or reported an error.
    void settled();

private:
    QCoro::Task<void> waitFor(bool recording);
    void release();

    std::chrono::milliseconds timeout_;
    QMediaCaptureSession* session_ = nullptr;
    QAudioInput* input_ = nullptr;
    QMediaRecorder* recorder_ = nullptr;
    QString error_;
};

}  // namespace brenvoly
