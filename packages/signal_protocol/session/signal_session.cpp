/*
 * Joins the X3DH handshake to the ratchet and puts both on the wire as one envelope. On the way
 * out, encode() picks the envelope type by whether a handshake header is pending; on the way in,
 * decode() checks type and lengths and splits the bytes into that header and a ratchet message. An
 * initiator holds the pending header from initiate() until its first successful decrypt(), while a
 * responder starts from receiveInitial() without one. toJson() and fromJson() carry the ratchet,
 * the header and the established flag.
 */
#include "signal_protocol/session/signal_session.h"

#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/errors/signal_exception.h"

#include <limits>
#include <string>

namespace brenvoly::signal_protocol {

namespace {

constexpr std::uint8_t kTypeMessage = 0x00;
constexpr std::uint8_t kTypePreKey = 0x01;
// Comes to 66, so the flag sits at offset 65 and an id, if there is one, at 66 to 69.
constexpr std::size_t kPreKeyFixed = 1 + 32 + 32 + 1;  // type, idh, eph, flag
constexpr std::size_t kOtkSize = 4;

// header is set for type 1 alone, which is how receiveInitial() tells the two types apart.
struct Decoded {
    std::optional<InitialMessageKeys> header;
    RatchetMessage message;
};

// The caller must have checked that four bytes are there. Each byte is widened before the shift,
// since a high byte of 0x80 or more would otherwise reach the sign bit of an int. Bytes 00 00 00
// 05 give 5.
std::uint32_t readU32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

Decoded decode(ByteView envelope) {
    if (envelope.empty()) throw SignalException("Empty envelope");
    const std::uint8_t type = envelope[0];
    Decoded out;
    if (type == kTypeMessage) {
        out.message = RatchetMessage::deserialize(envelope.subspan(1));
        return out;
    }
    if (type != kTypePreKey) throw SignalException("Unknown envelope type " + std::to_string(type));
    // A pre-key envelope cut inside its header is refused before anything is read from it.
    if (envelope.size() < kPreKeyFixed) throw SignalException("Pre-key envelope too short");
    InitialMessageKeys header;
    header.idh.assign(envelope.begin() + 1, envelope.begin() + 33);
    header.eph.assign(envelope.begin() + 33, envelope.begin() + 65);
    std::size_t offset = kPreKeyFixed;
    // Only 0x01 announces an id, and the length is checked again for it: 66 bytes are enough
    // without an id, 70 are needed with one.
    if (envelope[65] == 0x01) {
        if (envelope.size() < kPreKeyFixed + kOtkSize) throw SignalException("Pre-key envelope too short");
        header.otk = readU32(envelope.data() + kPreKeyFixed);
        offset += kOtkSize;
    }
    out.header = std::move(header);
    // The checks above keep offset within the envelope. The rest may be empty, and deserialize()
    // then refuses it as shorter than its header.
    out.message = RatchetMessage::deserialize(envelope.subspan(offset));
    return out;
}

Bytes encode(const RatchetMessage& message, const std::optional<InitialMessageKeys>& pending) {
    const Bytes body = message.serialize();
    Bytes out;
    if (!pending) {
        out.reserve(1 + body.size());
        out.push_back(kTypeMessage);
    } else {
        out.reserve(kPreKeyFixed + kOtkSize + body.size());
        out.push_back(kTypePreKey);
        out.insert(out.end(), pending->idh.begin(), pending->idh.end());
        out.insert(out.end(), pending->eph.begin(), pending->eph.end());
        if (pending->otk) {
            // Narrowed to the four bytes of the wire field; an id loaded by fromJson() has already
            // been held to that range.
            const auto id = static_cast<std::uint32_t>(*pending->otk);
            out.push_back(0x01);
            out.push_back(static_cast<std::uint8_t>(id >> 24));
            out.push_back(static_cast<std::uint8_t>(id >> 16));
            out.push_back(static_cast<std::uint8_t>(id >> 8));
            out.push_back(static_cast<std::uint8_t>(id));
        } else {
            out.push_back(0x00);
        }
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Being noreturn, it lets the callers use an iterator or optional right after the check without an
// else branch.
[[noreturn]] void malformed(const char* what) { throw SignalException(std::string("Malformed session: ") + what); }

// A missing entry, a non-string, bad base64 and a wrong length all fail alike, with the message
// naming the key.
Bytes headerKey(const Json& pending, const char* key) {
    auto it = pending.find(key);
    if (it == pending.end() || !it->is_string()) malformed(key);
    auto bytes = base64Decode(it->get_ref<const std::string&>());
    if (!bytes || bytes->size() != kKeySize) malformed(key);
    return std::move(*bytes);
}

}  // namespace

SignalSession::SignalSession(DoubleRatchet ratchet, std::optional<InitialMessageKeys> pending, bool established)
    : ratchet_(std::move(ratchet)), pending_(std::move(pending)), established_(established) {}

SignalSession SignalSession::initiate(const IdentityKeyPair& identity, const PreKeyBundle& bundle) {
    X3DHInitiatorResult x3dh = x3dhInitiate(identity, bundle);
    // The peer's signed pre-key doubles as its first ratchet key, which is why receiveInitial()
    // passes the same pair to initBob().
    DoubleRatchet ratchet = DoubleRatchet::initAlice(x3dh.sharedSecret, bundle.signedPreKey);
    // The ratchet is set up by now, so the raw secret need not stay in memory.
    wipe(x3dh.sharedSecret);
    return SignalSession(std::move(ratchet), std::move(x3dh.initialMessageKeys), false);
}

// The caller looks up the one-time key beforehand, using preKeyOneTimeId() on the same envelope.
std::pair<SignalSession, Bytes> SignalSession::receiveInitial(ByteView envelope, const IdentityKeyPair& identity,
                                                              const std::optional<KeyPairBytes>& oneTimePreKey,
                                                              const KeyPairBytes& signedPreKey) {
    Decoded decoded = decode(envelope);
    if (!decoded.header) throw SignalException("Not a pre-key message");
    Bytes secret = x3dhRespond(identity, *decoded.header, oneTimePreKey, signedPreKey);
    DoubleRatchet ratchet = DoubleRatchet::initBob(secret, signedPreKey);
    wipe(secret);
    // Decrypts before a session object exists, so an envelope that does not authenticate throws
    // and the caller gets no session.
    Bytes plaintext = ratchet.decrypt(decoded.message);
    return {SignalSession(std::move(ratchet), std::nullopt, true), std::move(plaintext)};
}

// While a header is pending it goes out with each message, not just the first, so the responder
// does not depend on the first one arriving.
Bytes SignalSession::encrypt(ByteView plaintext) { return encode(ratchet_.encrypt(plaintext), pending_); }

// The order keeps a failure without effect: decode() and the ratchet may throw, and the two
// members change only after both succeed. The handshake header of a type 1 envelope is ignored
// here, so further pre-key messages of a running session open like ordinary ones.
Bytes SignalSession::decrypt(ByteView envelope) {
    Decoded decoded = decode(envelope);
    Bytes plaintext = ratchet_.decrypt(decoded.message);
    pending_.reset();
    established_ = true;
    return plaintext;
}

bool SignalSession::isPreKeyMessage(ByteView envelope) { return !envelope.empty() && envelope[0] == kTypePreKey; }

std::optional<std::uint32_t> SignalSession::preKeyOneTimeId(ByteView envelope) {
    // The size test comes first because it covers the reads at 0 and 65 as well as the id. The
    // ratchet message behind the id is not looked at.
    if (envelope.size() < kPreKeyFixed + kOtkSize) return std::nullopt;
    if (envelope[0] != kTypePreKey || envelope[65] != 0x01) return std::nullopt;
    return readU32(envelope.data() + kPreKeyFixed);
}

Json SignalSession::toJson() const {
    Json j = Json::object();
    j["ratchet"] = ratchet_.toJson();
    j["established"] = established_;
    if (pending_) {
        Json p = Json::object();
        p["idh"] = base64Encode(pending_->idh);
        p["eph"] = base64Encode(pending_->eph);
        p["otk"] = pending_->otk ? Json(*pending_->otk) : Json(nullptr);
        j["pending"] = std::move(p);
    } else {
        j["pending"] = nullptr;
    }
    return j;
}

// Only the ratchet is required. A missing or null pending header reads as none, and a missing or
// null established flag as false.
SignalSession SignalSession::fromJson(const Json& json) {
    if (!json.is_object()) malformed("not an object");
    auto ratchetIt = json.find("ratchet");
    if (ratchetIt == json.end() || !ratchetIt->is_object()) malformed("ratchet");
    DoubleRatchet ratchet = DoubleRatchet::fromJson(*ratchetIt);

    std::optional<InitialMessageKeys> pending;
    auto pendingIt = json.find("pending");
    if (pendingIt != json.end() && !pendingIt->is_null()) {
        if (!pendingIt->is_object()) malformed("pending");
        InitialMessageKeys header;
        header.idh = headerKey(*pendingIt, "idh");
        header.eph = headerKey(*pendingIt, "eph");
        auto otk = pendingIt->find("otk");
        if (otk != pendingIt->end() && !otk->is_null()) {
            // The id travels as an unsigned 32-bit number in the envelope.
            if (!otk->is_number_integer()) malformed("otk");
            // The JSON library keeps unsigned and signed integers apart, so each is compared in
            // its own type. 4294967295 passes; 4294967296 and -1 do not.
            const bool inRange = otk->is_number_unsigned()
                                     ? otk->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                                     : otk->get<std::int64_t>() >= 0 &&
                                           otk->get<std::int64_t>() <= std::int64_t(std::numeric_limits<std::uint32_t>::max());
            if (!inRange) malformed("otk");
            header.otk = otk->get<std::int64_t>();
        }
        pending = std::move(header);
    }

    bool established = false;
    auto estIt = json.find("established");
    if (estIt != json.end() && !estIt->is_null()) {
        if (!estIt->is_boolean()) malformed("established");
        established = estIt->get<bool>();
    }
    return SignalSession(std::move(ratchet), std::move(pending), established);
}

}  // namespace brenvoly::signal_protocol
