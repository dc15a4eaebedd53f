/*
 * Derives the shared X3DH secret for the initiator and for the responder. Each side starts its key
 * material with a fixed prefix, appends the Diffie-Hellman outputs in one agreed order and runs
 * HKDF-SHA-256 over the result. x3dhInitiate also fills the header that x3dhRespond needs, so the
 * two must change together: a different order, prefix or info string gives unequal secrets without
 * raising an error here.
 */
#include "signal_protocol/x3dh/x3dh_protocol.h"

#include <string>

namespace brenvoly::signal_protocol {

namespace {

const Bytes& kdfPrefix() {
    static const Bytes prefix(32, 0xFF);
    return prefix;
}

const Bytes& kdfInfo() {
    static const std::string label = "mgwyxqik-D2SD";
    static const Bytes info(label.begin(), label.end());
    return info;
}

const Bytes& zeroSalt() {
    static const Bytes salt(32, 0);
    return salt;
}

// Appends one DH output to the key material and wipes the temporary.
void appendDh(Bytes& material, Bytes dh) {
    material.insert(material.end(), dh.begin(), dh.end());
    wipe(dh);
}

// Takes the material by non-const reference because it wipes the caller's buffer; a second
// derivation needs freshly built material.
Bytes x3dhKdf(Bytes& material) {
    Bytes secret = hkdfSha256(material, kdfInfo(), 32, zeroSalt());
    wipe(material);
    return secret;
}

Bytes startMaterial() {
    Bytes material;
    // Room for the prefix and four 32-byte outputs, 32 * 5 = 160 bytes. Staying within it avoids a
    // reallocation, which would leave an unwiped copy of earlier outputs on the heap.
    material.reserve(32 * 5);
    material.insert(material.end(), kdfPrefix().begin(), kdfPrefix().end());
    return material;
}

}  // namespace

IdentityKeyPair generateIdentityKeyPair() {
    IdentityKeyPair identity;
    identity.dh = x25519GenerateKeyPair();
    identity.signing = ed25519GenerateKeyPair();
    return identity;
}

SignedPreKey generateSignedPreKey(const IdentityKeyPair& identity) {
    SignedPreKey spk;
    spk.keyPair = x25519GenerateKeyPair();
    // Signs the raw public bytes, the same bytes that x3dhInitiate passes to the verification.
    spk.signature = ed25519Sign(spk.keyPair.publicKey, ed25519Key(identity.signing));
    return spk;
}

X3DHInitiatorResult x3dhInitiate(const IdentityKeyPair& identity, const PreKeyBundle& bundle) {
    if (!ed25519Verify(bundle.signedPreKey, bundle.signature, bundle.identitySigningKey))
        throw InvalidPreKeyBundleException("Signed pre-key signature invalid");
    // The signed pre-key is 32 bytes once its signature verified; the other keys of a bundle
    // from outside are checked here so a malformed one is refused rather than half used.
    // The one-time key id travels as an unsigned 32-bit number in the envelope.
    if (bundle.identityKey.size() != kKeySize || (bundle.oneTimePreKey && bundle.oneTimePreKey->size() != kKeySize) ||
        (bundle.oneTimePreKeyId && (*bundle.oneTimePreKeyId < 0 || *bundle.oneTimePreKeyId > 0xFFFFFFFFLL)))
        throw InvalidPreKeyBundleException("Malformed pre-key bundle");

    KeyPairBytes ephemeral = x25519GenerateKeyPair();
    Bytes material = startMaterial();
    // The responder mirrors each of these lines in the same order with the private and public
    // roles swapped. Three outputs make 32 + 96 = 128 bytes of material, a fourth makes 160.
    appendDh(material, x25519SharedSecret(x25519Key(identity.dh), bundle.signedPreKey));
    appendDh(material, x25519SharedSecret(ephemeral.loaded, bundle.identityKey));
    appendDh(material, x25519SharedSecret(ephemeral.loaded, bundle.signedPreKey));
    if (bundle.oneTimePreKey) appendDh(material, x25519SharedSecret(ephemeral.loaded, *bundle.oneTimePreKey));

    X3DHInitiatorResult result;
    result.sharedSecret = x3dhKdf(material);
    result.initialMessageKeys.idh = identity.dh.publicKey;
    result.initialMessageKeys.eph = ephemeral.publicKey;
    result.initialMessageKeys.otk = bundle.oneTimePreKeyId;
    return result;  // the ephemeral private key is wiped with `ephemeral`
}

Bytes x3dhRespond(const IdentityKeyPair& identity, const InitialMessageKeys& header,
                  const std::optional<KeyPairBytes>& oneTimePreKey, const KeyPairBytes& signedPreKey) {
    // Checked before any agreement, since leaving out the fourth output would yield a secret that
    // differs from the initiator's.
    if (header.otk && !oneTimePreKey)
        throw InvalidPreKeyBundleException("Missing one-time pre-key for id " + std::to_string(*header.otk));
    const PrivateKey signedKey = x25519Key(signedPreKey);
    Bytes material = startMaterial();
    appendDh(material, x25519SharedSecret(signedKey, header.idh));
    appendDh(material, x25519SharedSecret(x25519Key(identity.dh), header.eph));
    appendDh(material, x25519SharedSecret(signedKey, header.eph));
    if (header.otk) appendDh(material, x25519SharedSecret(x25519Key(*oneTimePreKey), header.eph));
    return x3dhKdf(material);
}

}  // namespace brenvoly::signal_protocol
