/*
 * Runs one audio or video call at a time, from ringing through negotiation to teardown. Signalling
 * from the other party enters through handleCallEvent(), and replies leave through the bridge;
 * media and the peer connection come from the platform. callPeer() makes the offer, while an
 * accepted incoming call answers the one it received. Placing, accepting and ending a call change
 * generation_; coroutines remember its value and stop after a suspension if it has moved on. The
 * safety words are published only once the media connection's certificate matches the fingerprint
 * taken from the other party's description.
 */
#include "desktop/services/webrtc_service.h"

#include <QCryptographicHash>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "brenvoly/build_settings.h"
#include "desktop/platform/plain_sdp.h"
#include "desktop/services/call_sound_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/log.h"

namespace brenvoly {

// This notice goes with a call that carries on with sound alone; the texts after it are errors of
// a call that did not start.
const QString WebRtcService::kNoCameraNotice =
    QStringLiteral("Keine Kamera gefunden – der Anruf läuft nur mit Ton.");
const QString WebRtcService::kNoMicrophoneError =
    QStringLiteral("Kein Mikrofon gefunden – der Anruf konnte nicht starten.");
const QString WebRtcService::kNoCameraError =
    QStringLiteral("Keine Kamera gefunden – der Anruf konnte nicht starten.");
const QString WebRtcService::kNoConnectionError =
    QStringLiteral("Keine Verbindung zum Server – der Anruf konnte nicht starten.");
const QString WebRtcService::kStartFailedError =
    QStringLiteral("Der Anruf konnte nicht gestartet werden.");

QStringList WebRtcServiceOptions::defaultIceServerUrls() {
    QStringList urls;
    for (const char* host : settings::kStunHosts) {
        // Each configured host h becomes "stun:h:19302".
        urls << QStringLiteral("stun:%1:19302").arg(QString::fromUtf8(host));
    }
    return urls;
}

WebRtcService::WebRtcService(WebSocketBridgeService& bridge, CallEventSource& chat, WebRtcPlatform& platform,
                             WebRtcServiceOptions options, QObject* parent)
    : QObject(parent),
      bridge_(bridge),
      chat_(chat),
      platform_(platform),
      options_(std::move(options)),
      sounds_(options_.sounds ? options_.sounds : &CallSoundService::instance()) {
    // Registered so that these types can also be carried by queued signal connections.
    qRegisterMetaType<brenvoly::CallState>();
    qRegisterMetaType<std::optional<brenvoly::IncomingCall>>();
    ringTimer_.setSingleShot(true);
    connect(&ringTimer_, &QTimer::timeout, this, &WebRtcService::onRingTimeout);
    durationTimer_.setInterval(options_.durationTick);
    // The duration is measured from startTime_ on a monotonic clock instead of counted in ticks,
    // so a late tick or a changed system time does not distort it.
    connect(&durationTimer_, &QTimer::timeout, this, [this] {
        if (startTime_ && !disposed_) {
            emit onCallDuration(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - *startTime_));
        }
    });
    chat_.connectCallEvents(this, [this](const Json& event) { handleCallEvent(event); });
}

WebRtcService::~WebRtcService() {
    if (!disposed_) dispose();
}

// ---- Small helpers ------------------------------------------------------------------------------

void WebRtcService::setState(CallState state) {
    // Stored before the signal, so a slot that asks for the state already sees the new one. After
    // dispose() the value still changes, but silently.
    state_ = state;
    if (!disposed_) emit onCallStateChanged(state);
}

// An empty value withdraws the incoming call from the listeners, as happens on accepting,
// declining, timing out and ending.
void WebRtcService::emitIncoming(const std::optional<IncomingCall>& call) {
    incoming_ = call;
    if (!disposed_) emit onIncomingCall(call);
}

void WebRtcService::playDetached(QCoro::Task<void> task, const char* what) {
    startDetached(std::move(task), QString::fromUtf8(what));
}

void WebRtcService::setCallError(const QString& error) {
    // An unchanged error is not announced again; an empty text clears the last one, which is how
    // callPeer() and acceptCall() begin.
    if (callError_ == error) return;
    callError_ = error;
    if (!disposed_) emit onCallError(error);
}

// Only a missing device gets a message of its own; any other exception gives the general text.
QString WebRtcService::startErrorFor(const std::exception& e) {
    if (const auto* missing = dynamic_cast<const MediaDeviceMissing*>(&e)) {
        return missing->kind() == MediaKind::audio ? kNoMicrophoneError : kNoCameraError;
    }
    return kStartFailedError;
}

// Ends a call that failed before its invite went out: nothing is sent to the other party, and the
// state goes straight to idle without passing through ended. The new generation stops coroutines
// still suspended for this call, and the error is set before idle is announced, so listeners can
// read it by then.
void WebRtcService::failStart(const QString& error) {
    ringTimer_.stop();
    playDetached(sounds_->playHangup(), "playing hang-up tone");
    stopLocalTracks();
    cleanUp();
    onHold_ = false;
    ++generation_;
    setCallError(error);
    setState(CallState::idle);
}

void WebRtcService::dropSignalling(const char* what) {
    // One line for the first drops, then one for every thousand: a flood does not flood the log.
    ++droppedSignalling_;
    // Drops 1 to 10 are logged, then number 1000, 2000 and so on.
    if (droppedSignalling_ <= 10 || droppedSignalling_ % 1000 == 0) {
        logLine(QStringLiteral("WebRtcService: dropped ") + QString::fromUtf8(what) + QStringLiteral(" (") +
                QString::number(droppedSignalling_) + QStringLiteral(" dropped so far)"));
    }
}

// Builds a fresh object with just the three fields that addCandidate() reads, so anything else the
// sender put in is left behind. A missing or null line index stays null; an index that is present
// but unusable refuses the whole candidate.
std::optional<Json> WebRtcService::wellFormedCandidate(const Json& candidate) {
    const QString line = json::string(candidate, "candidate");
    const auto mid = json::optString(candidate, "sdpMid");
    if (line.size() > kMaxCandidateLength || (mid && mid->size() > 64)) return std::nullopt;
    Json kept = Json::object();
    kept["candidate"] = json::toStd(line);
    kept["sdpMid"] = mid ? Json(json::toStd(*mid)) : Json(nullptr);
    kept["sdpMLineIndex"] = nullptr;
    if (candidate.is_object() && candidate.contains("sdpMLineIndex") && !candidate["sdpMLineIndex"].is_null()) {
        // Compared as a floating-point number before any conversion: 1e300, -1, 1.5 or a
        // text are refused, not converted.
        const Json& index = candidate["sdpMLineIndex"];
        const double value = index.is_number() ? index.get<double>() : -1.0;
        // The range test is negated so that NaN, for which every comparison is false, is refused
        // as well. 2.0 is kept as 2, while 1.5 differs from its floor of 1 and is refused.
        if (!(value >= 0 && value <= kMaxMLineIndex) || value != std::floor(value)) return std::nullopt;
        kept["sdpMLineIndex"] = static_cast<int>(value);
    }
    return kept;
}

// Queues a candidate that cannot be added yet, either because no call is held or because the
// remote description is not set. Returns false when the candidate is refused, which the caller
// logs.
bool WebRtcService::keepCandidate(const Json& candidate, const QString& callId, const QString& from) {
    if (from.isEmpty() || callId.isEmpty()) return false;
    // Only what adding a candidate reads, and only of a sane size.
    std::optional<Json> wellFormed = wellFormedCandidate(candidate);
    if (!wellFormed) return false;
    Json kept = std::move(*wellFormed);
    auto sameCall = [&](const PendingCandidate& c) { return c.callId == callId && sameUser(c.from, from); };
    const auto ofThisCall = std::count_if(pendingCandidates_.begin(), pendingCandidates_.end(), sameCall);
    // candidatesTaken_ counts over the whole call and is not lowered when the queue is flushed, so
    // flushing makes no room for more.
    if (heldParty()) {
        // The held call: a bounded number in all.
        if (candidatesTaken_ >= kMaxCandidatesPerCall) return false;
        ++candidatesTaken_;
    } else {
        // No call yet: a bounded number for each of a few prospective calls; a further call
        // pushes out the oldest one's.
        if (ofThisCall >= kMaxCandidatesPerCall) return false;
        if (ofThisCall == 0) {
            // The distinct calls are listed in order of arrival, which puts the oldest in front.
            // Keys use the normalised JID, so the spellings that sameUser() takes as equal count
            // as one call.
            std::vector<std::pair<QString, QString>> calls;
            for (const PendingCandidate& c : pendingCandidates_) {
                const auto key = std::make_pair(normalizeJid(c.from), c.callId);
                if (std::find(calls.begin(), calls.end(), key) == calls.end()) calls.push_back(key);
            }
            // If the limit were 3 and three calls had candidates queued, the first candidate for a
            // fourth would remove all those of the first call.
            if (static_cast<int>(calls.size()) >= kMaxEarlyCalls) {
                const auto oldest = calls.front();
                std::erase_if(pendingCandidates_, [&](const PendingCandidate& c) {
                    return c.callId == oldest.second && normalizeJid(c.from) == oldest.first;
                });
                dropSignalling("candidates of an earlier prospective call");
            }
        }
    }
    pendingCandidates_.push_back(PendingCandidate{std::move(kept), callId, from});
    return true;
}

// The kind decides what onRingTimeout() does. Starting a timer that already runs begins the full
// timeout anew.
void WebRtcService::startRingTimer(RingKind kind) {
    ringKind_ = kind;
    ringTimer_.start(options_.ringTimeout);
}

void WebRtcService::onRingTimeout() {
    // A timeout that arrives once the call is connected must not tear it down.
    if (state_ == CallState::connected) return;
    if (ringKind_ == RingKind::outgoing) {
        // An unanswered outgoing call ends like one the user hangs up, so the other party is sent
        // a terminate. An incoming one just stops ringing here and goes to idle, with nothing
        // sent.
        endCall();
        return;
    }
    playDetached(sounds_->stopRinging(), "stopping ring");
    emitIncoming(std::nullopt);
    caller_.reset();
    callId_.reset();
    clearNegotiation();
    releasePeerConnection();
    setState(CallState::idle);
}

void WebRtcService::startDurationTimer() {
    // Both accepting a call and the ICE connection start the timer, and ICE can connect again
    // after an interruption; the first start time stays, so the duration does not jump back to
    // zero.
    if (durationTimer_.isActive()) return;
    startTime_ = std::chrono::steady_clock::now();
    durationTimer_.start();
}

// Stops the devices but keeps the stream object. It has to run before the stream is released,
// since the tracks are reached through it.
void WebRtcService::stopLocalTracks() {
    if (!localStream_) return;
    for (const auto& track : localStream_->tracks()) track->stop();
}

// Resets what belongs to a single negotiation: queued offer and candidates, the fingerprint taken,
// the certificate check and the flags that tell which messages are still acceptable. Without it, a
// fingerprint from the last call would be held against the next party.
void WebRtcService::clearNegotiation() {
    pendingOffer_.reset();
    pendingCandidates_.clear();
    remoteDescriptionSet_ = false;
    awaitingAnswer_ = false;
    offered_ = false;
    remoteFingerprint_.reset();
    certificateConfirmed_ = false;
    wordsAwaitCertificate_ = false;
    candidatesTaken_ = 0;
    acceptedOrConnected_ = false;
}

// Applied to offers and answers before they are handed to the media stack; a text that is too
// long, not plain SDP or has too many media lines gives false.
bool WebRtcService::withinBounds(const QString& sdp) const {
    // The stack gets the text as UTF-8, never shorter than in UTF-16 units: that length is bounded.
    if (sdp.size() > options_.maxOfferLength || sdp.toUtf8().size() > options_.maxOfferLength) return false;
    // Only plain SDP, which the stack reads line for line as we do; its media lines start with "m=".
    const auto lines = PlainSdp::lines(sdp);
    if (!lines) return false;
    int mediaLines = 0;
    for (QStringView line : *lines) {
        // With a limit of 2, the third line starting with "m=" refuses the text.
        if (line.startsWith(u"m=") && ++mediaLines > options_.maxOfferMediaLines) return false;
    }
    return true;
}

// An empty fingerprint stands for text that is not plain SDP and for any standard exception while
// reading it.
SafetyWords::SdpFingerprint WebRtcService::fingerprintOf(const Json& sdp) {
    try {
        // What is not plain SDP the stack may read otherwise: it brings no fingerprint we could trust.
        const QString text = json::string(sdp, "sdp");
        if (!PlainSdp::lines(text)) return {};
        return SafetyWords::fingerprintAttributAusSdp(text);
    } catch (const std::exception&) {
        return {};
    }
}

// Compares the fingerprint this class read from the received text with the one in the description
// the peer connection now reports. A missing connection, fingerprint or description counts as no
// match.
bool WebRtcService::holdsTakenFingerprint() const {
    if (!pc_ || !remoteFingerprint_) return false;
    const std::optional<SessionDescription> held = pc_->remoteDescription();
    if (!held) return false;
    return SafetyWords::fingerprintAttributAusSdp(held->sdp) == *remoteFingerprint_;
}

// Hashes the certificate with the function the fingerprint names and compares the digests.
// "SHA-256" is found whatever its case and gives 64 hex digits; a function outside the table, such
// as sha-1, is refused.
bool WebRtcService::certificateMatches(const SafetyWords::SdpFingerprint& fingerprint, const QByteArray& certificate) {
    // The hash functions of fingerprints (RFC 4572 names, compared in any case) that are taken.
    static const std::pair<QLatin1String, QCryptographicHash::Algorithm> kTaken[] = {
        {QLatin1String("sha-256"), QCryptographicHash::Sha256},
        {QLatin1String("sha-384"), QCryptographicHash::Sha384},
        {QLatin1String("sha-512"), QCryptographicHash::Sha512},
    };
    if (certificate.isEmpty()) return false;
    for (const auto& [name, algorithm] : kTaken) {
        if (fingerprint.hashFunction.compare(name, Qt::CaseInsensitive) != 0) continue;
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(certificate, algorithm).toHex().toUpper());
        // The digest is upper-case hex without separators, so the fingerprint's value is
        // normalised before the two are compared.
        return SafetyWords::normalisiere(fingerprint.value) == digest;
    }
    return false;
}

// pc_ is emptied first, so code reached during close() already finds no connection. Deletion is
// deferred because this can run inside one of the connection's own signals, as when a failed ICE
// state ends the call.
void WebRtcService::releasePeerConnection() {
    if (!pc_) return;
    std::unique_ptr<PeerConnection> pc = std::move(pc_);
    pc->disconnect(this);
    pc->close();
    pc.release()->deleteLater();
}

void WebRtcService::releaseLocalStream() {
    localStream_.reset();
}

// The teardown shared by the ways a call ends. It leaves state_, generation_, onHold_ and the ring
// timer to the caller, and the tracks must be stopped beforehand because the local stream is
// dropped here.
void WebRtcService::cleanUp() {
    durationTimer_.stop();
    releaseLocalStream();
    remoteStream_.reset();
    releasePeerConnection();
    startTime_.reset();
    callId_.reset();
    peer_.reset();
    caller_.reset();
    clearNegotiation();
    mediaNotice_.clear();
    // The words belong to the call that ended; the next call computes its own.
    if (!safetyWords_.isEmpty()) {
        safetyWords_.clear();
        if (!disposed_) emit onSafetyWords(safetyWords_);
    }
}

// peer_ is set once a call is placed or accepted, caller_ while an incoming one rings. Without
// either there is no call, and signalling is treated as early.
std::optional<QString> WebRtcService::heldParty() const {
    if (peer_) return peer_;
    return caller_;
}

bool WebRtcService::sameUser(const QString& a, const QString& b) const {
    return !a.isEmpty() && normalizeJid(a) == normalizeJid(b);
}

bool WebRtcService::isFrom(const Json& event, const std::optional<QString>& party) const {
    const auto from = json::optString(event, "from");
    return from && party && sameUser(*from, *party);
}

// ---- Operations ---------------------------------------------------------------------------------

QCoro::Task<void> WebRtcService::callPeer(QString peerJid, bool video, QString reason) {
    // A call that just ended blocks a new one until its state has returned to idle.
    if (state_ != CallState::idle || disposed_) co_return;
    setCallError(QString());
    if (bridge_.connectionState() != ConnectionState::authenticated) {
        // The invite could not reach anyone: say so instead of ringing into nothing.
        logLine(QStringLiteral("WebRtcService: no call placed: not connected"));
        setCallError(kNoConnectionError);
        co_return;
    }
    // Offers and candidates that arrived early for calls that never rang must not mix with the new
    // call.
    clearNegotiation();
    releasePeerConnection();
    peer_ = peerJid;
    caller_.reset();
    video_ = video;
    callId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mediaNotice_.clear();
    const quint64 call = ++generation_;
    playDetached(sounds_->playOutgoing(), "playing outgoing tone");
    setState(CallState::connecting);

    QPointer<WebRtcService> self(this);
    // Checked after each suspension, since the call may have ended or the service been destroyed
    // meanwhile. self comes first because the other tests read through it.
    auto current = [&] { return self && !self->disposed_ && self->generation_ == call; };
    bool invited = false;
    try {
        auto stream = co_await acquireLocalMedia(video);
        if (!current()) co_return;
        localStream_ = std::move(stream);
        co_await createPeerConnection();
        if (!current() || !pc_) co_return;
        SessionDescription offer = co_await pc_->createOffer();
        if (!current() || !pc_) co_return;
        co_await pc_->setLocalDescription(offer);
        if (!current() || !pc_) co_return;
        // Both flags are set before the offer is sent: from then on handleAnswer() lets one answer
        // through and handleOffer() refuses offers from the other side.
        offered_ = true;
        awaitingAnswer_ = true;
        if (peer_ && callId_) {
            Json sdp = Json::object();
            sdp["sdp"] = json::toStd(offer.sdp);
            sdp["type"] = "offer";
            // The offer goes out ahead of the invite; a receiver running this code keeps it as
            // pendingOffer_ until the user accepts.
            bridge_.sendCallOffer(*peer_, *callId_, sdp);
        }
        const QString trimmed = reason.trimmed();
        bridge_.sendCallInvite(*peer_, *callId_, video_,
                               trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
        invited = true;
        startRingTimer(RingKind::outgoing);
    } catch (const std::exception& e) {
        logError("placing call", e);
        if (current()) {
            // Once the invite is out the other side may be ringing, so it needs the terminate that
            // endCall() sends. Before that, the user gets an error instead.
            if (invited) endCall();
            else failStart(startErrorFor(e));
        }
    }
}

QCoro::Task<void> WebRtcService::acceptCall(QString callId) {
    // Only the ringing incoming call this names can be accepted.
    if (disposed_ || !caller_ || !callId_ || *callId_ != callId || state_ == CallState::connected ||
        state_ == CallState::connecting) {
        co_return;
    }
    ringTimer_.stop();
    emitIncoming(std::nullopt);
    // The party moves from caller_ to peer_ without a suspension in between, so heldParty() names
    // the same user for the signalling that follows.
    peer_ = *caller_;
    caller_.reset();
    onHold_ = false;
    mediaNotice_.clear();
    setCallError(QString());
    const quint64 call = ++generation_;
    // Set before any waiting begins, so a call_taken notice that arrives while the devices open
    // does not end the call accepted here.
    acceptedOrConnected_ = true;
    // The state is connected from the moment of accepting, before any media flows; this also turns
    // away a second acceptCall() for the same call.
    setState(CallState::connected);
    playDetached(sounds_->playConnected(), "playing connected tone");

    QPointer<WebRtcService> self(this);
    auto current = [&] { return self && !self->disposed_ && self->generation_ == call; };
    try {
        auto stream = co_await acquireLocalMedia(video_);
        if (!current()) co_return;
        localStream_ = std::move(stream);
        co_await createPeerConnection();
        if (!current() || !pc_) co_return;
        // The offer may not have come yet. In that case nothing is applied here, and handleOffer()
        // applies it on arrival, as the connection and local stream now exist.
        if (pendingOffer_) {
            PendingOffer offer = std::move(*pendingOffer_);
            pendingOffer_.reset();
            if (offer.callId == *callId_ && sameUser(offer.from, *peer_)) {
                // Thrown so that the catch below ends the call, which also tells the other party.
                if (offer.refused) throw std::runtime_error("the offer is past the bounds of a call");
                co_await applyOffer(offer.sdp);
                if (!current()) co_return;
            }
        }
        startDurationTimer();
    } catch (const std::exception& e) {
        logError("accepting call", e);
        if (current()) endCall();
    }
}

QCoro::Task<void> WebRtcService::declineCall(QString callId) {
    if (disposed_) co_return;
    ringTimer_.stop();
    emitIncoming(std::nullopt);
    if (!callId_ || *callId_ != callId) co_return;
    // While the call rings the caller is the one to tell; peer_ serves when no caller is held.
    const std::optional<QString> to = caller_ ? caller_ : peer_;
    if (to) bridge_.sendCallTerminate(*to, callId, QStringLiteral("declined"));
    playDetached(sounds_->playHangup(), "playing hang-up tone");
    caller_.reset();
    // Stops coroutines that were started for this call from continuing with it.
    ++generation_;
    stopLocalTracks();
    releaseLocalStream();
    // Nothing of the declined call stays behind.
    clearNegotiation();
    releasePeerConnection();
    remoteStream_.reset();
    onHold_ = false;
    setState(CallState::idle);
}

void WebRtcService::endCall() {
    if (disposed_) return;
    ringTimer_.stop();
    emitIncoming(std::nullopt);
    // Sent before cleanUp(), which clears both the peer and the call id. An incoming call that
    // still rings has only caller_ set, so nothing is sent for it.
    if (callId_ && peer_) bridge_.sendCallTerminate(*peer_, *callId_, QStringLiteral("ended"));
    playDetached(sounds_->playHangup(), "playing hang-up tone");
    stopLocalTracks();
    cleanUp();
    onHold_ = false;
    const quint64 ended = ++generation_;
    setState(CallState::ended);
    QPointer<WebRtcService> self(this);
    // The ended state stays visible for a while before idle. With this object as the timer's
    // context, the callback does not run after its destruction.
    QTimer::singleShot(options_.endedToIdle, this, [this, ended] {
        // Only the end of this very call returns to idle; a call begun since is left alone.
        if (!disposed_ && state_ == CallState::ended && generation_ == ended) setState(CallState::idle);
    });
}

QCoro::Task<void> WebRtcService::setMicrophoneMuted(bool muted) {
    if (!localStream_) co_return;
    for (const auto& track : localStream_->audioTracks()) track->setEnabled(!muted);
}

QCoro::Task<void> WebRtcService::setVideoEnabled(bool enabled) {
    if (!localStream_) co_return;
    for (const auto& track : localStream_->videoTracks()) track->setEnabled(enabled);
}

void WebRtcService::setOnHold(bool onHold) {
    if (onHold == onHold_) return;
    // The flag is kept even without a local stream; with one, hold silences the microphone by
    // disabling its tracks and leaves video as it is.
    onHold_ = onHold;
    if (!localStream_) return;
    for (const auto& track : localStream_->audioTracks()) track->setEnabled(!onHold);
}

QCoro::Task<void> WebRtcService::switchCamera() {
    if (!localStream_) co_return;
    const auto video = localStream_->videoTracks();
    // An audio call, or a video call that fell back to sound, has no camera to switch.
    if (video.empty()) co_return;
    co_await platform_.switchCamera(video.front());
}

QCoro::Task<void> WebRtcService::setSpeakerEnabled(bool) {
    co_return;
}

void WebRtcService::dispose() {
    if (disposed_) return;
    // Set before the teardown, so that cleanUp() emits no signals to listeners.
    disposed_ = true;
    durationTimer_.stop();
    ringTimer_.stop();
    // Silent before the connection is handed over to be closed, which may take a while.
    stopLocalTracks();
    cleanUp();
    ++generation_;
}

// ---- Media and peer connection -----------------------------------------------------------------

QCoro::Task<std::shared_ptr<MediaStream>> WebRtcService::acquireLocalMedia(bool video) {
    // Asks for what the call wants and, if that fails, once more with default constraints. A
    // failure of the second attempt goes to the caller, which turns it into an error or ends the
    // call.
    MediaConstraints wanted;
    wanted.audio = true;
    wanted.video = video;
    if (video) {
        wanted.facingMode = QStringLiteral("user");
        wanted.width = 1280;
        wanted.height = 720;
    }
    QPointer<WebRtcService> self(this);
    try {
        co_return co_await platform_.getUserMedia(wanted);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("WebRtcService: user media failed (") + QString::fromUtf8(e.what()) +
                QStringLiteral("), trying audio only"));
    }
    // The second attempt stands after the try block because C++ does not allow co_await inside a
    // catch handler.
    MediaConstraints audioOnly;
    auto stream = co_await platform_.getUserMedia(audioOnly);
    // An audio call that needed the second attempt has lost no camera, so it gets no notice.
    if (self && video) {
        mediaNotice_ = kNoCameraNotice;
        if (!disposed_) emit onMediaNotice(mediaNotice_);
    }
    co_return stream;
}

QCoro::Task<void> WebRtcService::createPeerConnection() {
    RtcConfiguration configuration;
    configuration.iceServerUrls = options_.iceServerUrls;
    // Remembered before the wait: if the call has ended by the time the connection is ready, the
    // connection is closed at once and not installed over a newer call's.
    const quint64 call = generation_;
    QPointer<WebRtcService> self(this);
    std::unique_ptr<PeerConnection> pc = co_await platform_.createPeerConnection(configuration);
    if (!self || disposed_ || generation_ != call) {
        pc->close();
        co_return;
    }
    releasePeerConnection();
    pc_ = std::move(pc);
    PeerConnection* raw = pc_.get();
    connect(raw, &PeerConnection::iceConnectionStateChanged, this, &WebRtcService::onIceState);
    connect(raw, &PeerConnection::iceCandidate, this, &WebRtcService::onLocalCandidate);
    connect(raw, &PeerConnection::remoteCertificates, this, &WebRtcService::onRemoteCertificates);
    connect(raw, &PeerConnection::remoteTrack, this, [this](std::shared_ptr<MediaStream> stream) {
        if (!stream) return;
        remoteStream_ = stream;
        if (!disposed_) emit onRemoteStream(stream);
    });
    // Tracks are added before any offer or answer is created, so that the description covers them.
    if (localStream_) {
        for (const auto& track : localStream_->audioTracks()) pc_->addTrack(track, localStream_);
        for (const auto& track : localStream_->videoTracks()) pc_->addTrack(track, localStream_);
    }
}

void WebRtcService::onIceState(IceConnectionState state) {
    switch (state) {
        case IceConnectionState::connected:
        case IceConnectionState::completed:
            // The ring is over once the media connects; an interruption later is the
            // connection's own business (disconnected, then connected again or failed).
            ringTimer_.stop();
            acceptedOrConnected_ = true;
            setState(CallState::connected);
            startDurationTimer();
            break;
        case IceConnectionState::disconnected:
            // The duration timer keeps running through an interruption, and the ring timer is not
            // started again. When ICE recovers, the state returns to connected with the original
            // start time.
            setState(CallState::connecting);
            break;
        case IceConnectionState::failed:
            endCall();
            break;
        default:
            break;
    }
}

void WebRtcService::onLocalCandidate(const IceCandidate& candidate) {
    // Without both a peer and a call id there is nobody to address the candidate to.
    if (!peer_ || !callId_) return;
    Json c = Json::object();
    c["candidate"] = json::toStd(candidate.candidate);
    c["sdpMid"] = candidate.sdpMid ? Json(json::toStd(*candidate.sdpMid)) : Json(nullptr);
    c["sdpMLineIndex"] = candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json(nullptr);
    bridge_.sendCallIceCandidate(*peer_, *callId_, c);
}

// Takes the other party's offer, adds the candidates that waited for it, sends the answer and asks
// for the safety words. handleOffer() or acceptCall() has checked sender, call and bounds before.
QCoro::Task<void> WebRtcService::applyOffer(Json sdp) {
    if (!pc_) co_return;
    const quint64 call = generation_;
    QPointer<WebRtcService> self(this);
    auto current = [&] { return self && !self->disposed_ && self->generation_ == call && self->pc_; };
    SessionDescription remote{json::string(sdp, "sdp"), json::string(sdp, "type", QStringLiteral("offer"))};
    // Taken before the wait, because the certificates may be reported during it and are compared
    // with this value. An existing fingerprint is kept, so the first one holds for the whole call.
    if (!remoteFingerprint_) remoteFingerprint_ = fingerprintOf(sdp);
    co_await pc_->setRemoteDescription(remote);
    if (!current()) co_return;
    if (!holdsTakenFingerprint()) {
        endForAnotherFingerprint();
        co_return;
    }
    // Set before the flush: candidates that arrive during it go straight to the connection and do
    // not join a queue that has already been emptied.
    remoteDescriptionSet_ = true;
    co_await flushPendingCandidates();
    if (!current()) co_return;
    SessionDescription answer = co_await pc_->createAnswer();
    if (!current()) co_return;
    co_await pc_->setLocalDescription(answer);
    if (!current()) co_return;
    if (peer_ && callId_) {
        Json out = Json::object();
        out["sdp"] = json::toStd(answer.sdp);
        out["type"] = "answer";
        bridge_.sendCallAnswer(*peer_, *callId_, out);
    }
    // Comes last because the words need both descriptions, and the local one exists only now.
    computeSafetyWords();
}

// The counterpart of applyOffer() on the calling side. The local description was set in
// callPeer(), so nothing is sent back and the words can be computed right after the flush.
QCoro::Task<void> WebRtcService::applyAnswer(Json sdp) {
    if (!pc_) co_return;
    const quint64 call = generation_;
    QPointer<WebRtcService> self(this);
    auto current = [&] { return self && !self->disposed_ && self->generation_ == call && self->pc_; };
    SessionDescription remote{json::string(sdp, "sdp"), json::string(sdp, "type", QStringLiteral("answer"))};
    if (!remoteFingerprint_) remoteFingerprint_ = fingerprintOf(sdp);
    co_await pc_->setRemoteDescription(remote);
    if (!current()) co_return;
    if (!holdsTakenFingerprint()) {
        endForAnotherFingerprint();
        co_return;
    }
    remoteDescriptionSet_ = true;
    co_await flushPendingCandidates();
    if (!current()) co_return;
    computeSafetyWords();
}

QCoro::Task<void> WebRtcService::addCandidate(Json c) {
    if (!pc_) co_return;
    IceCandidate candidate;
    candidate.candidate = json::string(c, "candidate");
    candidate.sdpMid = json::optString(c, "sdpMid");
    // A null index, which wellFormedCandidate() writes for a missing one, leaves the field unset.
    if (c.is_object() && c.contains("sdpMLineIndex") && c["sdpMLineIndex"].is_number_integer()) {
        candidate.sdpMLineIndex = c["sdpMLineIndex"].get<int>();
    }
    co_await pc_->addIceCandidate(candidate);
}

QCoro::Task<void> WebRtcService::flushPendingCandidates() {
    if (!pc_) co_return;
    // The queue is moved into a local first, since clearNegotiation() or a new arrival could
    // change the member while a candidate is being added.
    std::vector<PendingCandidate> queued = std::move(pendingCandidates_);
    pendingCandidates_.clear();
    const quint64 call = generation_;
    QPointer<WebRtcService> self(this);
    for (const PendingCandidate& c : queued) {
        if (!self || disposed_ || generation_ != call || !pc_) co_return;
        // Candidates queued for another call or sender are skipped and, as the queue is already
        // emptied, discarded.
        if (!callId_ || c.callId != *callId_ || !peer_ || !sameUser(c.from, *peer_)) continue;
        co_await addCandidate(c.candidate);
    }
}

void WebRtcService::endForAnotherFingerprint() {
    // The stack read the description otherwise than the call's guards did: words made from it
    // would not be the ones shown, or would differ from what the other side sees.
    logLine(QStringLiteral("WebRtcService: the media stack holds another fingerprint than the call took, ending it"));
    endCall();
}

// Every reported certificate has to match the fingerprint taken from signalling; otherwise the
// call ends. The match may come before or after the words are asked for, and whichever is second
// publishes them.
void WebRtcService::onRemoteCertificates(const QList<QByteArray>& certificates) {
    if (disposed_ || !pc_) return;
    // The test for an empty list matters, since all_of is true for one and would otherwise confirm
    // a connection without any certificate.
    const bool read = !certificates.isEmpty() &&
                      std::none_of(certificates.begin(), certificates.end(), [](const QByteArray& c) { return c.isEmpty(); });
    const bool named = read && remoteFingerprint_ &&
                       std::all_of(certificates.begin(), certificates.end(), [&](const QByteArray& c) {
                           return certificateMatches(*remoteFingerprint_, c);
                       });
    if (!named) {
        // Someone other than the holder of the fingerprint the words stand for (or no one known)
        // is at the other end of the media.
        logLine(read ? QStringLiteral("WebRtcService: the other party's DTLS certificate is not the one its "
                                      "fingerprint names, ending the call")
                     : QStringLiteral("WebRtcService: the other party's DTLS certificate cannot be read, ending the call"));
        endCall();
        return;
    }
    certificateConfirmed_ = true;
    // The descriptions were ready first, so the words held back then are computed now.
    if (wordsAwaitCertificate_) {
        wordsAwaitCertificate_ = false;
        computeSafetyWords();
    }
}

void WebRtcService::computeSafetyWords() {
    // Words stand for the media connection: they wait until its certificate is known to be the one
    // the other party's fingerprint names.
    if (!certificateConfirmed_) {
        wordsAwaitCertificate_ = true;
        return;
    }
    try {
        std::optional<QString> local;
        std::optional<QString> remote;
        if (pc_) {
            if (auto d = pc_->localDescription()) local = d->sdp;
            if (auto d = pc_->remoteDescription()) remote = d->sdp;
        }
        // Built from the fingerprints of both descriptions as the connection holds them; this is
        // why applyOffer() and applyAnswer() check holdsTakenFingerprint() first.
        safetyWords_ = SafetyWords::fromFingerprints(SafetyWords::fingerprintAusSdp(local),
                                                     SafetyWords::fingerprintAusSdp(remote));
        if (!disposed_) emit onSafetyWords(safetyWords_);
    } catch (const std::exception& e) {
        logError("computing safety words", e);
    }
}

// ---- The other party's signalling ---------------------------------------------------------------

void WebRtcService::handleCallEvent(const Json& event) {
    if (disposed_ || !event.is_object()) return;
    // A sender or call id that is there is a text; one that is not would read as missing, which
    // only the server's own notices may be.
    for (const char* key : {"from", "callId"}) {
        const auto it = event.find(key);
        // A callId sent as the number 7 is dropped here; an absent one passes, and the handlers
        // decide whether they need it.
        if (it != event.end() && !it->is_string()) {
            dropSignalling("a call event whose sender or call id is no text");
            return;
        }
    }
    const QString type = json::string(event, "type");
    if (type == QLatin1String("call_invite")) handleInvite(event);
    else if (type == QLatin1String("call_offer")) handleOffer(event);
    else if (type == QLatin1String("call_answer")) handleAnswer(event);
    else if (type == QLatin1String("call_ice_candidate")) handleCandidate(event);
    else if (type == QLatin1String("call_terminate")) handleTerminate(event);
    else if (type == QLatin1String("call_taken")) handleTaken(event);
}

// Decides whether an invite rings, is answered with busy or is ignored, then makes its sender the
// caller. An offer or candidates that came ahead of the invite are kept if call id and sender both
// match.
void WebRtcService::handleInvite(const Json& event) {
    const auto callId = json::optString(event, "callId");
    const auto from = json::optString(event, "from");
    if (!callId || !from || from->isEmpty()) return;
    if (state_ == CallState::connecting || state_ == CallState::connected) {
        // A call of our own is being set up or runs: the caller hears busy, our call goes on.
        if (callId_ && *callId_ == *callId) return;
        bridge_.sendCallTerminate(*from, *callId, QStringLiteral("busy"));
        return;
    }
    if (incoming_ && caller_ && callId_) {
        // A call rings already. The same invite again changes nothing; the same caller calling
        // anew replaces it; anyone else hears busy while ours keeps ringing.
        if (*callId_ == *callId) return;
        if (!sameUser(*from, *caller_)) {
            bridge_.sendCallTerminate(*from, *callId, QStringLiteral("busy"));
            return;
        }
    }
    // What arrived early for another call goes; this call's offer and candidates stay.
    if (pendingOffer_ && (pendingOffer_->callId != *callId || !sameUser(pendingOffer_->from, *from))) {
        pendingOffer_.reset();
    }
    std::erase_if(pendingCandidates_, [&](const PendingCandidate& c) {
        return c.callId != *callId || !sameUser(c.from, *from);
    });
    // Early candidates count towards the call's limit: with 5 kept, the counter starts at 5.
    candidatesTaken_ = static_cast<int>(pendingCandidates_.size());
    video_ = json::boolean(event, "isVideo", false);
    caller_ = *from;
    callId_ = *callId;
    // This is the call that now rings: the ring starts before anyone hears of the call (a ring
    // that is on already goes on).
    if (chat_.soundWanted()) playDetached(sounds_->playIncoming(), "playing ring");
    // Announced after caller_ and callId_ are set, because acceptCall() does nothing unless both
    // are there; a listener may accept right away.
    emitIncoming(IncomingCall{*callId, *from, video_, json::string(event, "reason")});
    startRingTimer(RingKind::incoming);
}

// An offer is dropped if it is from outside the held call, stored while connection or media are
// missing, and applied once both exist.
void WebRtcService::handleOffer(const Json& event) {
    const QString callId = json::string(event, "callId");
    const QString from = json::string(event, "from");
    const std::optional<QString> party = heldParty();
    // The offer can come before the invite; once the other party is known it must be them, for
    // the held call.
    if (party && (!sameUser(from, *party) || (callId_ && callId != *callId_))) {
        dropSignalling("an offer from outside the call");
        return;
    }
    if (from.isEmpty() || callId.isEmpty()) return;
    const Json sdp = json::object(event, "sdp");
    const bool bounded = withinBounds(json::string(sdp, "sdp"));
    if (!pc_ || !localStream_) {
        if (!bounded) {
            // Kept without its text: accepting the call ends it, as an unreadable offer does.
            logLine(QStringLiteral("WebRtcService: an offer past the bounds of a call, refused"));
            pendingOffer_ = PendingOffer{Json::object(), callId, from, true};
            return;
        }
        // A later offer replaces the stored one, so accepting uses the latest.
        pendingOffer_ = PendingOffer{sdp, callId, from};
        return;
    }
    if (!callId_ || callId != *callId_ || from.isEmpty()) return;
    if (!bounded) {
        dropSignalling("an offer past the bounds of a call");
        return;
    }
    if (offered_) {
        // The side that made the offer takes answers only.
        dropSignalling("an offer to the side that made the offer");
        return;
    }
    // A repeated offer with the same fingerprint passes and is applied to the running connection.
    if (remoteFingerprint_ && fingerprintOf(sdp) != *remoteFingerprint_) {
        // Another fingerprint would change the safety words under the user.
        dropSignalling("an offer that would change the safety words");
        return;
    }
    startDetached(applyOffer(sdp), QStringLiteral("applying offer"));
}

void WebRtcService::handleAnswer(const Json& event) {
    if (!callId_ || json::string(event, "callId") != *callId_ || !pc_) return;
    if (!isFrom(event, peer_)) return;
    // Only our own offer is answered, and once.
    if (!awaitingAnswer_) {
        dropSignalling("an answer to no offer of ours");
        return;
    }
    const Json sdp = json::object(event, "sdp");
    if (!withinBounds(json::string(sdp, "sdp"))) {
        dropSignalling("an answer past the bounds of a call");
        return;
    }
    // Cleared before the answer is applied, so a second one arriving during that wait is dropped.
    awaitingAnswer_ = false;
    startDetached(applyAnswer(sdp), QStringLiteral("applying answer"));
}

void WebRtcService::handleCandidate(const Json& event) {
    const QString callId = json::string(event, "callId");
    const QString from = json::string(event, "from");
    const std::optional<QString> party = heldParty();
    // Only the other party of the held call, for that call; before an invite, a few prospective
    // calls. Always a bounded number.
    if (party && (!sameUser(from, *party) || (callId_ && callId != *callId_))) {
        dropSignalling("an ICE candidate from outside the call");
        return;
    }
    // This also covers the time while the description is still being set; what is queued then is
    // added by flushPendingCandidates().
    if (!pc_ || !remoteDescriptionSet_) {
        if (!keepCandidate(json::object(event, "candidate"), callId, from)) dropSignalling("an ICE candidate");
        return;
    }
    if (!callId_ || callId != *callId_ || from.isEmpty()) return;
    if (candidatesTaken_ >= kMaxCandidatesPerCall) {
        dropSignalling("an ICE candidate over the call's bound");
        return;
    }
    std::optional<Json> candidate = wellFormedCandidate(json::object(event, "candidate"));
    if (!candidate) {
        dropSignalling("a malformed ICE candidate");
        return;
    }
    // Counted here, just as keepCandidate() counts queued ones, so both paths share one limit for
    // the call.
    ++candidatesTaken_;
    startDetached(addCandidate(std::move(*candidate)), QStringLiteral("adding ICE candidate"));
}

void WebRtcService::handleTerminate(const Json& event) {
    // Call id and sender must both match, so a third party cannot end the call by naming its id.
    // The sender may be the peer of a running call or the caller of a ringing one.
    if (!callId_ || json::string(event, "callId") != *callId_) return;
    if (!isFrom(event, heldParty())) return;
    endCall();
}

void WebRtcService::handleTaken(const Json& event) {
    // A call accepted here or connected once is ours, also while its connection is briefly down.
    if (acceptedOrConnected_) return;
    const auto eventCallId = json::optString(event, "callId");
    // A notice without a call id is taken to mean the call that is held.
    if (eventCallId && callId_ && *eventCallId != *callId_) return;
    // Taken elsewhere: the server says so itself (a notice of its own has no sender), or one of our
    // own devices, or the other party of the held call. The server stamps every frame it relays
    // with its sender, so a peer's frame always names one, and a named sender must be one of these.
    if (const auto from = json::optString(event, "from")) {
        const auto own = chat_.ownJid();
        const bool ours = own && sameUser(*from, *own);
        if (!ours && !isFrom(event, heldParty())) return;
    }
    // The call goes on elsewhere, so no terminate is sent and no hang-up tone played; the state
    // goes straight to idle.
    ringTimer_.stop();
    playDetached(sounds_->stopRinging(), "stopping ring");
    emitIncoming(std::nullopt);
    // Nothing of the taken call stays: not its peer, media, connection or negotiation.
    stopLocalTracks();
    cleanUp();
    onHold_ = false;
    ++generation_;
    setState(CallState::idle);
}

}  // namespace brenvoly
