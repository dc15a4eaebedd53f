#pragma once
// Voice messages: records the microphone into WAV files in a private temporary folder.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/platform/audio_recorder.h"
#include "desktop/platform/microphone_permission.h"

namespace brenvoly {

class AudioRecordingService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // Recordings go to a folder of their own inside `temporaryFolder`, readable by this user only;
    // files left there by an earlier run are deleted.
    AudioRecordingService(std::shared_ptr<AudioRecorder> recorder, std::shared_ptr<MicrophonePermission> permission,
                          QString temporaryFolder, Clock clock = {}, QObject* parent = nullptr);
    ~AudioRecordingService() override;

    // True when recording (also when a recording was already running).
    QCoro::Task<bool> startRecording();
    // The recorded bytes, or none when nothing was recorded. The file is deleted once read.
    QCoro::Task<std::optional<QByteArray>> stopRecording();
    // Ends the recording and deletes its file.
    QCoro::Task<void> cancelRecording();
    QCoro::Task<bool> hasPermission();

    bool isRecording() const { return recording_; }
    std::chrono::milliseconds elapsed() const;
    // The folder the recordings are written to.
    QString recordingsFolder() const { return folder_; }
    // The file of the running recording, empty when none runs.
    QString currentPath() const { return path_.value_or(QString()); }

    static RecordingFormat recordingFormat() { return RecordingFormat{}; }

signals:
    // The recording flag after every start, stop and cancel.
    void stateChanged(bool recording);
    void startSettled();

private:
    bool preparePrivateFolder() const;
    void removeLeftovers() const;

    std::shared_ptr<AudioRecorder> recorder_;
    std::shared_ptr<MicrophonePermission> permission_;
    QString folder_;
    Clock clock_;
    bool recording_ = false;
    bool starting_ = false;
    std::optional<QDateTime> startedAt_;
    std::optional<QString> path_;
};

}  // namespace brenvoly
