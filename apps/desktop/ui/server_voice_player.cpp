/*
 * Plays a voice message by fetching its WAV bytes, cutting off what lies before the start position
 * and handing the rest to the audio player. `play` stops the current sound and starts a coroutine
 * that gets the bytes through `audio`, from a small cache or by download; resuming is simply
 * another `play` with a position. `play` and `pause` both count `request_` up, and the coroutine
 * compares its own number after the wait, so a late download cannot start a message that is no
 * longer wanted.
 */
#include "desktop/ui/server_voice_player.h"

#include <QBuffer>
#include <QNetworkReply>
#include <QUrl>
#include <QWaveDecoder>
#include <qcoro/qcoronetworkreply.h>
#include <stdexcept>

#include "desktop/platform/audio_player.h"
#include "desktop/platform/wav_header.h"
#include "desktop/ui/media_fetch.h"
#include "shared/util/async.h"
#include "shared/util/log.h"

namespace brenvoly {

namespace {
// Recordings kept in memory.
constexpr int kCached = 4;
}  // namespace

ServerVoicePlayer::ServerVoicePlayer(AudioPlayerFactory& factory, QSslConfiguration tls, QObject* parent)
    : ServerVoicePlayer(factory, std::move(tls), MediaFetch::kDefaultDeadline, parent) {}

ServerVoicePlayer::ServerVoicePlayer(AudioPlayerFactory& factory, QSslConfiguration tls,
                                     std::chrono::milliseconds deadline, QObject* parent)
    : VoicePlayer(parent),
      player_(factory.createPlayer(QStringLiteral("voice_message"))),
      tls_(std::move(tls)),
      deadline_(deadline) {
    // Each use of `player_` checks for null. Without a player, `play` still fetches the audio and
    // then ends in `failed`.
    if (player_) player_->setReleaseMode(ReleaseMode::stop);
}

ServerVoicePlayer::~ServerVoicePlayer() {
    ++request_;
    if (player_) {
        // An exception must not leave a destructor, so one thrown by the stop is dropped.
        try {
            player_->stop();
        } catch (const std::exception&) {
        }
    }
}

void ServerVoicePlayer::play(const QString& messageId, const QString& url, qint64 positionMs) {
    // If A gets number 1 and B number 2 while A is still downloading, A finds 1 against 2 when it
    // comes back and ends silently, without `failed`.
    const quint64 request = ++request_;
    if (player_) {
        try {
            player_->stop();  // another message stops at once
        } catch (const std::exception&) {
        }
    }
    playingId_ = messageId;
    startDetached(fetchAndPlay(messageId, url, positionMs, request), QStringLiteral("playing a voice message"));
}

void ServerVoicePlayer::pause(const QString& messageId) {
    // A pause for a message that has already been replaced must not stop its successor.
    if (messageId != playingId_) return;
    ++request_;
    playingId_.clear();
    if (player_) {
        try {
            player_->stop();
        } catch (const std::exception&) {
        }
    }
}

// The arguments are taken by value because the coroutine outlives the call to `play`, whose
// references may be gone after the first wait.
QCoro::Task<void> ServerVoicePlayer::fetchAndPlay(QString messageId, QString url, qint64 positionMs, quint64 request) {
    QPointer<ServerVoicePlayer> self(this);
    const std::optional<QByteArray> bytes = co_await audio(url);
    // `self` is tested first: if the player was destroyed during the wait, `request_` may no
    // longer be read.
    if (!self || request != request_) co_return;
    bool played = false;
    if (bytes && player_) {
        try {
            player_->playBytes(wavFrom(*bytes, positionMs), QStringLiteral("audio/wav"));
            played = true;
        } catch (const std::exception& e) {
            logError("playing a voice message", e);
        }
    }
    if (!played) {
        // Cleared before the signal, so that a slot which starts another message from `failed`
        // does not have its new id wiped.
        playingId_.clear();
        emit failed(messageId);
    }
}

QCoro::Task<std::optional<QByteArray>> ServerVoicePlayer::audio(QString url) {
    // A hit does not renew the recording's place, so the one fetched longest ago is dropped first.
    if (const auto it = cache_.constFind(url); it != cache_.cend()) co_return *it;
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty()) {
        co_return std::nullopt;
    }
    QPointer<ServerVoicePlayer> self(this);
    QNetworkReply* reply = MediaFetch::start(network_, address, tls_, kMaxBytes, deadline_);
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    if (!self || !MediaFetch::succeeded(reply)) co_return std::nullopt;
    const QByteArray bytes = reply->readAll();
    if (bytes.isEmpty() || bytes.size() > kMaxBytes) co_return std::nullopt;
    cache_.insert(url, bytes);
    // Two overlapping downloads of one address both get here; removing the earlier place keeps one
    // slot for each address.
    cacheOrder_.removeAll(url);
    cacheOrder_.append(url);
    while (cacheOrder_.size() > kCached) cache_.remove(cacheOrder_.takeFirst());
    co_return bytes;
}

bool ServerVoicePlayer::isWav(const QByteArray& bytes) {
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QWaveDecoder decoder(&source);
    return decoder.open(QIODevice::ReadOnly) && decoder.audioFormat().isValid();
}

QByteArray ServerVoicePlayer::wavFrom(const QByteArray& bytes, qint64 positionMs) {
    if (positionMs <= 0) return bytes;
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QWaveDecoder decoder(&source);
    if (!decoder.open(QIODevice::ReadOnly)) return bytes;
    const QAudioFormat format = decoder.audioFormat();
    if (format.sampleFormat() != QAudioFormat::Int16 || format.channelCount() < 1 || format.sampleRate() < 1) {
        return bytes;
    }
    const QByteArray pcm = decoder.readAll();
    const qint64 frameBytes = format.bytesPerFrame();
    // 1500 ms of 16,000 Hz mono at 2 bytes a frame gives 24,000 frames, or 48,000 bytes. Dividing
    // before multiplying by the frame size keeps the cut on a whole frame; a cut inside one would
    // mix up the bytes of the samples.
    const qint64 skip = positionMs * format.sampleRate() / 1000 * frameBytes;
    if (skip <= 0 || skip >= pcm.size()) return bytes;
    const QByteArray rest = pcm.mid(skip);
    // The old header gives the length of the whole recording, so the remainder needs a header with
    // its own size.
    return wavHeader(format.sampleRate(), format.channelCount(), static_cast<quint32>(rest.size())) + rest;
}

}  // namespace brenvoly
