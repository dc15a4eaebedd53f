/*
 * Hands out random bytes through one process-wide source that can be swapped at run time.
 * randomBytes() asks whichever source is installed, which is OpenSSL's generator until
 * setRandomSource() replaces it, and ScopedRandomSource undoes such a swap at the end of a scope.
 */
#include "signal_protocol/crypto/random_source.h"

#include "signal_protocol/crypto/crypto_error.h"

#include <openssl/rand.h>

#include <climits>

namespace brenvoly::signal_protocol {

void SystemRandomSource::fill(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        // RAND_bytes takes an int length, so a larger request is split: INT_MAX + 10 bytes take
        // two rounds, INT_MAX and then 10.
        const int chunk = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
        if (RAND_bytes(out, chunk) != 1) throw CryptoError("RAND_bytes failed");
        out += chunk;
        size -= static_cast<std::size_t>(chunk);
    }
}

namespace {
std::shared_ptr<RandomSource>& installed() {
    static std::shared_ptr<RandomSource> source = std::make_shared<SystemRandomSource>();
    return source;
}
}  // namespace

// The reference is good only while its source stays owned, so do not keep it across
// setRandomSource().
RandomSource& randomSource() { return *installed(); }

std::shared_ptr<RandomSource> setRandomSource(std::shared_ptr<RandomSource> source) {
    auto previous = installed();
    installed() = source ? std::move(source) : std::make_shared<SystemRandomSource>();
    return previous;
}

Bytes randomBytes(std::size_t size) {
    Bytes out(size);
    if (size > 0) randomSource().fill(out.data(), size);
    return out;
}

ScopedRandomSource::ScopedRandomSource(std::shared_ptr<RandomSource> source)
    : previous_(setRandomSource(std::move(source))) {}

ScopedRandomSource::~ScopedRandomSource() { setRandomSource(std::move(previous_)); }

}  // namespace brenvoly::signal_protocol
