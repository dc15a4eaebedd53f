#pragma once
// The pre-key header an initiator attaches to its messages until the responder has answered.
#include "signal_protocol/crypto/bytes.h"

#include <cstdint>
#include <optional>

namespace brenvoly::signal_protocol {

struct InitialMessageKeys {
    Bytes idh;  // initiator's X25519 identity public key
    Bytes eph;  // initiator's ephemeral X25519 public key
    std::optional<std::int64_t> otk;  // id of the responder's one-time pre-key that was used
};

}  // namespace brenvoly::signal_protocol
