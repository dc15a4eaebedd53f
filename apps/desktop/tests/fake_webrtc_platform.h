#pragma once
// A WebRTC platform that only records what the call service asks of it: user media succeeds or
// fails as the test says, peer connections answer with made-up descriptions carrying a DTLS
// fingerprint of their own, and the test drives the ICE state and remote tracks.
#include <QPointer>
#include <QRandomGenerator>
#include <stdexcept>
#include <vector>

#include "desktop/platform/webrtc_platform.h"

namespace brenvoly::testing {

inline QString randomFingerprint() {
    QStringList bytes;
    for (int i = 0; i < 32; ++i) {
        bytes << QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(256), 2, 16, QLatin1Char('0')).toUpper();
    }
    return bytes.join(QLatin1Char(':'));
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
        co_return;
    }
    QCoro::Task<void> setRemoteDescription(SessionDescription d) override {
        calls.push_back(QStringLiteral("setRemote:") + d.type);
        remote = d;
        if (readsFingerprint) {
            remote->sdp = sdpWith(*readsFingerprint);
            readsFingerprint.reset();
        }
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
