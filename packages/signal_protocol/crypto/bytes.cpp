/*
 * Overwrites bytes before clearing, since clear alone would leave them in memory, and compares
 * contents only when the lengths match.
 */
#include "signal_protocol/crypto/bytes.h"

#include <openssl/crypto.h>

namespace brenvoly::signal_protocol {

void wipe(Bytes& bytes) noexcept {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

bool bytesEqual(ByteView a, ByteView b) noexcept {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace brenvoly::signal_protocol
