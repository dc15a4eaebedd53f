#pragma once
// The primitives the protocol rests on, with fixed parameters, over OpenSSL 3 EVP:
// X25519, Ed25519, AES-256-GCM (96-bit nonce, 128-bit tag appended) and HKDF-SHA-256.
// Every function yields new bytes and leaves its inputs alone.
#include "signal_protocol/crypto/bytes.h"
#include "signal_protocol/crypto/crypto_error.h"
#include "signal_protocol/crypto/private_key.h"

#include <cstddef>

namespace brenvoly::signal_protocol {

// One key pair as raw bytes, for X25519 (private scalar as generated) and Ed25519 (32-byte
// private seed) alike. The private half is wiped when the record goes away. `loaded` is the
// same private key as the library holds it, when the pair was generated here or loaded for
// reuse (own keys while the user is logged in); empty otherwise. Only the bytes are ever
// stored or sent.
struct KeyPairBytes {
    Bytes privateKey;  // 32 bytes
    Bytes publicKey;   // 32 bytes
    PrivateKey loaded;

    KeyPairBytes() = default;
    KeyPairBytes(Bytes privateKey, Bytes publicKey, PrivateKey loaded = {});
    KeyPairBytes(const KeyPairBytes&) = default;
    KeyPairBytes(KeyPairBytes&&) noexcept = default;
    KeyPairBytes& operator=(const KeyPairBytes& other);
    KeyPairBytes& operator=(KeyPairBytes&& other) noexcept;
    ~KeyPairBytes();
};

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

// A new X25519 pair from 32 bytes of the installed random source (with its key loaded).
KeyPairBytes x25519GenerateKeyPair();
// The raw 32-byte X25519 output. Throws std::invalid_argument for keys that are not 32 bytes
// and CryptoError when the library refuses (e.g. an all-zero result from a low-order point).
Bytes x25519SharedSecret(ByteView privateKey, ByteView peerPublicKey);
// The same with a loaded own key (no rebuilding of the key per call).
Bytes x25519SharedSecret(const PrivateKey& own, ByteView peerPublicKey);

// A new Ed25519 pair from a 32-byte seed of the installed random source (with its key loaded).
KeyPairBytes ed25519GenerateKeyPair();
// The 64-byte signature of `message` as it is (pure Ed25519, no pre-hash).
Bytes ed25519Sign(ByteView message, ByteView privateSeed);
// The same with a loaded signing key.
Bytes ed25519Sign(ByteView message, const PrivateKey& key);

// The pair's loaded key, or its private bytes loaded now (for this use only).
PrivateKey x25519Key(const KeyPairBytes& pair);
PrivateKey ed25519Key(const KeyPairBytes& pair);
// The pair with its private key loaded, kept loaded by every copy of the result.
KeyPairBytes withLoadedX25519(KeyPairBytes pair);
KeyPairBytes withLoadedEd25519(KeyPairBytes pair);
// True when `signature` is a valid signature of `message` under `publicKey`; false for any
// malformed input (wrong lengths included).
bool ed25519Verify(ByteView message, ByteView signature, ByteView publicKey);

// Ciphertext followed by the 16-byte tag.
Bytes aesGcmEncrypt(ByteView key, ByteView plaintext, ByteView nonce, ByteView aad = {});
// Throws std::invalid_argument "cipherText too short for GCM tag" below 16 bytes and
// AuthenticationError when the tag does not verify.
Bytes aesGcmDecrypt(ByteView key, ByteView cipherTextWithTag, ByteView nonce, ByteView aad = {});

// HKDF of RFC 5869 with HMAC-SHA-256: `salt` keys the extract step, `info` is the expand context.
Bytes hkdfSha256(ByteView inputKeyMaterial, ByteView info, std::size_t length, ByteView salt);

}  // namespace brenvoly::signal_protocol
