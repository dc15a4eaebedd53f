#pragma once
// An own private key loaded into OpenSSL once (X25519 or Ed25519). Loading a raw private key
// makes OpenSSL compute its public half, which costs as much as the agreement or signature
// itself; a key that stays loaded pays that once. Copies share the one loaded key; OpenSSL
// wipes and frees it when the last copy goes (reset() lets a copy go early).
#include "signal_protocol/crypto/bytes.h"

#include <memory>

struct evp_pkey_st;

namespace brenvoly::signal_protocol {

class PrivateKey {
public:
    enum class Type { X25519, Ed25519 };

    // No key.
    PrivateKey() = default;

    // Loads 32 raw private bytes (X25519 scalar or Ed25519 seed). Throws std::invalid_argument
    // for another length and CryptoError when the library refuses.
    static PrivateKey load(Type type, ByteView raw);
    // Takes over a key the library already holds (one reference).
    static PrivateKey adopt(Type type, evp_pkey_st* key);

    bool isLoaded() const { return key_ != nullptr; }
    Type type() const { return type_; }
    // The library's key; null when none is loaded.
    evp_pkey_st* get() const { return key_.get(); }
    // The raw 32-byte public half.
    Bytes publicKey() const;
    // Lets this copy's share of the key go.
    void reset() { key_.reset(); }

private:
    PrivateKey(Type type, std::shared_ptr<evp_pkey_st> key) : type_(type), key_(std::move(key)) {}

    Type type_ = Type::X25519;
    std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace brenvoly::signal_protocol
