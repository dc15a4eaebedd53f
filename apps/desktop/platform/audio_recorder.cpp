/*
 * Writes microphone samples straight into a WAV file whose header starts with a data size of zero.
 * While recording, each readyRead signal appends what has arrived; ending the recording writes the
 * last samples and then patches the real sizes into the header. Start, stop, cancel and the
 * destructor all go through the same cleanup, so a new start first completes a running recording.
 */
#include "desktop/platform/audio_recorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>
#include <algorithm>
#include <stdexcept>

#include "desktop/platform/wav_header.h"

namespace brenvoly {

QtAudioRecorder::QtAudioRecorder(QObject* parent) : QObject(parent) {}

QtAudioRecorder::~QtAudioRecorder() {
    finish();
}

QCoro::Task<void> QtAudioRecorder::start(const QString& path, const RecordingFormat& format) {
    finish();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        throw std::runtime_error("no audio input device");
    }
    QAudioFormat audioFormat;
    audioFormat.setSampleRate(format.sampleRate);
    audioFormat.setChannelCount(format.channelCount);
    audioFormat.setSampleFormat(QAudioFormat::Int16);

    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot create the recording file: " + file->errorString().toStdString());
    }
    // Reserves the header's place so that samples can be appended behind it.
    file->write(wavHeader(format.sampleRate, format.channelCount, 0));
    file_ = file.release();
    file_->setParent(this);

    source_ = new QAudioSource(device, audioFormat, this);
    input_ = source_->start();
    if (!input_ || source_->error() != QAudio::NoError) {
        // Closes the file and clears the pointers before the file is removed, so a failed start
        // leaves no header-only file behind.
        finish();
        QFile::remove(path);
        throw std::runtime_error("cannot open the audio input");
    }
    connect(input_, &QIODevice::readyRead, this, &QtAudioRecorder::drain);
    co_return;
}

QCoro::Task<void> QtAudioRecorder::stop() {
    finish();
    co_return;
}

// Same as stop: the file stays on disk with a complete header.
QCoro::Task<void> QtAudioRecorder::cancel() {
    finish();
    co_return;
}

void QtAudioRecorder::drain() {
    if (input_ && file_) {
        file_->write(input_->readAll());
    }
}

// May run at any time and repeatedly, since each pointer is cleared once it is handled.
void QtAudioRecorder::finish() {
    if (source_) {
        // Has to come before the source stops and input_ is cleared, or the samples still waiting
        // would be lost.
        drain();
        source_->disconnect(this);
        if (input_) {
            input_->disconnect(this);
        }
        source_->stop();
        source_->deleteLater();
        source_ = nullptr;
        input_ = nullptr;
    }
    if (file_) {
        // Complete the header now that the length is known: the sizes at bytes 4 and 40.
        const auto dataBytes = static_cast<quint32>(std::max<qint64>(0, file_->size() - kWavHeaderSize));
        // The rate and channel count of 1 never reach the file: only the two size fields are
        // copied from this scratch header.
        QByteArray header = wavHeader(1, 1, 0);
        setWavDataSize(header.data(), dataBytes);
        if (file_->seek(4)) {
            file_->write(header.constData() + 4, 4);
        }
        if (file_->seek(40)) {
            file_->write(header.constData() + 40, 4);
        }
        file_->close();
        file_->deleteLater();
        file_ = nullptr;
    }
}

}  // namespace brenvoly
