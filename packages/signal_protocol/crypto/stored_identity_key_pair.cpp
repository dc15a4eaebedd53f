/*
 * Converts a user's two key pairs between the protocol's form and a flat record of four byte
 * strings, and writes that record as JSON. Only raw bytes cross over: fromProtocol() leaves a
 * loaded key behind, and toProtocol() builds pairs without one. A record holds its own copies of
 * the private keys and wipes them when destroyed.
 */
#include "signal_protocol/crypto/stored_identity_key_pair.h"

#include "signal_protocol/crypto/base64.h"

namespace brenvoly::signal_protocol::stored {

IdentityKeyPair::IdentityKeyPair(Bytes pub, Bytes priv, Bytes signingPub, Bytes signingPriv)
    : publicKey(std::move(pub)),
      privateKey(std::move(priv)),
      signingPublicKey(std::move(signingPub)),
      signingPrivateKey(std::move(signingPriv)) {}

IdentityKeyPair::~IdentityKeyPair() {
    wipe(privateKey);
    wipe(signingPrivateKey);
}

IdentityKeyPair IdentityKeyPair::fromProtocol(const signal_protocol::IdentityKeyPair& identity) {
    return IdentityKeyPair(identity.dh.publicKey, identity.dh.privateKey, identity.signing.publicKey,
                           identity.signing.privateKey);
}

signal_protocol::IdentityKeyPair IdentityKeyPair::toProtocol() const {
    // KeyPairBytes takes the private half first, the reverse of this record's order; both are
    // Bytes, so a swap would compile unnoticed.
    return {KeyPairBytes(privateKey, publicKey), KeyPairBytes(signingPrivateKey, signingPublicKey)};
}

Json IdentityKeyPair::toJson() const {
    Json j = Json::object();
    j["dhPublicKey"] = base64Encode(publicKey);
    j["dhPrivateKey"] = base64Encode(privateKey);
    j["signingPublicKey"] = base64Encode(signingPublicKey);
    j["signingPrivateKey"] = base64Encode(signingPrivateKey);
    return j;
}

}  // namespace brenvoly::signal_protocol::stored
