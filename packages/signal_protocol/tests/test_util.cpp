/*
 * Implements the shared helpers of these tests: text and hex conversion, loading of test vectors,
 * a reproducible random source and the key material of a user. Party::create makes the keys,
 * bundle publishes their public halves to an initiator, and oneTimePair finds the private half
 * again from the id that comes back in a header.
 */
#include "test_util.h"

#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef BRENVOLY_TESTVECTORS_DIR
#define BRENVOLY_TESTVECTORS_DIR ""
#endif

namespace brenvoly::signal_protocol::testing {

Bytes hex(const std::string& text) {
    // Digits are read in pairs, so "0aff" gives the bytes 10 and 255. An odd length would leave
    // half a byte over.
    if (text.size() % 2 != 0) throw std::invalid_argument("odd hex length");
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(ByteView bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::optional<Json> loadWycheproof(const std::string& name) {
    std::ifstream in(std::string(BRENVOLY_TESTVECTORS_DIR) + "/wycheproof/" + name);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return Json::parse(ss.str());
}

// Each block is the digest of the seed and the counter, both laid out lowest byte first. Unused
// digest bytes are dropped: a call for 40 bytes uses two blocks, and the next call starts with a
// third. The output therefore depends on how requests are split, not just on their total size.
void DeterministicRandom::fill(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        std::uint8_t input[16];
        for (int i = 0; i < 8; ++i) {
            input[i] = static_cast<std::uint8_t>(seed_ >> (8 * i));
            input[8 + i] = static_cast<std::uint8_t>(counter_ >> (8 * i));
        }
        ++counter_;
        std::uint8_t block[32];
        unsigned int len = 0;
        EVP_Digest(input, sizeof input, block, &len, EVP_sha256(), nullptr);
        const std::size_t n = size < len ? size : len;
        for (std::size_t i = 0; i < n; ++i) out[i] = block[i];
        out += n;
        size -= n;
    }
}

}  // namespace brenvoly::signal_protocol::testing

namespace brenvoly::signal_protocol::testing {

Party Party::create(int oneTimeKeys) {
    Party p;
    p.identity = generateIdentityKeyPair();
    // Needs the identity first, since its signing key signs this one.
    p.signedPreKey = generateSignedPreKey(p.identity);
    for (int i = 0; i < oneTimeKeys; ++i) {
        KeyPairBytes pair = x25519GenerateKeyPair();
        p.oneTimePreKeys.emplace_back(40 + i, pair.publicKey, pair.privateKey);
    }
    return p;
}

PreKeyBundle Party::bundle(std::optional<std::size_t> oneTimeIndex) const {
    PreKeyBundle b;
    b.identityKey = identity.dh.publicKey;
    b.identitySigningKey = identity.signing.publicKey;
    b.signedPreKey = signedPreKey.keyPair.publicKey;
    b.signature = signedPreKey.signature;
    if (oneTimeIndex) {
        // An index beyond the keys made by create throws std::out_of_range. Without an index both
        // one-time fields stay unset.
        b.oneTimePreKeyId = oneTimePreKeys.at(*oneTimeIndex).id;
        b.oneTimePreKey = oneTimePreKeys.at(*oneTimeIndex).publicKey;
    }
    return b;
}

// An unknown id gives nullopt just as a missing one does; the session code is what tells them
// apart.
std::optional<KeyPairBytes> Party::oneTimePair(std::optional<std::uint32_t> id) const {
    if (!id) return std::nullopt;
    for (const auto& k : oneTimePreKeys)
        if (k.id == static_cast<std::int64_t>(*id)) return k.keyPair();
    return std::nullopt;
}

}  // namespace brenvoly::signal_protocol::testing
