#pragma once
// X3DH key agreement: the initiator computes a shared secret from the responder's pre-key
// bundle, the responder repeats the computation from the header of the first message.
#include "signal_protocol/crypto/primitives.h"
#include "signal_protocol/x3dh/identity_key_pair.h"
#include "signal_protocol/x3dh/initial_message_keys.h"
#include "signal_protocol/x3dh/pre_key_bundle.h"
#include "signal_protocol/x3dh/signed_pre_key.h"
#include "signal_protocol/x3dh/x3dh_exceptions.h"

#include <optional>

namespace brenvoly::signal_protocol {

struct X3DHInitiatorResult {
    Bytes sharedSecret;  // 32 bytes
    InitialMessageKeys initialMessageKeys;
};

// A new identity: an X25519 pair as dh, then an Ed25519 pair as signing.
IdentityKeyPair generateIdentityKeyPair();
// A new X25519 pair signed with identity.signing (the key id is the caller's business).
SignedPreKey generateSignedPreKey(const IdentityKeyPair& identity);

// Throws InvalidPreKeyBundleException "Signed pre-key signature invalid" when the bundle's
// signature does not verify (nothing else is computed then).
X3DHInitiatorResult x3dhInitiate(const IdentityKeyPair& identity, const PreKeyBundle& bundle);
// Throws InvalidPreKeyBundleException "Missing one-time pre-key for id N" when the header
// names a one-time key and none is given.
Bytes x3dhRespond(const IdentityKeyPair& identity, const InitialMessageKeys& header,
                  const std::optional<KeyPairBytes>& oneTimePreKey, const KeyPairBytes& signedPreKey);

}  // namespace brenvoly::signal_protocol
