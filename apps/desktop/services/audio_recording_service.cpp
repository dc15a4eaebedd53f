#include "desktop/services/audio_recording_service.h"

#include "desktop/platform/app_directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <stdexcept>
#include <unistd.h>
#include "shared/util/signal_wait.h"

namespace brenvoly {

AudioRecordingService::AudioRecordingService(std::shared_ptr<AudioRecorder> recorder,
                                             std::shared_ptr<MicrophonePermission> permission,
                                             QString temporaryFolder, Clock clock, QObject* parent)
    : QObject(parent),
      recorder_(std::move(recorder)),
      permission_(std::move(permission)),
      // Without a private folder to put it in, nothing is recorded (never relative to the
      // working folder).
      folder_(temporaryFolder.isEmpty() ? QString() : QDir(temporaryFolder).filePath(QStringLiteral("brenvoly_voice"))),
      clock_(clock ? std::move(clock) : Clock(&QDateTime::currentDateTimeUtc)) {
    removeLeftovers();
}

void AudioRecordingService::removeLeftovers() const {
    // Recordings of an earlier run (ended before a send or a cancel) are not kept. Only a folder
    // that is ours is emptied, never through a link.
    const QFileInfo info(folder_);
    if (!info.exists() || info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid()) {
        return;
    }
    const QDir dir(folder_);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFile::remove(entry.filePath());
    }
}

AudioRecordingService::~AudioRecordingService() = default;

QCoro::Task<bool> AudioRecordingService::hasPermission() {
    // A failing request is not caught here: it reaches the caller.
    co_return co_await permission_->request();
}

bool AudioRecordingService::preparePrivateFolder() const {
    // Voice messages are private: the folder must be ours, no link, and closed to others, also
    // when the temporary folder is shared with other users.
    if (QFileInfo(folder_).isSymLink()) {
        return false;
    }
    if (!makePrivateDir(folder_)) {
        return false;
    }
    const QFileInfo info(folder_);
    return info.isDir() && !info.isSymLink() && info.ownerId() == ::getuid();
}

QCoro::Task<bool> AudioRecordingService::startRecording() {
    QPointer<AudioRecordingService> self(this);
    if (recording_) {
        co_return true;
    }
    if (starting_) {
        // Another start is under way: its outcome is ours too.
        co_await waitForSignal(this, &AudioRecordingService::startSettled);
        co_return self && recording_;
    }
    starting_ = true;
    bool started = false;
    try {
        const bool granted = co_await hasPermission();
        if (!self) {
            co_return false;
        }
        if (granted && preparePrivateFolder()) {
            const QDateTime now = clock_();
            const QString path = QDir(folder_).filePath(
                QStringLiteral("voice_%1.wav").arg(now.toMSecsSinceEpoch()));
            try {
                co_await recorder_->start(path, recordingFormat());
                started = true;
            } catch (const std::exception&) {
            }
            if (!self) {
                co_return false;
            }
            if (started) {
                path_ = path;
                startedAt_ = now;
                recording_ = true;
            }
        }
    } catch (...) {
        if (self) {
            starting_ = false;
            emit startSettled();
        }
        throw;
    }
    starting_ = false;
    if (started) {
        emit stateChanged(true);
    }
    emit startSettled();
    co_return started;
}

QCoro::Task<std::optional<QByteArray>> AudioRecordingService::stopRecording() {
    if (!recording_) {
        co_return std::nullopt;
    }
    QPointer<AudioRecordingService> self(this);
    recording_ = false;
    startedAt_.reset();
    emit stateChanged(false);
    const QString path = path_.value_or(QString());
    path_.reset();
    auto recorder = recorder_;
    try {
        co_await recorder->stop();
    } catch (const std::exception&) {
    }
    if (!QFileInfo::exists(path)) {
        co_return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QFile::remove(path);
        throw std::runtime_error("cannot read the recording: " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // The caller sends the bytes; the recording is not kept on disk.
    QFile::remove(path);
    co_return bytes;
}

QCoro::Task<void> AudioRecordingService::cancelRecording() {
    if (!recording_) {
        co_return;
    }
    recording_ = false;
    startedAt_.reset();
    const QString path = path_.value_or(QString());
    path_.reset();
    emit stateChanged(false);
    auto recorder = recorder_;
    try {
        co_await recorder->cancel();
    } catch (const std::exception&) {
    }
    QFile::remove(path);
}

std::chrono::milliseconds AudioRecordingService::elapsed() const {
    if (!startedAt_) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds(startedAt_->msecsTo(clock_()));
}

}  // namespace brenvoly
