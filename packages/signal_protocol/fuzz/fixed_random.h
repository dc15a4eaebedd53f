#pragma once
// A deterministic random source for the fuzz targets and their seed writers: SHA-256 of a
// counter, so the same keys come out of every run and seeds made once keep opening.
#include "signal_protocol/crypto/random_source.h"

#include <openssl/evp.h>

#include <cstdint>

namespace brenvoly::signal_protocol::fuzzing {

class FixedRandom : public RandomSource {
public:
    void fill(std::uint8_t* out, std::size_t size) override {
        while (size > 0) {
            std::uint8_t block[32];
            unsigned int len = 0;
            EVP_Digest(&counter_, sizeof counter_, block, &len, EVP_sha256(), nullptr);
            ++counter_;
            const std::size_t n = size < len ? size : len;
            for (std::size_t i = 0; i < n; ++i) out[i] = block[i];
            out += n;
            size -= n;
        }
    }

private:
    std::uint64_t counter_ = 0;
};

}  // namespace brenvoly::signal_protocol::fuzzing
