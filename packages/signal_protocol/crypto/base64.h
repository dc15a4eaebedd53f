#pragma once
// Standard base64 (RFC 4648 alphabet, "=" fill) for the package's JSON forms. Decoding is
// strict: no whitespace, no line breaks, no missing or extra fill, no stray bits.
#include "signal_protocol/crypto/bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace brenvoly::signal_protocol {

std::string base64Encode(ByteView bytes);
// None when `text` is not canonical standard base64.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace brenvoly::signal_protocol
