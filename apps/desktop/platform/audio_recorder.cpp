#include "desktop/platform/audio_recorder.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

namespace brenvoly {

QtAudioRecorder::QtAudioRecorder(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), timeout_(timeout) {}

QtAudioRecorder::~QtAudioRecorder() {
    if (recorder_) {
        recorder_->stop();
    }
}

QCoro::Task<void> QtAudioRecorder::start(const QString& path, const RecordingFormat& format) {
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        throw std::runtime_error("no audio input device");
    }
    release();
    error_.clear();
    session_ = new QMediaCaptureSession(this);
    input_ = new QAudioInput(device, this);
    recorder_ = new QMediaRecorder(this);
    session_->setAudioInput(input_);
    session_->setRecorder(recorder_);

    QMediaFormat mediaFormat;
    mediaFormat.setFileFormat(QMediaFormat::Wave);
    mediaFormat.setAudioCodec(QMediaFormat::AudioCodec::Wave);
    recorder_->setMediaFormat(mediaFormat);
    recorder_->setAudioSampleRate(format.sampleRate);
    recorder_->setAudioChannelCount(format.channelCount);
    recorder_->setQuality(QMediaRecorder::HighQuality);
    recorder_->setOutputLocation(QUrl::fromLocalFile(path));
    connect(recorder_, &QMediaRecorder::recorderStateChanged, this, &QtAudioRecorder::settled);
    connect(recorder_, &QMediaRecorder::errorOccurred, this, [this](QMediaRecorder::Error, const QString& text) {
        error_ = text.isEmpty() ? QStringLiteral("recording failed") : text;
        emit settled();
    });
    recorder_->record();
    co_await waitFor(true);
}

QCoro::Task<void> QtAudioRecorder::stop() {
    if (!recorder_) {
        co_return;
    }
    recorder_->stop();
    co_await waitFor(false);
}

QCoro::Task<void> QtAudioRecorder::cancel() {
    co_await stop();
}

QCoro::Task<void> QtAudioRecorder::waitFor(bool recording) {
    QPointer<QtAudioRecorder> self(this);
    const auto wanted = recording ? QMediaRecorder::RecordingState : QMediaRecorder::StoppedState;
    while (recorder_ && recorder_->recorderState() != wanted && error_.isEmpty()) {
        const auto result = co_await qCoro(this, &QtAudioRecorder::settled, timeout_);
        if (!self) {
            throw std::runtime_error("recorder destroyed");
        }
        if (!result) {
            throw std::runtime_error("recorder did not answer in time");
        }
    }
    if (!error_.isEmpty() && recording) {
        const QString error = error_;
        release();
        throw std::runtime_error(error.toStdString());
    }
}

void QtAudioRecorder::release() {
    if (recorder_) {
        recorder_->disconnect(this);
        recorder_->stop();
        recorder_->deleteLater();
        recorder_ = nullptr;
    }
    if (input_) {
        input_->deleteLater();
        input_ = nullptr;
    }
    if (session_) {
        session_->deleteLater();
        session_ = nullptr;
    }
}

}  // namespace brenvoly
