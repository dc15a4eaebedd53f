#pragma once
// The end-to-end session with one peer: X3DH joined to a Double Ratchet, and the envelope
// that travels (base64) in an "encrypted_message" frame.
//
// Envelope, type 0: 0x00 | ratchet message
// Envelope, type 1: 0x01 | idh (32) | eph (32) | flag (1) | [otk, u32 big-endian, when flag is 0x01] | ratchet message
#include "signal_protocol/crypto/json.h"
#include "signal_protocol/double_ratchet/double_ratchet.h"
#include "signal_protocol/x3dh/x3dh_protocol.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace brenvoly::signal_protocol {

class SignalSession {
public:
    // Initiator side; fails with InvalidPreKeyBundleException for a bundle that does not verify.
    static SignalSession initiate(const IdentityKeyPair& identity, const PreKeyBundle& bundle);
    // Responder side: the new session and the plaintext of the first message.
    static std::pair<SignalSession, Bytes> receiveInitial(ByteView envelope, const IdentityKeyPair& identity,
                                                          const std::optional<KeyPairBytes>& oneTimePreKey,
                                                          const KeyPairBytes& signedPreKey);

    Bytes encrypt(ByteView plaintext);
    // A failure leaves the session (ratchet, pending header, established flag) unchanged.
    Bytes decrypt(ByteView envelope);

    static bool isPreKeyMessage(ByteView envelope);
    // The one-time pre-key id a pre-key envelope names; none for anything else, short input included.
    static std::optional<std::uint32_t> preKeyOneTimeId(ByteView envelope);

    // {"ratchet", "established", "pending"}
    Json toJson() const;
    // Throws SignalException for a malformed session.
    static SignalSession fromJson(const Json& json);

    const DoubleRatchet& ratchet() const { return ratchet_; }
    const std::optional<InitialMessageKeys>& pending() const { return pending_; }
    bool established() const { return established_; }

private:
    SignalSession(DoubleRatchet ratchet, std::optional<InitialMessageKeys> pending, bool established);

    DoubleRatchet ratchet_;
    std::optional<InitialMessageKeys> pending_;
    bool established_ = false;
};

}  // namespace brenvoly::signal_protocol
