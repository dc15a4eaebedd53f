#pragma once
// Voice messages of the timeline, fetched over HTTPS from the server the App talks to (with its
// TLS trust) and played through the App's audio player. The last few recordings stay in memory,
// so pause and resume do not fetch again. Saving a voice message reads its audio through the same
// fetch. A download is bounded in bytes and, as a whole, in time, and stays on the server it was
// asked of.
#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/chat/media_loader.h"

namespace brenvoly {

class AudioPlayer;
class AudioPlayerFactory;

class ServerVoicePlayer : public VoicePlayer {
    Q_OBJECT
public:
    // A voice message larger than this is neither played nor saved.
    static constexpr qint64 kMaxBytes = 25 * 1024 * 1024;

    ServerVoicePlayer(AudioPlayerFactory& factory, QSslConfiguration tls, QObject* parent = nullptr);
    ServerVoicePlayer(AudioPlayerFactory& factory, QSslConfiguration tls, std::chrono::milliseconds deadline,
                      QObject* parent = nullptr);
    ~ServerVoicePlayer() override;

    void play(const QString& messageId, const QString& url, qint64 positionMs) override;
    void pause(const QString& messageId) override;

    // The audio of `url` (an https address): from memory when it was fetched lately, else from the
    // server. None when it cannot be fetched.
    QCoro::Task<std::optional<QByteArray>> audio(QString url);

    // The message whose audio plays (or is on its way to play); empty when none does.
    QString playingId() const { return playingId_; }
    // The longest one download may take as a whole.
    std::chrono::milliseconds deadline() const { return deadline_; }
    void setDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }

    // `bytes` (a 16-bit PCM WAV file) from `positionMs` on, as a WAV file of its own; the whole file
    // when it is another kind of WAV or the position lies outside it.
    static QByteArray wavFrom(const QByteArray& bytes, qint64 positionMs);
    // Whether `bytes` is a WAV file whose header gives a sound format.
    static bool isWav(const QByteArray& bytes);

private:
    QCoro::Task<void> fetchAndPlay(QString messageId, QString url, qint64 positionMs, quint64 request);

    std::unique_ptr<AudioPlayer> player_;
    QSslConfiguration tls_;
    std::chrono::milliseconds deadline_;
    QNetworkAccessManager network_;
    QHash<QString, QByteArray> cache_;
    QStringList cacheOrder_;
    QString playingId_;
    // Each play or pause counts up; a fetch that comes back after a later one plays nothing.
    quint64 request_ = 0;
};

}  // namespace brenvoly
