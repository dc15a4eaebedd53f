#pragma once
// The WebRTC stack on GStreamer's webrtcbin: one pipeline per peer connection holding the local
// capture (microphone through PulseAudio or ALSA, camera through Video4Linux; generated test
// sources where asked), Opus and VP8 encoders, webrtcbin, and decoders for what arrives. Remote
// sound plays on the default output; pictures reach the renderers as QImage frames.
// Closing a peer connection never waits for its pipeline: see `pipelinesClosing`.
#include <QStringList>
#include <functional>
#include <memory>

#include "desktop/platform/webrtc_platform.h"

namespace brenvoly {

struct GstWebRtcOptions {
    enum class Source {
        device,  // the machine's microphone or camera; none there: user media fails
        test,    // a generated tone or picture (machines and tests without devices)
        none,    // never available
    };
    Source audioSource = Source::device;
    Source videoSource = Source::device;
    // false: received sound is decoded but not played (tests).
    bool playRemoteAudio = true;
    // Extra local addresses ICE offers candidates on (e.g. "127.0.0.1", which libnice leaves out).
    QStringList extraLocalAddresses;
    // false: the ICE servers of a configuration are not used (tests on loopback).
    bool useIceServers = true;
    // Runs the closing of a connection on a thread of its own; throws (std::system_error, as
    // std::thread does) when no thread can be started. None: a std::thread.
    std::function<void(std::function<void()> work)> startThread;
};

class GstWebRtcPlatform : public WebRtcPlatform {
public:
    explicit GstWebRtcPlatform(GstWebRtcOptions options = {});
    ~GstWebRtcPlatform() override;

    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(MediaConstraints constraints) override;
    QCoro::Task<std::unique_ptr<PeerConnection>> createPeerConnection(RtcConfiguration configuration) override;
    QCoro::Task<void> switchCamera(std::shared_ptr<MediaTrack> track) override;

    // The cameras found at the last look (display names).
    QStringList cameraNames() const;

    // Pipelines of closed connections still being brought down, in the whole process. Closing a
    // connection returns at once; its pipeline comes down on a thread of its own (webrtcbin may
    // first finish a description it works on), and the platform's destruction waits for them.
    static int pipelinesClosing();

    struct Devices;

private:
    GstWebRtcOptions options_;
    std::shared_ptr<Devices> devices_;
};

}  // namespace brenvoly
