#pragma once
// An own private key loaded into OpenSSL once (X25519 or Ed25519). Loading a raw private key
// makes OpenSSL compute its public half, which costs as much as the agreement or signature
// itself; a key that stays loaded pays that once, and keeps its agreement or signing context
// prepared, so each use costs what the library's own operation costs. Copies share the one
// loaded key; OpenSSL wipes and frees it when the last copy goes (reset() lets a copy go early).
// A key may be used from several threads; its uses are taken one at a time.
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

    bool isLoaded() const { return state_ != nullptr; }
    Type type() const { return type_; }
    // The library's key; null when none is loaded.
    evp_pkey_st* get() const;
    // The raw 32-byte public half.
    Bytes publicKey() const;
    // Lets this copy's share of the key go.
    void reset() { state_.reset(); }

    // The raw 32-byte X25519 output with a peer's raw 32-byte public key (X25519 keys only).
    // Every 32-byte value is an X25519 public key; an all-zero output (a low-order point) is
    // refused with CryptoError.
    Bytes agree(ByteView peerPublicKey) const;
    // The 64-byte pure Ed25519 signature of `message` (Ed25519 keys only).
    Bytes sign(ByteView message) const;

    struct State;

private:
    Type type_ = Type::X25519;
    std::shared_ptr<State> state_;
};

}  // namespace brenvoly::signal_protocol
