#pragma once
// One encrypted ratchet message. Serialised form (no length fields):
//   dh (32) | pn (4, big-endian) | n (4, big-endian) | nonce (12) | ciphertext + tag (16)
// The first 40 bytes are the associated data of the AES-GCM seal.
#include "signal_protocol/crypto/bytes.h"

#include <cstddef>
#include <cstdint>

namespace brenvoly::signal_protocol {

struct RatchetMessage {
    static constexpr std::size_t kHeaderSize = 40;

    Bytes dh;  // sender's ratchet public key, 32 bytes
    std::uint32_t pn = 0;
    std::uint32_t n = 0;
    Bytes payload;  // nonce followed by ciphertext and tag

    // The 40 header bytes (dh ‖ pn ‖ n), used as associated data.
    Bytes header() const;
    Bytes serialize() const;
    // Throws SignalException "RatchetMessage too short" below 40 bytes.
    static RatchetMessage deserialize(ByteView bytes);
};

}  // namespace brenvoly::signal_protocol
