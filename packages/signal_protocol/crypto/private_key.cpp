#include "signal_protocol/crypto/private_key.h"

#include "signal_protocol/crypto/crypto_error.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace brenvoly::signal_protocol {

namespace {

constexpr std::size_t kRawSize = 32;

int nid(PrivateKey::Type type) {
    return type == PrivateKey::Type::X25519 ? EVP_PKEY_X25519 : EVP_PKEY_ED25519;
}

}  // namespace

PrivateKey PrivateKey::load(Type type, ByteView raw) {
    if (raw.size() != kRawSize) {
        throw std::invalid_argument(type == Type::X25519 ? "X25519 private key must be 32 bytes"
                                                         : "Ed25519 private seed must be 32 bytes");
    }
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(nid(type), nullptr, raw.data(), raw.size());
    if (!key) {
        ERR_clear_error();
        throw CryptoError("OpenSSL: loading a raw private key failed");
    }
    return adopt(type, key);
}

PrivateKey PrivateKey::adopt(Type type, evp_pkey_st* key) {
    // EVP_PKEY_free cleanses the private bytes before it frees them.
    return PrivateKey(type, std::shared_ptr<evp_pkey_st>(key, [](evp_pkey_st* k) { EVP_PKEY_free(k); }));
}

Bytes PrivateKey::publicKey() const {
    if (!key_) throw std::logic_error("no private key loaded");
    Bytes pub(kRawSize);
    std::size_t len = pub.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), pub.data(), &len) != 1 || len != kRawSize) {
        ERR_clear_error();
        throw CryptoError("OpenSSL: reading a public key failed");
    }
    return pub;
}

}  // namespace brenvoly::signal_protocol
