#pragma once
// Network pictures of the chat components come through one loader that the caller hands in
// (the App's loader carries the login token, a bounded memory cache and the media-address
// resolver). Components never fetch on their own, and never ask for an empty address.
#include <QObject>
#include <QPixmap>
#include <QString>

namespace brenvoly {

class MediaLoader : public QObject {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };

    using QObject::QObject;
    ~MediaLoader() override = default;

    // The state of `url`; asking for an address not seen before starts its fetch.
    virtual State state(const QString& url) = 0;
    // The picture of a loaded address (a null pixmap otherwise).
    virtual QPixmap pixmap(const QString& url) const = 0;

signals:
    // A fetch ended (loaded or failed).
    void finished(const QString& url);
};

// Voice messages play through the App's audio layer.
class VoicePlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VoicePlayer() override = default;

    // Plays `url` from `positionMs`; another playing message stops.
    virtual void play(const QString& messageId, const QString& url, qint64 positionMs) = 0;
    virtual void pause(const QString& messageId) = 0;

signals:
    // A play could not start or went wrong (the audio could not be fetched or played).
    void failed(const QString& messageId);
};

}  // namespace brenvoly
