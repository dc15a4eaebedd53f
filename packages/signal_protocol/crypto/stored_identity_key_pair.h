#pragma once
// The stored form of a user's identity, as the encryption service and the key store hold it.
// It pairs into the protocol form (IdentityKeyPair: dh + signing) with toProtocol().
#include "signal_protocol/crypto/json.h"
#include "signal_protocol/x3dh/identity_key_pair.h"

namespace brenvoly::signal_protocol::stored {

struct IdentityKeyPair {
    Bytes publicKey;          // X25519 public
    Bytes privateKey;         // X25519 private
    Bytes signingPublicKey;   // Ed25519 public
    Bytes signingPrivateKey;  // Ed25519 private seed

    IdentityKeyPair() = default;
    IdentityKeyPair(Bytes publicKey, Bytes privateKey, Bytes signingPublicKey, Bytes signingPrivateKey);
    IdentityKeyPair(const IdentityKeyPair&) = default;
    IdentityKeyPair(IdentityKeyPair&&) noexcept = default;
    IdentityKeyPair& operator=(const IdentityKeyPair&) = default;
    IdentityKeyPair& operator=(IdentityKeyPair&&) noexcept = default;
    ~IdentityKeyPair();

    static IdentityKeyPair fromProtocol(const signal_protocol::IdentityKeyPair& identity);
    signal_protocol::IdentityKeyPair toProtocol() const;
    // {"dhPublicKey", "dhPrivateKey", "signingPublicKey", "signingPrivateKey"}, base64, in this order.
    Json toJson() const;
};

}  // namespace brenvoly::signal_protocol::stored
