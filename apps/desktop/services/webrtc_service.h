#pragma once
// One-to-one voice and video calls. The service holds at most one call: it captures local media
// and runs the peer connection on the platform's WebRTC stack, signals to the other party through
// the bridge ("call_offer", "call_invite", "call_answer", "call_ice_candidate", "call_terminate"),
// takes the other party's signalling from the chat engine's call events, plays the call tones and
// derives the four safety words from the two DTLS fingerprints.
//
// Every event after the invite must come from the other party of the held call and carry its
// call id; an invite from someone else while a call rings, is being set up or runs is answered
// with "call_terminate" "busy" and leaves that call alone. Before any invite, the offer and
// candidates that may precede it are kept for a few prospective calls only, in bounded number.
//
// The call tones follow this reading alone: the ring starts for the invite taken as the call that
// now rings (when the user wants sounds), and a call's end plays the hang-up tone once. A frame the
// service leaves aside neither rings nor silences a ring.
//
// A call that cannot start (no connection to the server, no microphone, no peer connection) is
// not shown as a call: the state goes back to idle and `onCallError` says why, in German.
//
// A description from the other party is bounded in length and media lines before it reaches the
// platform, and read only when it is plain SDP, which the stack reads line for line alike: an
// offer past the bounds ends the call when it is accepted, as an unreadable one does. Only the
// side that made the offer takes an answer, once; an offer that would bring another fingerprint
// into a call is refused, and a description the stack holds with another fingerprint than the
// call took ends the call, so the safety words once shown stay for the whole call.
//
// The media stack does not hold the other party's DTLS certificate against the fingerprint of its
// description: the call does, each time the connection is up. A certificate whose hash (by the
// hash function of the fingerprint taken) is not that fingerprint, or none to be read, ends the
// call; the words are shown only once the certificate was found to be the one they stand for.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "brenvoly_ui/security/safety_words.h"
#include "desktop/models/call_state.h"
#include "desktop/services/call_event_source.h"
#include "desktop/platform/webrtc_platform.h"
#include "shared/util/json_util.h"

namespace brenvoly {

class CallSoundService;
class WebSocketBridgeService;

struct WebRtcServiceOptions {
    // The three STUN servers of the build ("stun:<host>:19302").
    QStringList iceServerUrls = defaultIceServerUrls();
    std::chrono::milliseconds ringTimeout{45000};
    std::chrono::milliseconds endedToIdle{500};
    std::chrono::milliseconds durationTick{1000};
    // The largest description of the other party taken: its length in bytes as the stack gets it
    // (UTF-8) and its media lines (a one-to-one call has two, sound and picture).
    int maxOfferLength = 64 * 1024;
    int maxOfferMediaLines = 8;
    // The tone player; the shared instance when none.
    CallSoundService* sounds = nullptr;

    static QStringList defaultIceServerUrls();
};

class WebRtcService : public QObject {
    Q_OBJECT
public:
    // Shown when a video call has to run without a camera.
    static const QString kNoCameraNotice;
    // Why a call could not start.
    static const QString kNoMicrophoneError;
    static const QString kNoCameraError;
    static const QString kNoConnectionError;
    static const QString kStartFailedError;
    // The other party's candidates kept or applied per call; further ones are dropped.
    static constexpr int kMaxCandidatesPerCall = 200;
    // Calls whose offer or candidates are kept before their invite arrives (the oldest goes).
    static constexpr int kMaxEarlyCalls = 4;
    // Longest candidate line taken.
    static constexpr int kMaxCandidateLength = 2048;
    // Largest "sdpMLineIndex" taken (a call's description has two media lines).
    static constexpr int kMaxMLineIndex = 255;

    // Listens to `chat`'s call events for its whole life. `bridge`, `chat` and `platform` must
    // outlive the service.
    WebRtcService(WebSocketBridgeService& bridge, CallEventSource& chat, WebRtcPlatform& platform,
                  WebRtcServiceOptions options = {}, QObject* parent = nullptr);
    ~WebRtcService() override;

    QCoro::Task<void> callPeer(QString peerJid, bool video, QString reason = {});
    QCoro::Task<void> acceptCall(QString callId);
    QCoro::Task<void> declineCall(QString callId);
    void endCall();
    QCoro::Task<void> setMicrophoneMuted(bool muted);
    QCoro::Task<void> setVideoEnabled(bool enabled);
    void setOnHold(bool onHold);
    QCoro::Task<void> switchCamera();
    QCoro::Task<void> setSpeakerEnabled(bool enabled);
    void dispose();

    // The other party's signalling, as the chat engine hands it on: {"type", ...payload}.
    void handleCallEvent(const Json& event);

    CallState callState() const { return state_; }
    // Whether `certificate` (DER) is the one `fingerprint` names: its hash by the fingerprint's
    // hash function ("sha-256", "sha-384" or "sha-512", in any case; other or unknown ones never
    // match) is the fingerprint, read as the safety words read it.
    static bool certificateMatches(const SafetyWords::SdpFingerprint& fingerprint, const QByteArray& certificate);

    // The current safety words: four words once both descriptions are known and the other party's
    // certificate was found to be the one its fingerprint names, else empty.
    QStringList currentSafetyWords() const { return safetyWords_; }
    std::optional<QString> callId() const { return callId_; }
    std::optional<QString> peer() const { return peer_; }
    std::optional<QString> caller() const { return caller_; }
    bool isVideo() const { return video_; }
    bool isOnHold() const { return onHold_; }
    // The ringing incoming call, if one rings.
    std::optional<IncomingCall> incomingCall() const { return incoming_; }
    std::shared_ptr<MediaStream> localStream() const { return localStream_; }
    std::shared_ptr<MediaStream> remoteStream() const { return remoteStream_; }
    // A notice about the media of the current call (e.g. no camera), "" when none.
    QString mediaNotice() const { return mediaNotice_; }
    // Why the last call could not start, "" when it started (or none was placed yet).
    QString callError() const { return callError_; }
    bool hasPeerConnection() const { return static_cast<bool>(pc_); }
    bool hasPendingOffer() const { return pendingOffer_.has_value(); }
    int pendingCandidateCount() const { return static_cast<int>(pendingCandidates_.size()); }
    bool isRingTimerActive() const { return ringTimer_.isActive(); }
    bool isDurationTimerActive() const { return durationTimer_.isActive(); }

signals:
    // An incoming call to show, or none: hide the card.
    void onIncomingCall(const std::optional<brenvoly::IncomingCall>& call);
    // At every assignment of the state, also when it does not change.
    void onCallStateChanged(brenvoly::CallState state);
    void onRemoteStream(std::shared_ptr<brenvoly::MediaStream> stream);
    // Time since the call's start, every tick while the call runs.
    void onCallDuration(std::chrono::milliseconds elapsed);
    void onSafetyWords(const QStringList& words);
    void onMediaNotice(const QString& notice);
    // A call could not start: why, in German; "" when a new call is placed.
    void onCallError(const QString& error);

private:
    enum class RingKind { outgoing, incoming };
    struct PendingOffer {
        Json sdp;
        QString callId;
        QString from;
        // Past the bounds: its text is not kept, and accepting the call ends it.
        bool refused = false;
    };
    struct PendingCandidate {
        Json candidate;
        QString callId;
        QString from;
    };

    void setState(CallState state);
    void emitIncoming(const std::optional<IncomingCall>& call);
    void startRingTimer(RingKind kind);
    void onRingTimeout();
    void startDurationTimer();
    void stopLocalTracks();
    void cleanUp();
    void clearNegotiation();
    void releasePeerConnection();
    void releaseLocalStream();
    void playDetached(QCoro::Task<void> task, const char* what);
    void setCallError(const QString& error);
    // A placed call failed before its invite went out: nothing reached the peer, so the call is
    // dropped without a hang-up and the state returns to idle with the reason.
    void failStart(const QString& error);
    static QString startErrorFor(const std::exception& e);
    // What adding a candidate reads of it ("candidate", "sdpMid", "sdpMLineIndex"), when it is
    // well-formed: a line of at most kMaxCandidateLength units, a media id of at most 64, a media
    // line index that is absent, null or a whole number from 0 to kMaxMLineIndex. None otherwise.
    static std::optional<Json> wellFormedCandidate(const Json& candidate);
    // Keeps a well-formed candidate of the other party for later, within the bounds; false when
    // dropped.
    bool keepCandidate(const Json& candidate, const QString& callId, const QString& from);
    void dropSignalling(const char* what);
    // Whether a description's text is plain SDP (PlainSdp) within the bounds of the options.
    bool withinBounds(const QString& sdp) const;
    // The fingerprint a description of the other party brings: empty when none, or when the text
    // is not plain SDP (the stack might read another one in it).
    static SafetyWords::SdpFingerprint fingerprintOf(const Json& sdp);
    // Whether the other party's description as the stack now holds it brings the fingerprint taken
    // for the call, the one the safety words are made from.
    bool holdsTakenFingerprint() const;
    // Ends the call whose description the stack read with another fingerprint.
    void endForAnotherFingerprint();
    // The connection is up with these certificates of the other party: the call goes on only when
    // each is the one the fingerprint taken for the call names.
    void onRemoteCertificates(const QList<QByteArray>& certificates);

    QCoro::Task<std::shared_ptr<MediaStream>> acquireLocalMedia(bool video);
    QCoro::Task<void> createPeerConnection();
    QCoro::Task<void> applyOffer(Json sdp);
    QCoro::Task<void> applyAnswer(Json sdp);
    QCoro::Task<void> addCandidate(Json candidate);
    QCoro::Task<void> flushPendingCandidates();
    void computeSafetyWords();
    void onIceState(IceConnectionState state);
    void onLocalCandidate(const IceCandidate& candidate);

    void handleInvite(const Json& event);
    void handleOffer(const Json& event);
    void handleAnswer(const Json& event);
    void handleCandidate(const Json& event);
    void handleTerminate(const Json& event);
    void handleTaken(const Json& event);
    // The other party of the held call: the peer, else the ringing caller.
    std::optional<QString> heldParty() const;
    bool isFrom(const Json& event, const std::optional<QString>& party) const;
    bool sameUser(const QString& a, const QString& b) const;

    WebSocketBridgeService& bridge_;
    CallEventSource& chat_;
    WebRtcPlatform& platform_;
    WebRtcServiceOptions options_;
    CallSoundService* sounds_;

    std::unique_ptr<PeerConnection> pc_;
    std::shared_ptr<MediaStream> localStream_;
    std::shared_ptr<MediaStream> remoteStream_;
    CallState state_ = CallState::idle;
    QStringList safetyWords_;
    std::optional<QString> callId_;
    std::optional<QString> peer_;
    std::optional<QString> caller_;
    std::optional<IncomingCall> incoming_;
    bool video_ = false;
    bool onHold_ = false;
    std::optional<PendingOffer> pendingOffer_;
    std::vector<PendingCandidate> pendingCandidates_;
    bool remoteDescriptionSet_ = false;
    // Our offer is out and its answer not yet taken.
    bool awaitingAnswer_ = false;
    // We made the offer of the held call: the other party answers, it does not offer.
    bool offered_ = false;
    // The fingerprint of the other party's description taken for the held call, once one is.
    std::optional<SafetyWords::SdpFingerprint> remoteFingerprint_;
    // The other party's DTLS certificate was found to be the one that fingerprint names.
    bool certificateConfirmed_ = false;
    // The words were due before that: they are made once it is.
    bool wordsAwaitCertificate_ = false;
    // The held call was accepted here or its media connected once: a notice that it was taken
    // elsewhere no longer concerns it, also while its connection is briefly down.
    bool acceptedOrConnected_ = false;
    QString mediaNotice_;
    QString callError_;
    // Candidates taken for the held call (kept or applied) since it was set up.
    int candidatesTaken_ = 0;
    quint64 droppedSignalling_ = 0;

    QTimer ringTimer_;
    RingKind ringKind_ = RingKind::outgoing;
    QTimer durationTimer_;
    std::optional<std::chrono::steady_clock::time_point> startTime_;
    // Counts the calls set up and ended; asynchronous steps of an earlier call stop when it moved on.
    quint64 generation_ = 0;
    bool disposed_ = false;
};

}  // namespace brenvoly

Q_DECLARE_METATYPE(std::optional<brenvoly::IncomingCall>)
