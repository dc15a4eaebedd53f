#pragma once
// One one-time pre-key (X25519) with its id.
#include "signal_protocol/crypto/json.h"
#include "signal_protocol/crypto/primitives.h"

#include <cstdint>

namespace brenvoly::signal_protocol {

struct PreKey {
    std::int64_t id = 0;
    Bytes publicKey;   // 32 bytes
    Bytes privateKey;  // 32 bytes

    PreKey() = default;
    PreKey(std::int64_t id, Bytes publicKey, Bytes privateKey);
    PreKey(const PreKey&) = default;
    PreKey(PreKey&&) noexcept = default;
    PreKey& operator=(const PreKey&) = default;
    PreKey& operator=(PreKey&&) noexcept = default;
    ~PreKey();

    KeyPairBytes keyPair() const { return KeyPairBytes(privateKey, publicKey); }
    // {"id": integer, "publicKey": base64, "privateKey": base64}
    Json toJson() const;
};

}  // namespace brenvoly::signal_protocol
