#pragma once
// What an initiator knows about a responder: its published identity and pre-keys.
#include "signal_protocol/crypto/bytes.h"

#include <cstdint>
#include <optional>

namespace brenvoly::signal_protocol {

struct PreKeyBundle {
    Bytes identityKey;         // X25519 identity public key
    Bytes identitySigningKey;  // Ed25519 identity public key (32 bytes when well formed)
    Bytes signedPreKey;        // X25519 signed pre-key, public (32 bytes when well formed)
    Bytes signature;           // Ed25519 signature of signedPreKey (64 bytes when well formed)
    std::optional<std::int64_t> oneTimePreKeyId;
    std::optional<Bytes> oneTimePreKey;  // X25519 public
};

}  // namespace brenvoly::signal_protocol
