/*
 * Checks the key agreement from both ends and the parser for bundle JSON. The initiator derives a
 * secret from a bundle and hands over a header, from which the responder, and separately a
 * recomputation from the raw primitives, must reach the same 32 bytes. The refusal tests change
 * one field of a good bundle at a time and compare the exact error text, which separates a failed
 * signature from a malformed bundle.
 */
#include "signal_protocol/x3dh/pre_key_bundle_parser.h"
#include "signal_protocol/x3dh/x3dh_protocol.h"
#include "signal_protocol/crypto/base64.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace brenvoly::signal_protocol;
using namespace brenvoly::signal_protocol::testing;

namespace {

// The responder's secret recomputed from the published constants, to pin the KDF input.
Bytes expectedSecret(const Party& responder, const InitialMessageKeys& header, const std::optional<KeyPairBytes>& otk) {
    // The input starts with 32 bytes of 0xFF, followed by the shared secrets in a fixed order.
    // Both sides must join them in the same order, or the derived keys differ.
    Bytes material(32, 0xFF);
    auto add = [&](Bytes dh) { material.insert(material.end(), dh.begin(), dh.end()); };
    add(x25519SharedSecret(responder.signedPreKey.keyPair.privateKey, header.idh));
    add(x25519SharedSecret(responder.identity.dh.privateKey, header.eph));
    add(x25519SharedSecret(responder.signedPreKey.keyPair.privateKey, header.eph));
    // The fourth secret exists only when a one-time key is used, and it goes last. The sizes are
    // 32 + 3 * 32 = 128 without it and 160 with it.
    if (otk) add(x25519SharedSecret(otk->privateKey, header.eph));
    EXPECT_EQ(material.size(), otk ? 160u : 128u);
    return hkdfSha256(material, bytesOf("mgwyxqik-D2SD"), 32, Bytes(32, 0));
}

}  // namespace

TEST(X3DH, AgreementWithAndWithoutOneTimeKey) {
    const Party alice = Party::create(0), bob = Party::create(2);
    for (bool withOtk : {true, false}) {
        SCOPED_TRACE(withOtk ? "with one-time key" : "without one-time key");
        const PreKeyBundle bundle = bob.bundle(withOtk ? std::optional<std::size_t>(1) : std::nullopt);
        const X3DHInitiatorResult init = x3dhInitiate(alice.identity, bundle);
        EXPECT_EQ(init.sharedSecret.size(), 32u);
        EXPECT_EQ(init.initialMessageKeys.idh, alice.identity.dh.publicKey);
        // Compares optionals: both hold 41 for the second key, and both are empty when the bundle
        // offers none.
        EXPECT_EQ(init.initialMessageKeys.otk, bundle.oneTimePreKeyId);
        const auto otkPair = withOtk ? std::optional<KeyPairBytes>(bob.oneTimePreKeys[1].keyPair()) : std::nullopt;
        EXPECT_EQ(x3dhRespond(bob.identity, init.initialMessageKeys, otkPair, bob.signedPreKey.keyPair), init.sharedSecret);
        // Agreement between the two sides alone would not notice a change made to both, so the
        // secret is also held against the independent computation.
        EXPECT_EQ(expectedSecret(bob, init.initialMessageKeys, otkPair), init.sharedSecret);
    }
    // Without a one-time key in the header, a given pair is ignored.
    const X3DHInitiatorResult init = x3dhInitiate(alice.identity, bob.bundle(std::nullopt));
    EXPECT_FALSE(init.initialMessageKeys.otk);
    // The header decides: it names no id, so the pair passed in must not enter the derivation.
    EXPECT_EQ(x3dhRespond(bob.identity, init.initialMessageKeys, bob.oneTimePreKeys[0].keyPair(), bob.signedPreKey.keyPair),
              init.sharedSecret);
    // Fresh ephemeral keys every time.
    EXPECT_NE(x3dhInitiate(alice.identity, bob.bundle(0)).sharedSecret, x3dhInitiate(alice.identity, bob.bundle(0)).sharedSecret);
}

TEST(X3DH, SignedPreKeyIsSignedByTheIdentity) {
    const Party bob = Party::create(0);
    // The signature covers the raw bytes of the public key, with nothing put in front of them.
    EXPECT_TRUE(ed25519Verify(bob.signedPreKey.keyPair.publicKey, bob.signedPreKey.signature, bob.identity.signing.publicKey));
}

TEST(X3DH, RefusesBadBundles) {
    const Party alice = Party::create(0), bob = Party::create(1);
    const std::string invalid = "X3DHException: Signed pre-key signature invalid";
    // Takes the bundle by value, and each case below begins with a new one, so changes do not add
    // up.
    auto refused = [&](PreKeyBundle b) {
        return thrownText<InvalidPreKeyBundleException>([&] { x3dhInitiate(alice.identity, b); });
    };
    PreKeyBundle b = bob.bundle(0);
    b.signedPreKey[5] ^= 0x40;
    EXPECT_EQ(refused(b), invalid);
    b = bob.bundle(0);
    b.signature[0] ^= 1;
    EXPECT_EQ(refused(b), invalid);
    b = bob.bundle(0);
    // A well-formed key of the wrong identity: Bob made the signature, so it cannot verify under
    // Alice's key.
    b.identitySigningKey = alice.identity.signing.publicKey;
    EXPECT_EQ(refused(b), invalid);
    b = bob.bundle(0);
    // Emptied fields count as a failed signature and not as a malformed bundle. The text must stay
    // the same for the three cases from here.
    b.identitySigningKey.clear();
    EXPECT_EQ(refused(b), invalid);
    b = bob.bundle(0);
    b.signature.clear();
    EXPECT_EQ(refused(b), invalid);
    b = bob.bundle(0);
    b.signedPreKey.clear();
    EXPECT_EQ(refused(b), invalid);
    // Keys of the wrong size are refused as a malformed bundle, never half used.
    b = bob.bundle(0);
    // The signature does not cover the identity key, so it still verifies and the refusal has to
    // come from a check of the key's size.
    b.identityKey.resize(31);
    EXPECT_EQ(refused(b), "X3DHException: Malformed pre-key bundle");
    b = bob.bundle(0);
    b.oneTimePreKey->push_back(0);
    EXPECT_EQ(refused(b), "X3DHException: Malformed pre-key bundle");
    b = bob.bundle(0);
    // An id travels as four unsigned bytes in the envelope, so a negative one has no place there.
    b.oneTimePreKeyId = -1;
    EXPECT_EQ(refused(b), "X3DHException: Malformed pre-key bundle");
}

TEST(X3DH, ResponderWithoutTheNamedOneTimeKey) {
    const Party alice = Party::create(0), bob = Party::create(1);
    InitialMessageKeys header = x3dhInitiate(alice.identity, bob.bundle(0)).initialMessageKeys;
    // Replaces the id 40 from the bundle, to show that the text quotes the header and not a key
    // the responder holds.
    header.otk = 7;
    EXPECT_EQ(thrownText<InvalidPreKeyBundleException>(
                  [&] { x3dhRespond(bob.identity, header, std::nullopt, bob.signedPreKey.keyPair); }),
              "X3DHException: Missing one-time pre-key for id 7");
}

TEST(PreKeyBundleParser, ReadsTheBundleJson) {
    const Party bob = Party::create(1);
    const PreKeyBundle b = bob.bundle(0);
    Json j = {{"identityKey", base64Encode(b.identityKey)},
              {"identitySigningKey", base64Encode(b.identitySigningKey)},
              {"signedPreKey", {{"keyId", 123456}, {"publicKey", base64Encode(b.signedPreKey)}, {"signature", base64Encode(b.signature)}}},
              {"oneTimePreKey", {{"keyId", 40}, {"publicKey", base64Encode(*b.oneTimePreKey)}}}};
    auto parsed = PreKeyBundleParser::parse(j);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->identityKey, b.identityKey);
    EXPECT_EQ(parsed->identitySigningKey, b.identitySigningKey);
    EXPECT_EQ(parsed->signedPreKey, b.signedPreKey);
    EXPECT_EQ(parsed->signature, b.signature);
    EXPECT_EQ(parsed->oneTimePreKeyId, 40);
    EXPECT_EQ(parsed->oneTimePreKey, b.oneTimePreKey);

    // A null signedPreKey is treated like an absent one and leaves empty fields. A one-time entry
    // with just an id is kept as it is, without a key; judging whether a bundle is usable is left
    // to the agreement.
    Json partial = {{"identityKey", base64Encode(b.identityKey)}, {"signedPreKey", nullptr}, {"oneTimePreKey", {{"keyId", 3}}}};
    parsed = PreKeyBundleParser::parse(partial);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->identitySigningKey.empty());
    EXPECT_TRUE(parsed->signedPreKey.empty());
    EXPECT_TRUE(parsed->signature.empty());
    EXPECT_EQ(parsed->oneTimePreKeyId, 3);
    EXPECT_FALSE(parsed->oneTimePreKey);

    // Without an identity key the parser answers with no bundle instead of throwing. An exception
    // is kept for fields that are present but wrong.
    EXPECT_FALSE(PreKeyBundleParser::parse(Json()));
    EXPECT_FALSE(PreKeyBundleParser::parse(Json::array()));
    EXPECT_FALSE(PreKeyBundleParser::parse(Json{{"identityKey", nullptr}}));
    EXPECT_FALSE(PreKeyBundleParser::parse(Json::object()));

    // "AAAA" is valid base64, so in the rows that use it the second field is the one at fault. A
    // single "A" carries six bits, less than one byte, and 1.5 is a number but not a whole one.
    const Json malformed[] = {
        {{"identityKey", 5}},
        {{"identityKey", "not base64!"}},
        {{"identityKey", "AAAA"}, {"identitySigningKey", true}},
        {{"identityKey", "AAAA"}, {"signedPreKey", "x"}},
        {{"identityKey", "AAAA"}, {"signedPreKey", {{"keyId", "1"}}}},
        {{"identityKey", "AAAA"}, {"signedPreKey", {{"publicKey", "A"}}}},
        {{"identityKey", "AAAA"}, {"signedPreKey", {{"signature", Json::array()}}}},
        {{"identityKey", "AAAA"}, {"oneTimePreKey", {{"keyId", 1.5}}}},
        {{"identityKey", "AAAA"}, {"oneTimePreKey", {{"keyId", 1}, {"publicKey", 7}}}},
        {{"identityKey", "AAAA"}, {"oneTimePreKey", 3}},
    };
    for (const auto& m : malformed) {
        // All rows must give the same text, so the dump of the row is added to tell which one
        // failed.
        EXPECT_EQ(thrownText<InvalidPreKeyBundleException>([&] { PreKeyBundleParser::parse(m); }),
                  "X3DHException: Malformed pre-key bundle")
            << m.dump();
    }
}
