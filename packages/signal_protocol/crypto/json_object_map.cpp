/*
 * Hashes JSON object keys with SipHash under a secret drawn once per process. jsonKeyHash supplies
 * the secret and the round counts; sipHash feeds the text in as 8-byte words, then a closing word
 * with the leftover bytes and the length.
 */
#include "signal_protocol/crypto/json_object_map.h"

#include <openssl/rand.h>

#include <array>
#include <bit>
#include <cstring>
#include <random>

namespace brenvoly::signal_protocol {

namespace {

// The random device is asked only when RAND_bytes fails. Its exceptions must be caught here,
// because one leaving a noexcept function would end the process.
std::array<std::uint64_t, 2> drawSecret() noexcept {
    std::array<std::uint64_t, 2> secret{};
    if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()), sizeof secret) != 1) {
        try {
            std::random_device device;
            for (auto& word : secret) {
                word = (std::uint64_t{device()} << 32) ^ device();
            }
        } catch (...) {
            // No source at all: the index still works, only without the secret's protection.
        }
    }
    return secret;
}

// `bits` must be 1 to 63: at 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    // The word enters v3 before the rounds and v0 after them; changing this order changes every
    // hash.
    void absorb(std::uint64_t word, int rounds) {
        v3 ^= word;
        for (int i = 0; i < rounds; ++i) round();
        v0 ^= word;
    }
};

std::uint64_t littleEndianWord(const unsigned char* p, std::size_t n) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // memcpy allows an unaligned `p`, and with `n` below 8 the upper bytes stay zero.
        std::memcpy(&word, p, n);
        return word;
    }
    for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
    return word;
}

}  // namespace

std::uint64_t sipHash(const std::array<std::uint64_t, 2>& key, std::string_view data, int compressionRounds,
                      int finalRounds) noexcept {
    SipState s{0x736f6d6570736575ULL ^ key[0], 0x646f72616e646f6dULL ^ key[1], 0x6c7967656e657261ULL ^ key[0],
               0x7465646279746573ULL ^ key[1]};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.absorb(littleEndianWord(p + i, 8), compressionRounds);
    // An empty text may have no bytes at all to point at: its tail is read only when there is one.
    const std::uint64_t tail = whole < data.size() ? littleEndianWord(p + whole, data.size() - whole) : 0;
    // Always absorbed, even without leftover bytes. For 11 bytes, one whole word goes in first,
    // then this word holds the last 3 bytes with 11 in its top byte.
    s.absorb(tail | (std::uint64_t{data.size() & 0xff} << 56), compressionRounds);
    s.v2 ^= 0xff;
    for (int i = 0; i < finalRounds; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t jsonKeyHash(std::string_view key) noexcept {
    // Drawn on first use and then kept, so equal keys hash alike within a process; the hashes are
    // not meant to be stored across runs.
    static const std::array<std::uint64_t, 2> secret = drawSecret();
    return sipHash(secret, key, 1, 3);
}

}  // namespace brenvoly::signal_protocol
