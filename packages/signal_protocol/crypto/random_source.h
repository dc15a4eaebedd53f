#pragma once
// The cryptographically secure random source behind key generation and nonces. Production
// code uses the system source (OpenSSL's RAND_bytes); tests and benchmarks may install their
// own deterministic source to get reproducible transcripts.
#include "signal_protocol/crypto/bytes.h"

#include <cstddef>
#include <memory>

namespace brenvoly::signal_protocol {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills `out` with `size` random bytes; throws CryptoError when no randomness is available.
    virtual void fill(std::uint8_t* out, std::size_t size) = 0;
};

class SystemRandomSource : public RandomSource {
public:
    void fill(std::uint8_t* out, std::size_t size) override;
};

// The source in use (the system source unless one was installed).
RandomSource& randomSource();
// Installs `source` (nullptr: back to the system source) and answers the previous one.
std::shared_ptr<RandomSource> setRandomSource(std::shared_ptr<RandomSource> source);
// `size` fresh bytes from the source in use.
Bytes randomBytes(std::size_t size);

// Installs a source for the lifetime of the guard, then puts the previous one back.
class ScopedRandomSource {
public:
    explicit ScopedRandomSource(std::shared_ptr<RandomSource> source);
    ~ScopedRandomSource();
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

private:
    std::shared_ptr<RandomSource> previous_;
};

}  // namespace brenvoly::signal_protocol
