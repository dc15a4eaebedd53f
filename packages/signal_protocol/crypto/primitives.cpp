/*
 * Implements X25519 agreement, Ed25519 signatures, AES-256-GCM and HKDF-SHA256 over OpenSSL's EVP
 * interface. The overloads taking raw private bytes check sizes, load a PrivateKey and pass it to
 * the overload taking a loaded one, so a caller that keeps a loaded key skips that step. OpenSSL
 * contexts sit in unique_ptrs and are freed when an exception leaves a function. Failing library
 * calls go through fail(), while wrong sizes throw invalid_argument, except in ed25519Verify,
 * which answers false.
 */
#include "signal_protocol/crypto/primitives.h"

#include "signal_protocol/crypto/random_source.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <string>

namespace brenvoly::signal_protocol {

KeyPairBytes::KeyPairBytes(Bytes priv, Bytes pub, PrivateKey key)
    : privateKey(std::move(priv)), publicKey(std::move(pub)), loaded(std::move(key)) {}

// The old secret is wiped before it is replaced, since assignment may release its buffer or
// overwrite only part of it. Without the self-check, the wipe would destroy the very key about to
// be copied.
KeyPairBytes& KeyPairBytes::operator=(const KeyPairBytes& other) {
    if (this != &other) {
        wipe(privateKey);
        privateKey = other.privateKey;
        publicKey = other.publicKey;
        loaded = other.loaded;
    }
    return *this;
}

KeyPairBytes& KeyPairBytes::operator=(KeyPairBytes&& other) noexcept {
    if (this != &other) {
        wipe(privateKey);
        privateKey = std::move(other.privateKey);
        publicKey = std::move(other.publicKey);
        loaded = std::move(other.loaded);
    }
    return *this;
}

KeyPairBytes::~KeyPairBytes() { wipe(privateKey); }

namespace {

// OpenSSL's error queue belongs to the thread and outlives the call, so it is emptied first; a
// stale entry could otherwise be taken for the error of a later operation.
[[noreturn]] void fail(const char* what) {
    ERR_clear_error();
    throw CryptoError(std::string("OpenSSL: ") + what + " failed");
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, KdfCtxFree>;

void requireSize(ByteView bytes, std::size_t size, const char* what) {
    if (bytes.size() != size) throw std::invalid_argument(std::string(what) + " must be " + std::to_string(size) + " bytes");
}

// The algorithm objects are fetched once and shared by all callers.
const EVP_CIPHER* aes256Gcm() {
    // Initialising a static local is thread-safe and happens once. A null result is kept as well,
    // so after a failed fetch every later call throws too.
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!cipher) fail("fetching AES-256-GCM");
    return cipher;
}

EVP_KDF* hkdf() {
    static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf) fail("fetching HKDF");
    return kdf;
}

// Gives null instead of throwing when OpenSSL rejects the key, which lets ed25519Verify turn that
// into a plain false.
Pkey rawPublicKey(int type, ByteView pub) {
    return Pkey(EVP_PKEY_new_raw_public_key(type, nullptr, pub.data(), pub.size()));
}

Bytes rawPublicOf(const EVP_PKEY* key) {
    Bytes pub(kKeySize);
    // Goes in as the room in the buffer and comes back as the bytes written, hence the second
    // check.
    std::size_t len = pub.size();
    if (EVP_PKEY_get_raw_public_key(key, pub.data(), &len) != 1 || len != kKeySize) fail("reading a public key");
    return pub;
}

// Both key types accept any random string of this size as private key: X25519 clamps it during the
// multiplication, Ed25519 hashes it as a seed. The public half is derived from the loaded key,
// which then travels in the pair so that later calls need not load it again.
KeyPairBytes pairFromRandomPrivate(PrivateKey::Type type) {
    Bytes priv = randomBytes(kKeySize);
    PrivateKey key = PrivateKey::load(type, priv);
    Bytes pub = rawPublicOf(key.get());
    return KeyPairBytes(std::move(priv), std::move(pub), std::move(key));
}

// A key loaded for the other algorithm is refused just like an empty one, with the same message.
void requireType(const PrivateKey& key, PrivateKey::Type type, const char* what) {
    if (!key.isLoaded() || key.type() != type) throw std::invalid_argument(std::string(what) + " not loaded");
}

// EVP update calls take int lengths. INT_MAX itself passes; one byte more throws here instead of
// turning negative in the cast.
int asInt(std::size_t n) {
    if (n > static_cast<std::size_t>(INT_MAX)) throw std::invalid_argument("input too large");
    return static_cast<int>(n);
}

}  // namespace

KeyPairBytes x25519GenerateKeyPair() { return pairFromRandomPrivate(PrivateKey::Type::X25519); }

Bytes x25519SharedSecret(ByteView privateKey, ByteView peerPublicKey) {
    requireSize(privateKey, kKeySize, "X25519 private key");
    requireSize(peerPublicKey, kKeySize, "X25519 public key");
    return x25519SharedSecret(PrivateKey::load(PrivateKey::Type::X25519, privateKey), peerPublicKey);
}

Bytes x25519SharedSecret(const PrivateKey& own, ByteView peerPublicKey) {
    requireType(own, PrivateKey::Type::X25519, "X25519 private key");
    requireSize(peerPublicKey, kKeySize, "X25519 public key");
    return own.agree(peerPublicKey);
}

KeyPairBytes ed25519GenerateKeyPair() { return pairFromRandomPrivate(PrivateKey::Type::Ed25519); }

Bytes ed25519Sign(ByteView message, ByteView privateSeed) {
    requireSize(privateSeed, kKeySize, "Ed25519 private seed");
    return ed25519Sign(message, PrivateKey::load(PrivateKey::Type::Ed25519, privateSeed));
}

Bytes ed25519Sign(ByteView message, const PrivateKey& key) {
    requireType(key, PrivateKey::Type::Ed25519, "Ed25519 private key");
    return key.sign(message);
}

// Reuses the pair's loaded key only if its type fits; otherwise the raw bytes are loaded anew. A
// pair loaded for Ed25519 thus still works here, and the pair itself stays unchanged.
PrivateKey x25519Key(const KeyPairBytes& pair) {
    if (pair.loaded.isLoaded() && pair.loaded.type() == PrivateKey::Type::X25519) return pair.loaded;
    return PrivateKey::load(PrivateKey::Type::X25519, pair.privateKey);
}

PrivateKey ed25519Key(const KeyPairBytes& pair) {
    if (pair.loaded.isLoaded() && pair.loaded.type() == PrivateKey::Type::Ed25519) return pair.loaded;
    return PrivateKey::load(PrivateKey::Type::Ed25519, pair.privateKey);
}

// Takes the pair by value, so the caller's own copy is not altered.
KeyPairBytes withLoadedX25519(KeyPairBytes pair) {
    pair.loaded = x25519Key(pair);
    return pair;
}

KeyPairBytes withLoadedEd25519(KeyPairBytes pair) {
    pair.loaded = ed25519Key(pair);
    return pair;
}

bool ed25519Verify(ByteView message, ByteView signature, ByteView publicKey) {
    if (signature.size() != kSignatureSize || publicKey.size() != kKeySize) return false;
    Pkey key = rawPublicKey(EVP_PKEY_ED25519, publicKey);
    if (!key) {
        ERR_clear_error();
        return false;
    }
    MdCtx ctx(EVP_MD_CTX_new());
    // The digest stays null because Ed25519 does its own hashing; it also needs the one-shot
    // EVP_DigestVerify rather than update calls.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) fail("Ed25519 set-up");
    const int ok = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size());
    // Both 0 (mismatch) and negative results (errors) count as an invalid signature, and neither
    // leaves entries in the queue.
    if (ok != 1) ERR_clear_error();
    return ok == 1;
}

// Returns the ciphertext with the tag appended, so 5 bytes of plaintext give 5 + kGcmTagSize. The
// caller must never use a nonce twice under one key: GCM then loses both secrecy and authenticity.
Bytes aesGcmEncrypt(ByteView key, ByteView plaintext, ByteView nonce, ByteView aad) {
    requireSize(key, kKeySize, "AES-256 key");
    requireSize(nonce, kGcmNonceSize, "GCM nonce");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), aes256Gcm(), key.data(), nonce.data(), nullptr) != 1)
        fail("AES-GCM set-up");
    Bytes out(plaintext.size() + kGcmTagSize);
    int len = 0;
    // A null output pointer marks the input as associated data, which must be fed before any
    // plaintext.
    if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), asInt(aad.size())) != 1)
        fail("AES-GCM associated data");
    int written = 0;
    if (!plaintext.empty()) {
        if (EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), asInt(plaintext.size())) != 1)
            fail("AES-GCM encryption");
        written = len;
    }
    // GCM adds no padding, so this writes nothing and sets len to 0, but it completes the tag,
    // which can be read only afterwards. For empty plaintext the tag starts at out[0].
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &len) != 1) fail("AES-GCM finish");
    written += len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kGcmTagSize), out.data() + written) != 1)
        fail("AES-GCM tag");
    return out;
}

Bytes aesGcmDecrypt(ByteView key, ByteView cipherTextWithTag, ByteView nonce, ByteView aad) {
    if (cipherTextWithTag.size() < kGcmTagSize) throw std::invalid_argument("cipherText too short for GCM tag");
    requireSize(key, kKeySize, "AES-256 key");
    requireSize(nonce, kGcmNonceSize, "GCM nonce");
    // The size check above keeps this unsigned subtraction from wrapping. Input of exactly
    // kGcmTagSize bytes gives 0: no text, but tag and associated data are still verified.
    const std::size_t ctLen = cipherTextWithTag.size() - kGcmTagSize;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex2(ctx.get(), aes256Gcm(), key.data(), nonce.data(), nullptr) != 1)
        fail("AES-GCM set-up");
    int len = 0;
    if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), asInt(aad.size())) != 1)
        fail("AES-GCM associated data");
    Bytes out(ctLen);
    int written = 0;
    if (ctLen > 0) {
        if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, cipherTextWithTag.data(), asInt(ctLen)) != 1)
            fail("AES-GCM decryption");
        written = len;
    }
    // The library only reads the tag here; the cast is for the pre-const C signature.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kGcmTagSize),
                            const_cast<std::uint8_t*>(cipherTextWithTag.data() + ctLen)) != 1)
        fail("AES-GCM tag");
    // The tag is compared only here, so it had to be set before. Until this succeeds, out holds
    // unauthenticated plaintext, which is wiped rather than returned.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &len) != 1) {
        wipe(out);
        ERR_clear_error();
        throw AuthenticationError();
    }
    return out;
}

// With no mode given, OpenSSL runs both extract and expand. SHA-256 limits the output to 255 * 32
// = 8160 bytes; a longer request fails in the derive call and throws.
Bytes hkdfSha256(ByteView inputKeyMaterial, ByteView info, std::size_t length, ByteView salt) {
    KdfCtx ctx(EVP_KDF_CTX_new(hkdf()));
    if (!ctx) fail("HKDF set-up");
    // OSSL_PARAM wants non-const pointers; HKDF only reads these buffers.
    auto ptr = [](ByteView v) { return const_cast<std::uint8_t*>(v.data()); };
    // An empty view may carry a null pointer, so an empty key points at this byte with length 0
    // instead.
    static std::uint8_t empty = 0;
    static char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker; n skips the optional ones, so the
    // marker directly follows the last one used.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                                    inputKeyMaterial.empty() ? &empty : ptr(inputKeyMaterial),
                                                    inputKeyMaterial.size());
    // A salt left out counts as 32 zero bytes in HKDF-SHA256, so omitting an empty one changes
    // nothing.
    if (!salt.empty()) params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, ptr(salt), salt.size());
    if (!info.empty()) params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, ptr(info), info.size());
    params[n] = OSSL_PARAM_construct_end();
    Bytes out(length);
    if (length == 0) return out;
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        wipe(out);
        fail("HKDF-SHA256");
    }
    return out;
}

}  // namespace brenvoly::signal_protocol
