#pragma once
// Raw byte arrays as the protocol layer passes them around.
#include <cstdint>
#include <span>
#include <vector>

namespace brenvoly::signal_protocol {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Overwrites the bytes (OPENSSL_cleanse) and empties the vector.
void wipe(Bytes& bytes) noexcept;

// Constant-time comparison of two byte strings (lengths are not secret).
bool bytesEqual(ByteView a, ByteView b) noexcept;

}  // namespace brenvoly::signal_protocol
