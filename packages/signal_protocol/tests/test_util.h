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

#include "signal_protocol/crypto/pre_key.h"
#include "signal_protocol/x3dh/x3dh_protocol.h"

#include <functional>
#include <vector>

namespace brenvoly::signal_protocol::testing {

// One user's key material as the encryption service would hold it.
struct Party {
    IdentityKeyPair identity;
    SignedPreKey signedPreKey;
    std::vector<PreKey> oneTimePreKeys;

    static Party create(int oneTimeKeys = 3);
    PreKeyBundle bundle(std::optional<std::size_t> oneTimeIndex) const;
    std::optional<KeyPairBytes> oneTimePair(std::optional<std::uint32_t> id) const;
};

// Runs `call`, expects it to throw E, and answers what() ("" when nothing or something else was thrown).
template <typename E>
std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    } catch (...) {
        return "<other exception>";
    }
    return "<no exception>";
}

}  // namespace brenvoly::signal_protocol::testing
