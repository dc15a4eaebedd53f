#pragma once
// The Double Ratchet over X25519, HKDF-SHA-256 and AES-256-GCM. A failed decrypt leaves the
// ratchet exactly as it was: everything computed on the way is thrown away.
#include "signal_protocol/crypto/json.h"
#include "signal_protocol/crypto/primitives.h"
#include "signal_protocol/double_ratchet/ratchet_message.h"
#include "signal_protocol/double_ratchet/skipped_message_keys.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace brenvoly::signal_protocol {

class DoubleRatchet {
public:
    // Most message keys one message may skip within one receiving chain.
    static constexpr std::uint32_t kMaxSkip = 1000;

    // The initiator's ratchet: can send at once, receives after the responder's first reply.
    static DoubleRatchet initAlice(ByteView sharedSecret, ByteView peerSignedPreKey);
    // The responder's ratchet: can send once it has received.
    static DoubleRatchet initBob(ByteView sharedSecret, const KeyPairBytes& ownSignedPreKey);

    // Throws SignalException "No sending chain established yet" without a sending chain.
    RatchetMessage encrypt(ByteView plaintext);
    // Throws SignalException (short payload, too many skipped messages, no receiving chain),
    // AuthenticationError or CryptoError; the state is unchanged after any failure.
    Bytes decrypt(const RatchetMessage& message);

    // {"dhsPriv", "dhsPub", "dhr", "rk", "cks", "ckr", "ns", "nr", "pn", "skipped"}
    Json toJson() const;
    // Throws SignalException for a malformed state.
    static DoubleRatchet fromJson(const Json& json);

    const KeyPairBytes& dhs() const { return state_.dhs; }
    const std::optional<Bytes>& dhr() const { return state_.dhr; }
    const Bytes& rk() const { return state_.rk; }
    bool hasSendingChain() const { return state_.cks.has_value(); }
    bool hasReceivingChain() const { return state_.ckr.has_value(); }
    std::uint32_t ns() const { return state_.ns; }
    std::uint32_t nr() const { return state_.nr; }
    std::uint32_t pn() const { return state_.pn; }
    const SkippedMessageKeys& skipped() const { return skipped_; }

private:
    struct State {
        KeyPairBytes dhs;
        std::optional<Bytes> dhr;
        Bytes rk;
        std::optional<Bytes> cks;
        std::optional<Bytes> ckr;
        std::uint32_t ns = 0;
        std::uint32_t nr = 0;
        std::uint32_t pn = 0;
        State() = default;
        State(const State&) = default;
        State(State&&) noexcept = default;
        State& operator=(const State&) = default;
        State& operator=(State&&) noexcept = default;
        ~State();
    };
    using NewSkipped = std::vector<std::pair<std::string, Bytes>>;

    static void skipMessageKeys(State& s, std::uint32_t until, NewSkipped& out);
    static void dhRatchet(State& s, const Bytes& peerKey);
    static Bytes decryptWith(ByteView messageKey, const RatchetMessage& message);

    State state_;
    SkippedMessageKeys skipped_;
};

}  // namespace brenvoly::signal_protocol
