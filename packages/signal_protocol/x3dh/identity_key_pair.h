#pragma once
// A user's long-term identity as the protocol uses it.
#include "signal_protocol/crypto/primitives.h"

namespace brenvoly::signal_protocol {

struct IdentityKeyPair {
    KeyPairBytes dh;       // X25519, used in the X3DH agreements
    KeyPairBytes signing;  // Ed25519, signs the signed pre-key
};

}  // namespace brenvoly::signal_protocol
