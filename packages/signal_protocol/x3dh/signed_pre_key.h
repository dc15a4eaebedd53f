#pragma once
// The medium-term pre-key: an X25519 pair and the Ed25519 signature of its 32 raw public bytes.
#include "signal_protocol/crypto/primitives.h"

namespace brenvoly::signal_protocol {

struct SignedPreKey {
    KeyPairBytes keyPair;
    Bytes signature;  // 64 bytes
};

}  // namespace brenvoly::signal_protocol
