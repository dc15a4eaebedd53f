#pragma once
// A WebRTC platform that only records what the call service asks of it: user media succeeds or
// fails as the test says, peer connections answer with made-up descriptions carrying a DTLS
// fingerprint of their own, and the test drives the ICE state and remote tracks. Once both
// descriptions are set, "DTLS" connects (a turn of the event loop later) with the made-up
// certificate the remote description's fingerprint names, unless the test says otherwise.
#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <map>
#include <stdexcept>
#include <vector>

#include "brenvoly_ui/security/safety_words.h"
#include "desktop/platform/webrtc_platform.h"

namespace brenvoly::testing {

// Made-up certificates by the fingerprint (SHA-256) that names them.
inline std::map<QString, QByteArray>& madeUpCertificates() {
    static std::map<QString, QByteArray> certificates;
    return certificates;
}

// The SHA-256 fingerprint of a new made-up certificate (random bytes), as "AB:CD:...".
inline QString randomFingerprint() {
    QByteArray certificate(64, Qt::Uninitialized);
    for (char& c : certificate) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    const QByteArray digest = QCryptographicHash::hash(certificate, QCryptographicHash::Sha256).toHex().toUpper();
    QStringList bytes;
    for (qsizetype i = 0; i < digest.size(); i += 2) bytes << QString::fromLatin1(digest.mid(i, 2));
    const QString fingerprint = bytes.join(QLatin1Char(':'));
    madeUpCertificates()[fingerprint] = certificate;
    return fingerprint;
}

// The made-up certificate `fingerprint` names; empty for a fingerprint not made here.
inline QByteArray certificateOf(const QString& fingerprint) {
    const auto it = madeUpCertificates().find(fingerprint);
    return it == madeUpCertificates().end() ? QByteArray() : it->second;
}

class FakePeerConnection : public PeerConnection {
public:
    QString fingerprint = randomFingerprint();
    std::vector<MediaKind> addedTracks;
    std::vector<IceCandidate> addedCandidates;
    std::vector<QString> calls;  // "createOffer", "setRemote:offer", ...
    std::optional<SessionDescription> local;
    std::optional<SessionDescription> remote;
    bool closed = false;
    bool failCreateOffer = false;
    // When set, the next remote description is held as if the stack had read this fingerprint in
    // it: a stack that reads a description otherwise than the call service does.
    std::optional<QString> readsFingerprint;
    // The certificates the other party shows when DTLS connects; none: the one the remote
    // description's fingerprint names.
    std::optional<QList<QByteArray>> showsCertificates;
    bool dtlsConnected = false;

    void addTrack(std::shared_ptr<MediaTrack> track, std::shared_ptr<MediaStream>) override {
        addedTracks.push_back(track->kind());
    }
    QCoro::Task<SessionDescription> createOffer() override {
        calls.push_back(QStringLiteral("createOffer"));
        if (failCreateOffer) throw std::runtime_error("offer failed");
        co_return SessionDescription{sdp(), QStringLiteral("offer")};
    }
    QCoro::Task<SessionDescription> createAnswer() override {
        calls.push_back(QStringLiteral("createAnswer"));
        co_return SessionDescription{sdp(), QStringLiteral("answer")};
    }
    QCoro::Task<void> setLocalDescription(SessionDescription d) override {
        calls.push_back(QStringLiteral("setLocal:") + d.type);
        local = d;
        connectDtlsOnceNegotiated();
        co_return;
    }
    QCoro::Task<void> setRemoteDescription(SessionDescription d) override {
        calls.push_back(QStringLiteral("setRemote:") + d.type);
        remote = d;
        if (readsFingerprint) {
            remote->sdp = sdpWith(*readsFingerprint);
            readsFingerprint.reset();
        }
        connectDtlsOnceNegotiated();
        co_return;
    }
    QCoro::Task<void> addIceCandidate(IceCandidate c) override {
        calls.push_back(QStringLiteral("candidate:") + c.candidate);
        addedCandidates.push_back(c);
        co_return;
    }
    std::optional<SessionDescription> localDescription() const override { return local; }
    std::optional<SessionDescription> remoteDescription() const override { return remote; }
    void close() override { closed = true; }

    // Drives the connection as the platform would.
    void setIce(IceConnectionState s) { emit iceConnectionStateChanged(s); }
    void gather(const QString& candidate) { emit iceCandidate(IceCandidate{candidate, QStringLiteral("0"), 0}); }
    void connectDtls(const QList<QByteArray>& certificates) {
        dtlsConnected = true;
        emit remoteCertificates(certificates);
    }
    // The certificate the remote description's fingerprint names.
    QList<QByteArray> namedCertificates() const {
        return {certificateOf(remote ? SafetyWords::fingerprintAusSdp(remote->sdp) : QString())};
    }

    void connectDtlsOnceNegotiated() {
        if (dtlsConnected || !local || !remote) return;
        dtlsConnected = true;
        QTimer::singleShot(0, this, [this] {
            if (!closed) emit remoteCertificates(showsCertificates.value_or(namedCertificates()));
        });
    }

    QString sdp() const { return sdpWith(fingerprint); }
    static QString sdpWith(const QString& fingerprint) {
        return QStringLiteral("v=0\r\no=- 1 0 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 96\r\n"
                              "a=fingerprint:sha-256 ") + fingerprint + QStringLiteral("\r\n");
    }
};

class FakeWebRtcPlatform : public WebRtcPlatform {
public:
    bool hasMicrophone = true;
    bool hasCamera = true;
    std::vector<MediaConstraints> mediaRequests;
    std::vector<RtcConfiguration> configurations;
    std::vector<QPointer<FakePeerConnection>> connections;
    std::vector<std::shared_ptr<MediaStream>> streams;
    int cameraSwitches = 0;
    // What the other party shows on the connections made from now on (FakePeerConnection).
    std::optional<QList<QByteArray>> showsCertificates;

    FakePeerConnection* lastConnection() const {
        return connections.empty() ? nullptr : connections.back().data();
    }

    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(MediaConstraints c) override {
        mediaRequests.push_back(c);
        if (c.audio && !hasMicrophone) throw MediaDeviceMissing(MediaKind::audio, "no microphone");
        if (c.video && !hasCamera) throw MediaDeviceMissing(MediaKind::video, "no camera");
        auto stream = std::make_shared<MediaStream>(QStringLiteral("local%1").arg(streams.size()));
        if (c.audio) stream->addTrack(std::make_shared<MediaTrack>(MediaKind::audio, QStringLiteral("mic")));
        if (c.video) stream->addTrack(std::make_shared<MediaTrack>(MediaKind::video, QStringLiteral("cam")));
        streams.push_back(stream);
        co_return stream;
    }
    QCoro::Task<std::unique_ptr<PeerConnection>> createPeerConnection(RtcConfiguration c) override {
        configurations.push_back(c);
        auto pc = std::make_unique<FakePeerConnection>();
        pc->showsCertificates = showsCertificates;
        connections.emplace_back(pc.get());
        co_return pc;
    }
    QCoro::Task<void> switchCamera(std::shared_ptr<MediaTrack> track) override {
        ++cameraSwitches;
        track->setCameraIndex(track->cameraIndex() + 1);
        co_return;
    }
};

}  // namespace brenvoly::testing
