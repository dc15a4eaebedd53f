/*
 * Holds one raw private key as an OpenSSL key object and runs X25519 agreement or Ed25519 signing
 * with it. load() builds the key inside a State that copies of the PrivateKey share; agree() and
 * sign() prepare their OpenSSL context on first use and keep it there for later calls. Both lock
 * the State's mutex, because the contexts and the peer slot change while in use. Library failures
 * leave through fail() as CryptoError, while a wrong length or key type is refused before OpenSSL
 * is called.
 */
#include "signal_protocol/crypto/private_key.h"

#include "signal_protocol/crypto/crypto_error.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace brenvoly::signal_protocol {

namespace {

constexpr std::size_t kRawSize = 32;
constexpr std::size_t kSignatureSize = 64;

int nid(PrivateKey::Type type) {
    return type == PrivateKey::Type::X25519 ? EVP_PKEY_X25519 : EVP_PKEY_ED25519;
}

// Empties the thread's OpenSSL error queue before throwing, so that a later call does not find
// entries left over from this failure.
[[noreturn]] void fail(const char* what) {
    ERR_clear_error();
    throw CryptoError(std::string("OpenSSL: ") + what + " failed");
}

}  // namespace

// The loaded key and the contexts prepared for it on first use.
struct PrivateKey::State {
    explicit State(EVP_PKEY* k) : key(k) {}
    // OpenSSL's free functions accept null, so slots that were never prepared need no check.
    ~State() {
        EVP_PKEY_CTX_free(derive);
        EVP_MD_CTX_free(signing);
        EVP_PKEY_free(peer);
        EVP_PKEY_free(key);  // cleanses the private bytes before freeing them
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    EVP_PKEY* key;
    std::mutex mutex;             // one use of the contexts at a time
    EVP_PKEY_CTX* derive = nullptr;  // X25519: derive_init done
    EVP_PKEY* peer = nullptr;        // X25519: the public key slot the peer's bytes go into
    EVP_MD_CTX* signing = nullptr;   // Ed25519: DigestSignInit done
};

PrivateKey PrivateKey::load(Type type, ByteView raw) {
    if (raw.size() != kRawSize) {
        throw std::invalid_argument(type == Type::X25519 ? "X25519 private key must be 32 bytes"
                                                         : "Ed25519 private seed must be 32 bytes");
    }
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(nid(type), nullptr, raw.data(), raw.size());
    if (!key) fail("loading a raw private key");
    PrivateKey loaded;
    loaded.type_ = type;
    loaded.state_ = std::make_shared<State>(key);
    return loaded;
}

evp_pkey_st* PrivateKey::get() const {
    return state_ ? state_->key : nullptr;
}

Bytes PrivateKey::publicKey() const {
    if (!state_) throw std::logic_error("no private key loaded");
    Bytes pub(kRawSize);
    // On entry len is the buffer's room, on return the number of bytes written; both must be 32.
    std::size_t len = pub.size();
    if (EVP_PKEY_get_raw_public_key(state_->key, pub.data(), &len) != 1 || len != kRawSize) {
        fail("reading a public key");
    }
    return pub;
}

Bytes PrivateKey::agree(ByteView peerPublicKey) const {
    if (!state_ || type_ != Type::X25519) throw std::invalid_argument("X25519 private key not loaded");
    if (peerPublicKey.size() != kRawSize) throw std::invalid_argument("X25519 public key must be 32 bytes");
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (!s.derive) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(s.key, nullptr);
        // The context goes into the State only after its set-up succeeded, so a failed attempt
        // leaves the slot null and the next call starts afresh.
        if (!ctx || EVP_PKEY_derive_init(ctx) != 1) {
            EVP_PKEY_CTX_free(ctx);
            fail("X25519 set-up");
        }
        s.derive = ctx;
    }
    // The first peer creates the slot; later peers have their 32 bytes written into it, which
    // saves a new key object per call.
    if (!s.peer) {
        s.peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size());
        if (!s.peer) fail("loading an X25519 public key");
    } else if (EVP_PKEY_set1_encoded_public_key(s.peer, peerPublicKey.data(), peerPublicKey.size()) != 1) {
        fail("loading an X25519 public key");
    }
    // No separate peer check: X25519 takes any 32 bytes, and a low-order point shows as an
    // all-zero output, which the derivation refuses.
    if (EVP_PKEY_derive_set_peer_ex(s.derive, s.peer, 0) != 1) fail("X25519 set-up");
    Bytes secret(kRawSize);
    std::size_t len = secret.size();
    if (EVP_PKEY_derive(s.derive, secret.data(), &len) != 1 || len != kRawSize) {
        wipe(secret);
        fail("X25519");
    }
    return secret;
}

Bytes PrivateKey::sign(ByteView message) const {
    if (!state_ || type_ != Type::Ed25519) throw std::invalid_argument("Ed25519 private key not loaded");
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (!s.signing) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // The digest is null because Ed25519 fixes its own hash; naming one makes the set-up fail.
        if (!ctx || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, s.key) != 1) {
            EVP_MD_CTX_free(ctx);
            fail("Ed25519 set-up");
        }
        s.signing = ctx;
    }
    Bytes signature(kSignatureSize);
    std::size_t len = signature.size();
    // Pure Ed25519 signs in one call, so the prepared context serves every message.
    if (EVP_DigestSign(s.signing, signature.data(), &len, message.data(), message.size()) != 1 ||
        len != kSignatureSize) {
        fail("Ed25519 signing");
    }
    return signature;
}

}  // namespace brenvoly::signal_protocol
