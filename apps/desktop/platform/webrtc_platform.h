#pragma once
// The WebRTC stack as the call service uses it: local capture (user media), peer connections with
// ICE servers, offers and answers, ICE candidates, the ICE connection state, the certificates the
// other party's DTLS used, remote media, track enabling and stopping, camera switching and video
// frames for the call screen's renderers.
//
// Objects are used on the UI thread only; an implementation hands its own threads' events over.
// Operations that fail throw std::runtime_error.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

namespace brenvoly {

// What a call asks the platform to capture.
struct MediaConstraints {
    bool audio = true;
    bool video = false;
    QString facingMode;  // "user" for the front camera
    int width = 0;
    int height = 0;
};

enum class MediaKind { audio, video };

// Thrown by user media when the machine has no device of the kind asked for.
class MediaDeviceMissing : public std::runtime_error {
public:
    MediaDeviceMissing(MediaKind kind, const char* what) : std::runtime_error(what), kind_(kind) {}
    MediaKind kind() const { return kind_; }

private:
    MediaKind kind_;
};

// One captured or received track. Disabling a local track sends silence or no picture; stopping
// it ends the capture for good.
class MediaTrack : public QObject {
    Q_OBJECT
public:
    MediaTrack(MediaKind kind, QString label, QObject* parent = nullptr)
        : QObject(parent), kind_(kind), label_(std::move(label)) {}

    MediaKind kind() const { return kind_; }
    // The device (or test source) behind the track.
    QString label() const { return label_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) {
        if (enabled_ == enabled) return;
        enabled_ = enabled;
        emit enabledChanged(enabled);
    }
    bool stopped() const { return stopped_; }
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        emit ended();
    }
    // Which of the machine's cameras a video track uses (index into the platform's list).
    int cameraIndex() const { return cameraIndex_; }
    void setCameraIndex(int index) {
        if (cameraIndex_ == index) return;
        cameraIndex_ = index;
        emit cameraChanged(index);
    }

signals:
    void enabledChanged(bool enabled);
    void ended();
    void cameraChanged(int index);

private:
    MediaKind kind_;
    QString label_;
    bool enabled_ = true;
    bool stopped_ = false;
    int cameraIndex_ = 0;
};

// A set of tracks: the local capture, or what a peer connection receives. A stream with video
// delivers its pictures as `videoFrame` for renderers; `audioFlowing` tells once that sound
// arrives (remote streams).
class MediaStream : public QObject {
    Q_OBJECT
public:
    explicit MediaStream(QString id, QObject* parent = nullptr) : QObject(parent), id_(std::move(id)) {}

    QString id() const { return id_; }
    const std::vector<std::shared_ptr<MediaTrack>>& tracks() const { return tracks_; }
    std::vector<std::shared_ptr<MediaTrack>> audioTracks() const { return ofKind(MediaKind::audio); }
    std::vector<std::shared_ptr<MediaTrack>> videoTracks() const { return ofKind(MediaKind::video); }
    void addTrack(std::shared_ptr<MediaTrack> track) { tracks_.push_back(std::move(track)); }
    // The latest picture of the stream's video (null before the first one).
    QImage lastFrame() const { return lastFrame_; }
    bool hasAudioFlowed() const { return audioFlowed_; }
    int framesSeen() const { return framesSeen_; }

    // Called by the platform on the UI thread.
    void publishFrame(const QImage& frame) {
        lastFrame_ = frame;
        ++framesSeen_;
        emit videoFrame(frame);
    }
    void publishAudioFlowing() {
        if (audioFlowed_) return;
        audioFlowed_ = true;
        emit audioFlowing();
    }

signals:
    void videoFrame(const QImage& frame);
    void audioFlowing();

private:
    std::vector<std::shared_ptr<MediaTrack>> ofKind(MediaKind kind) const {
        std::vector<std::shared_ptr<MediaTrack>> out;
        for (const auto& t : tracks_) {
            if (t->kind() == kind) out.push_back(t);
        }
        return out;
    }

    QString id_;
    std::vector<std::shared_ptr<MediaTrack>> tracks_;
    QImage lastFrame_;
    int framesSeen_ = 0;
    bool audioFlowed_ = false;
};

struct SessionDescription {
    QString sdp;
    QString type;  // "offer" or "answer"
};

struct IceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;
};

enum class IceConnectionState { newState, checking, connected, completed, failed, disconnected, closed };

struct RtcConfiguration {
    // STUN addresses such as "stun:stun.example.org:19302".
    QStringList iceServerUrls;
};

class PeerConnection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PeerConnection() override = default;

    // Sends `track` (of `stream`) to the other party.
    virtual void addTrack(std::shared_ptr<MediaTrack> track, std::shared_ptr<MediaStream> stream) = 0;
    virtual QCoro::Task<SessionDescription> createOffer() = 0;
    virtual QCoro::Task<SessionDescription> createAnswer() = 0;
    virtual QCoro::Task<void> setLocalDescription(SessionDescription description) = 0;
    virtual QCoro::Task<void> setRemoteDescription(SessionDescription description) = 0;
    virtual QCoro::Task<void> addIceCandidate(IceCandidate candidate) = 0;
    virtual std::optional<SessionDescription> localDescription() const = 0;
    virtual std::optional<SessionDescription> remoteDescription() const = 0;
    // Ends the connection; no signal is emitted afterwards.
    virtual void close() = 0;

signals:
    void iceConnectionStateChanged(brenvoly::IceConnectionState state);
    void iceCandidate(const brenvoly::IceCandidate& candidate);
    // A remote track arrived; `stream` is the first stream it belongs to (null when none).
    void remoteTrack(std::shared_ptr<brenvoly::MediaStream> stream);
    // The connection is up, its DTLS handshakes through (again after an interruption): the
    // certificates the other party used, one per DTLS transport, DER-encoded. An entry is empty
    // where a certificate could not be read; the list is empty when no transport was found.
    void remoteCertificates(const QList<QByteArray>& certificates);
};

class WebRtcPlatform {
public:
    virtual ~WebRtcPlatform() = default;
    // Starts capture as asked; throws when the constraints cannot be met (MediaDeviceMissing
    // when there is no microphone or no camera).
    virtual QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(MediaConstraints constraints) = 0;
    virtual QCoro::Task<std::unique_ptr<PeerConnection>> createPeerConnection(RtcConfiguration configuration) = 0;
    // Moves a local video track to the machine's next camera (nothing with one camera).
    virtual QCoro::Task<void> switchCamera(std::shared_ptr<MediaTrack> track) = 0;
};

}  // namespace brenvoly
