/*
 * Gives each message its own AES-GCM key by stepping key chains, and reseeds those chains with new
 * X25519 agreements when the peer shows a new ratchet key. encrypt() steps the sending chain.
 * decrypt() first tries a stored skipped key, then steps a copy of the state, ratcheting and
 * collecting passed-over keys as needed, and keeps the copy only if the message opens. initAlice()
 * starts with a sending chain, while initBob() has none until its first decrypt() runs
 * dhRatchet().
 */
#include "signal_protocol/double_ratchet/double_ratchet.h"

#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/crypto/random_source.h"
#include "signal_protocol/errors/signal_exception.h"

#include <limits>
#include <string>

namespace brenvoly::signal_protocol {

namespace {

const Bytes& rkInfo() {
    static const std::string label = "tjnsigbm-gl";
    static const Bytes info(label.begin(), label.end());
    return info;
}
const Bytes& ckMkInfo() {
    static const Bytes info{0x01};
    return info;
}
const Bytes& ckNextInfo() {
    static const Bytes info{0x02};
    return info;
}
const Bytes& zero32() {
    static const Bytes zeros(32, 0);
    return zeros;
}

constexpr std::size_t kMinPayload = kGcmNonceSize + kGcmTagSize;  // 28

// KDF_RK: (root key, chain key) from the root key and a DH output.
std::pair<Bytes, Bytes> kdfRk(ByteView rk, Bytes dhOut) {
    // The root key goes in as the HKDF salt and the DH output as key material. Of the 64 bytes, 0
    // to 31 become the new root key and 32 to 63 the chain key.
    Bytes okm = hkdfSha256(dhOut, rkInfo(), 64, rk);
    wipe(dhOut);
    std::pair<Bytes, Bytes> out{Bytes(okm.begin(), okm.begin() + 32), Bytes(okm.begin() + 32, okm.end())};
    wipe(okm);
    return out;
}

// KDF_CK: (message key, next chain key) from a chain key.
std::pair<Bytes, Bytes> kdfCk(ByteView ck) {
    // The differing info bytes give two unrelated keys from one chain key. Neither leads back to
    // ck, so a message key does not reveal its neighbours.
    return {hkdfSha256(ck, ckMkInfo(), 32, zero32()), hkdfSha256(ck, ckNextInfo(), 32, zero32())};
}

void replaceSecret(std::optional<Bytes>& slot, Bytes value) {
    if (slot) wipe(*slot);
    slot = std::move(value);
}

[[noreturn]] void malformed(const char* key) {
    throw SignalException(std::string("Malformed ratchet state: ") + key);
}

Bytes requiredKey(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) malformed(key);
    auto bytes = base64Decode(it->get_ref<const std::string&>());
    if (!bytes || bytes->size() != kKeySize) malformed(key);
    return std::move(*bytes);
}

std::optional<Bytes> optionalKey(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) malformed(key);
    auto bytes = base64Decode(it->get_ref<const std::string&>());
    if (!bytes || bytes->size() != kKeySize) malformed(key);
    return bytes;
}

// Missing or null counts as 0. Negative, fractional and non-numeric values are refused, as is
// 4294967296, which a plain cast would turn into 0.
std::uint32_t counter(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return 0;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > std::numeric_limits<std::uint32_t>::max()) malformed(key);
        return static_cast<std::uint32_t>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        if (v < 0 || v > std::int64_t(std::numeric_limits<std::uint32_t>::max())) malformed(key);
        return static_cast<std::uint32_t>(v);
    }
    malformed(key);
}

Json keyOrNull(const std::optional<Bytes>& key) { return key ? Json(base64Encode(*key)) : Json(nullptr); }

}  // namespace

DoubleRatchet::State::~State() {
    wipe(rk);
    if (cks) wipe(*cks);
    if (ckr) wipe(*ckr);
}

DoubleRatchet DoubleRatchet::initAlice(ByteView sharedSecret, ByteView peerSignedPreKey) {
    DoubleRatchet r;
    r.state_.dhs = x25519GenerateKeyPair();
    auto [rk, cks] = kdfRk(sharedSecret, x25519SharedSecret(r.state_.dhs.loaded, peerSignedPreKey));
    r.state_.rk = std::move(rk);
    r.state_.cks = std::move(cks);
    r.state_.dhr = Bytes(peerSignedPreKey.begin(), peerSignedPreKey.end());
    return r;
}

DoubleRatchet DoubleRatchet::initBob(ByteView sharedSecret, const KeyPairBytes& ownSignedPreKey) {
    DoubleRatchet r;
    // With dhr still empty, the first message counts as a new peer key, and dhRatchet() then
    // agrees with this same pair to reach the chain that initAlice() made.
    r.state_.dhs = ownSignedPreKey;
    r.state_.rk.assign(sharedSecret.begin(), sharedSecret.end());
    return r;
}

RatchetMessage DoubleRatchet::encrypt(ByteView plaintext) {
    if (!state_.cks) throw SignalException("No sending chain established yet");
    // Refusing here keeps ns from wrapping to 0 and repeating message numbers; the last number
    // sent is 4294967294.
    if (state_.ns == std::numeric_limits<std::uint32_t>::max()) throw SignalException("Sending chain exhausted");
    auto [messageKey, nextChain] = kdfCk(*state_.cks);

    RatchetMessage message;
    message.dh = state_.dhs.publicKey;
    message.pn = state_.pn;
    message.n = state_.ns;
    Bytes nonce = randomBytes(kGcmNonceSize);
    const Bytes sealed = aesGcmEncrypt(messageKey, plaintext, nonce, message.header());
    wipe(messageKey);
    message.payload = std::move(nonce);
    message.payload.insert(message.payload.end(), sealed.begin(), sealed.end());

    // Only now that nothing can fail any more does the state move on.
    replaceSecret(state_.cks, std::move(nextChain));
    state_.ns += 1;
    return message;
}

Bytes DoubleRatchet::decryptWith(ByteView messageKey, const RatchetMessage& message) {
    // Keeps first() and subspan() within the payload. Exactly 28 bytes pass: nonce and tag around
    // an empty plaintext.
    if (message.payload.size() < kMinPayload) throw SignalException("Ratchet payload too short");
    const ByteView payload(message.payload);
    return aesGcmDecrypt(messageKey, payload.subspan(kGcmNonceSize), payload.first(kGcmNonceSize), message.header());
}

void DoubleRatchet::skipMessageKeys(State& s, std::uint32_t until, NewSkipped& out) {
    if (!s.ckr || !s.dhr) return;
    // Bounds the derivations one call can run. The subtraction is 64-bit so that until below nr
    // gives a negative number, not a huge one: nr 5 and until 3 give -2, and the loop does
    // nothing. With nr 2 and until 5, keys 2, 3 and 4 are stored and the chain stands at 5.
    if (std::int64_t(until) - std::int64_t(s.nr) > std::int64_t(kMaxSkip)) throw SignalException("Too many skipped messages");
    while (s.nr < until) {
        auto [messageKey, nextChain] = kdfCk(*s.ckr);
        out.emplace_back(SkippedMessageKeys::skipId(*s.dhr, s.nr), std::move(messageKey));
        replaceSecret(s.ckr, std::move(nextChain));
        s.nr += 1;
    }
}

void DoubleRatchet::dhRatchet(State& s, const Bytes& peerKey) {
    // The old sending count becomes pn, which tells the peer how many messages the chain ending
    // here carried.
    s.pn = s.ns;
    s.ns = 0;
    s.nr = 0;
    s.dhr = peerKey;
    // The receiving chain comes from the old own key, the one the peer used; only then is a new
    // own pair made for the sending chain. Swapping these steps would give keys the peer cannot
    // match. x25519Key() is needed because a pair restored by fromJson() has bytes but no loaded
    // key.
    auto [rk1, ckr] = kdfRk(s.rk, x25519SharedSecret(x25519Key(s.dhs), *s.dhr));
    replaceSecret(s.ckr, std::move(ckr));
    s.dhs = x25519GenerateKeyPair();
    auto [rk2, cks] = kdfRk(rk1, x25519SharedSecret(s.dhs.loaded, *s.dhr));
    wipe(rk1);
    wipe(s.rk);
    s.rk = std::move(rk2);
    replaceSecret(s.cks, std::move(cks));
}

Bytes DoubleRatchet::decrypt(const RatchetMessage& message) {
    if (message.dh.size() != kKeySize) throw SignalException("Malformed ratchet message");
    const std::string id = SkippedMessageKeys::skipId(message.dh, message.n);
    if (const Bytes* stored = skipped_.find(id)) {
        Bytes plaintext = decryptWith(*stored, message);
        // Erased only after the message opened, so a damaged copy does not use up the key of the
        // intact one.
        skipped_.erase(id);
        return plaintext;
    }

    // Work on a copy of the chain state; it replaces the real one only after the message opened.
    State next = state_;
    NewSkipped newSkipped;
    try {
        if (!next.dhr || !bytesEqual(*next.dhr, message.dh)) {
            // pn closes the old receiving chain: its remaining keys are collected before
            // dhRatchet() replaces ckr and sets nr to 0.
            skipMessageKeys(next, message.pn, newSkipped);
            dhRatchet(next, message.dh);
        }
        // A number below nr whose key is not stored passes here without effect, gets the chain's
        // current key and fails at the tag.
        skipMessageKeys(next, message.n, newSkipped);
        if (!next.ckr) throw SignalException("No receiving chain established yet");
        auto [messageKey, nextChain] = kdfCk(*next.ckr);
        replaceSecret(next.ckr, std::move(nextChain));
        next.nr += 1;
        Bytes plaintext = decryptWith(messageKey, message);
        wipe(messageKey);

        // After the swap, next holds the old state, whose destructor wipes its root and chain
        // keys.
        std::swap(state_, next);
        skipped_.append(std::move(newSkipped));
        return plaintext;
    } catch (...) {
        for (auto& entry : newSkipped) wipe(entry.second);
        throw;
    }
}

Json DoubleRatchet::toJson() const {
    Json j = Json::object();
    j["dhsPriv"] = base64Encode(state_.dhs.privateKey);
    j["dhsPub"] = base64Encode(state_.dhs.publicKey);
    j["dhr"] = keyOrNull(state_.dhr);
    j["rk"] = base64Encode(state_.rk);
    j["cks"] = keyOrNull(state_.cks);
    j["ckr"] = keyOrNull(state_.ckr);
    j["ns"] = state_.ns;
    j["nr"] = state_.nr;
    j["pn"] = state_.pn;
    j["skipped"] = skipped_.toJson();
    return j;
}

DoubleRatchet DoubleRatchet::fromJson(const Json& json) {
    if (!json.is_object()) throw SignalException("Malformed ratchet state");
    DoubleRatchet r;
    r.state_.dhs = KeyPairBytes(requiredKey(json, "dhsPriv"), requiredKey(json, "dhsPub"));
    r.state_.dhr = optionalKey(json, "dhr");
    r.state_.rk = requiredKey(json, "rk");
    r.state_.cks = optionalKey(json, "cks");
    r.state_.ckr = optionalKey(json, "ckr");
    // A receiving chain always belongs to a known peer ratchet key.
    if (r.state_.ckr && !r.state_.dhr) malformed("ckr");
    r.state_.ns = counter(json, "ns");
    r.state_.nr = counter(json, "nr");
    r.state_.pn = counter(json, "pn");
    auto it = json.find("skipped");
    if (it != json.end() && !it->is_null()) r.skipped_ = SkippedMessageKeys::fromJson(*it);
    return r;
}

}  // namespace brenvoly::signal_protocol
