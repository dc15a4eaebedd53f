#pragma once
// The voice recorder the composer drives (the App's AudioRecordingService behind it).
#include <QByteArray>
#include <QObject>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class VoiceRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VoiceRecorder() override = default;

    // True when recording (no microphone permission or no device: false).
    virtual QCoro::Task<bool> startRecording() = 0;
    // The WAV bytes, or none when nothing was recorded.
    virtual QCoro::Task<std::optional<QByteArray>> stopRecording() = 0;
    virtual QCoro::Task<void> cancelRecording() = 0;
    virtual std::chrono::milliseconds elapsed() const = 0;

signals:
    // The recording flag after every start, stop and cancel, whoever caused it.
    void stateChanged(bool recording);
};

}  // namespace brenvoly
