#include "desktop/platform/audio_player.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QWaveDecoder>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace brenvoly {

namespace {

struct Pcm {
    QAudioFormat format;
    QByteArray data;
};

// Splits a WAV file into its format and PCM data using Qt's own WAV reader.
Pcm decodeWav(const QByteArray& bytes) {
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QWaveDecoder decoder(&source);
    if (!decoder.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("not a readable WAV file");
    }
    Pcm pcm;
    pcm.format = decoder.audioFormat();
    if (!pcm.format.isValid()) {
        throw std::runtime_error("WAV file without a usable format");
    }
    pcm.data = decoder.readAll();
    return pcm;
}

}  // namespace

QtAudioPlayer::QtAudioPlayer(QString playerId, QObject* parent) : QObject(parent), id_(std::move(playerId)) {}

QtAudioPlayer::~QtAudioPlayer() {
    // Nothing of the sink may reach this object once its teardown has begun: the sink is cut off
    // and stopped while the object is whole, deleted at once (not later, when it would be deleted
    // as a child half-way through QObject's destructor), and state handlers already queued are
    // dropped.
    if (sink_) {
        QAudioSink* sink = std::exchange(sink_, nullptr);
        sink->disconnect(this);
        sink->stop();
        delete sink;
    }
    delete std::exchange(buffer_, nullptr);
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void QtAudioPlayer::setVolume(double volume) {
    volume_ = std::clamp(volume, 0.0, 1.0);
    if (sink_) {
        sink_->setVolume(volume_);
    }
}

void QtAudioPlayer::playBytes(const QByteArray& bytes, const QString& mediaType) {
    const QString type = mediaType.toLower();
    if (type != QLatin1String("audio/wav") && type != QLatin1String("audio/x-wav") &&
        type != QLatin1String("audio/wave")) {
        throw std::runtime_error("unsupported media type " + mediaType.toStdString());
    }
    Pcm pcm = decodeWav(bytes);
    release();
    loopRounds_ = 0;

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        return;  // no output device: no sound
    }
    buffer_ = new QBuffer(this);
    buffer_->setData(pcm.data);
    buffer_->open(QIODevice::ReadOnly);
    sink_ = new QAudioSink(device, pcm.format, this);
    sink_->setVolume(volume_);
    connect(sink_, &QAudioSink::stateChanged, this, &QtAudioPlayer::onStateChanged, Qt::QueuedConnection);
    sink_->start(buffer_);
    if (sink_->error() != QAudio::NoError) {
        release();  // the device could not be opened: no sound
    }
}

void QtAudioPlayer::stop() {
    release();
}

void QtAudioPlayer::onStateChanged() {
    if (!sink_) {
        return;
    }
    if (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError) {
        release();  // open or I/O error: treat as no sound
        return;
    }
    if (sink_->state() != QAudio::IdleState) {
        return;
    }
    // The buffer ran dry: the sound has ended.
    if (mode_ == ReleaseMode::loop) {
        sink_->stop();
        buffer_->seek(0);
        sink_->start(buffer_);
        ++loopRounds_;
        if (sink_->error() != QAudio::NoError) {
            release();
        }
    } else {
        release();
    }
}

void QtAudioPlayer::release() {
    if (sink_) {
        QAudioSink* sink = sink_;
        sink_ = nullptr;
        sink->disconnect(this);
        sink->stop();
        sink->deleteLater();
    }
    if (buffer_) {
        QBuffer* buffer = buffer_;
        buffer_ = nullptr;
        buffer->deleteLater();
    }
}

std::unique_ptr<AudioPlayer> QtAudioPlayerFactory::createPlayer(const QString& playerId) {
    return std::make_unique<QtAudioPlayer>(playerId);
}

}  // namespace brenvoly
