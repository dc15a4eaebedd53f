#pragma once
#include "signal_protocol/crypto/bytes.h"
#include "signal_protocol/crypto/json.h"
#include "signal_protocol/crypto/random_source.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brenvoly::signal_protocol::testing {

Bytes hex(const std::string& text);
std::string toHex(ByteView bytes);
Bytes bytesOf(const std::string& text);
std::string textOf(const Bytes& bytes);

// Reads <BRENVOLY_TESTVECTORS_DIR>/wycheproof/<name>; none when the file is absent.
std::optional<Json> loadWycheproof(const std::string& name);

// A deterministic source: SHA-256 in counter mode over a seed, for reproducible transcripts.
class DeterministicRandom : public RandomSource {
public:
    explicit DeterministicRandom(std::uint64_t seed) : seed_(seed) {}
    void fill(std::uint8_t* out, std::size_t size) override;

private:
    std::uint64_t seed_;
    std::uint64_t counter_ = 0;
};

}  // namespace brenvoly::signal_protocol::testing
