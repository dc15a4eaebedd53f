/*
 * Players made by one factory append to the log it holds, so a test sees the order of calls across
 * players and can still read it after the players are gone. Setting the log's failure switch makes
 * the playback calls of all of them throw from then on.
 */
#pragma once
// Audio players that only record what they were asked to do.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

#include "desktop/platform/audio_player.h"

namespace brenvoly::testing {

struct AudioCall {
    QString playerId;
    QString op;  // "releaseMode", "volume", "play", "stop"
    QString arg;  // mode name, volume, media type
    QByteArray bytes;
};

struct AudioLog {
    std::vector<AudioCall> calls;
    bool failEverything = false;

    // One player's calls in order, with the argument after a colon if there is one: looping,
    // volume 0.5 and a stop give "releaseMode:loop", "volume:0.5", "stop".
    QStringList ops(const QString& playerId) const {
        QStringList out;
        for (const auto& c : calls) {
            if (c.playerId == playerId) {
                out << (c.arg.isEmpty() ? c.op : c.op + QLatin1Char(':') + c.arg);
            }
        }
        return out;
    }
    // Plays of all players in call order, as copies that include the bytes, so later calls don't
    // change the result.
    std::vector<AudioCall> plays() const {
        std::vector<AudioCall> out;
        for (const auto& c : calls) {
            if (c.op == QLatin1String("play")) {
                out.push_back(c);
            }
        }
        return out;
    }
};

class FakeAudioPlayer : public AudioPlayer {
public:
    FakeAudioPlayer(QString id, std::shared_ptr<AudioLog> log) : id_(std::move(id)), log_(std::move(log)) {}
    QString playerId() const override { return id_; }
    void setReleaseMode(ReleaseMode mode) override {
        // A mode other than `loop` is logged as "stop".
        record(QStringLiteral("releaseMode"), mode == ReleaseMode::loop ? QStringLiteral("loop") : QStringLiteral("stop"));
    }
    void setVolume(double volume) override { record(QStringLiteral("volume"), QString::number(volume)); }
    void playBytes(const QByteArray& bytes, const QString& mediaType) override {
        record(QStringLiteral("play"), mediaType, bytes);
    }
    void stop() override { record(QStringLiteral("stop"), {}); }

private:
    void record(const QString& op, const QString& arg, const QByteArray& bytes = {}) {
        // Checked before the append, so a failed call leaves no trace in the log.
        if (log_->failEverything) {
            throw std::runtime_error("audio device unavailable");
        }
        log_->calls.push_back({id_, op, arg, bytes});
    }
    QString id_;
    std::shared_ptr<AudioLog> log_;
};

class FakeAudioPlayerFactory : public AudioPlayerFactory {
public:
    // Shared with the players, which keep it alive even if the factory is destroyed first.
    std::shared_ptr<AudioLog> log = std::make_shared<AudioLog>();
    QStringList created;
    std::unique_ptr<AudioPlayer> createPlayer(const QString& playerId) override {
        // Noted even while the log is set to fail, since creating a player records no call.
        created << playerId;
        return std::make_unique<FakeAudioPlayer>(playerId, log);
    }
};

}  // namespace brenvoly::testing
