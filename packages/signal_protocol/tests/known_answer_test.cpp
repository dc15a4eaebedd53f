// A fixed conversation whose every byte was recomputed outside this code base (X25519 by the
// RFC 7748 ladder, HKDF over HMAC-SHA-256, AES-256-GCM and Ed25519 from independent
// implementations, see known_answer_reference.py). Other clients of the same wire format must
// produce exactly these envelopes from the same keys and nonces, so any change to a constant,
// a KDF input, the order of the DH outputs, the header layout or the random draws shows here.
#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/crypto/random_source.h"
#include "signal_protocol/session/signal_session.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

using namespace brenvoly::signal_protocol;
using namespace brenvoly::signal_protocol::testing;

namespace {

// Hands out a fixed byte script in order and fails on any draw past its end.
class ScriptedRandom : public RandomSource {
public:
    void push(const Bytes& bytes) { script_.insert(script_.end(), bytes.begin(), bytes.end()); }
    void fill(std::uint8_t* out, std::size_t size) override {
        if (size > script_.size()) throw std::logic_error("unexpected random draw of " + std::to_string(size) + " bytes with " + std::to_string(script_.size()) + " left");
        for (std::size_t i = 0; i < size; ++i) {
            out[i] = script_.front();
            script_.pop_front();
        }
    }
    std::size_t left() const { return script_.size(); }

private:
    std::deque<std::uint8_t> script_;
};

Bytes rep(std::uint8_t b) { return Bytes(32, b); }
Bytes nonce(int i) {
    Bytes n;
    for (int k = 1; k <= 12; ++k) n.push_back(static_cast<std::uint8_t>(16 * i + k));
    return n;
}
Bytes basePoint() {
    Bytes u(32, 0);
    u[0] = 9;
    return u;
}

const char* const kAliceIdentityPub = "c306fb0ef2bf8b7f93bad98155fa37daec74db0c4cbeda6c6f1dba9d36558252";
const char* const kBobIdentityPub = "d3337e4d4ee503a66976feb1fadf5bd21ba96fc2b1571b3e980d87cf49797510";
const char* const kBobSignedPreKeyPub = "db48257e1237976a74ad8cfedca00213408fe89ac6251f1b930245f242b5c31a";
const char* const kBobOneTimePub = "1984e5f45500244a4d4b07a3db3e181e5afcb828c0bdb147239666e16906833a";
const char* const kEphemeralPub = "4c2817a9d668ed844d2f95b93b69ecb8485095783a015a424164b0d09702894f";
const char* const kBobSigningPub = "91ea2db8260039049bd3b16db0f42755861e7d238f4c78d064d9a2201a2e1350";
const char* const kBobSignature =
    "5af07e930782ccd259a426f4e7016d1ffc434ae2cbb9e62694bb6ffbaf79dcf90f48cc179426680f1c0954fdae39a0c1f391846fdbdfde0cedafcf46fdd64e05";

const char* const kSecret = "37d75dcba0fd46632b1ef78f2f686e3a281295daa4698e1526c3f60353d1c705";
const char* const kSecretWithoutOneTime = "053546e08c12ed3d61abaf104b8aedb853355116ac41ac38c434327f56754c02";

// Alice's two pre-key messages, Bob's reply and Alice's first ordinary message.
const char* const kEnvelope1 =
    "01c306fb0ef2bf8b7f93bad98155fa37daec74db0c4cbeda6c6f1dba9d365582524c2817a9d668ed844d2f95b93b69ecb8485095783a01"
    "5a424164b0d09702894f01010203043c5c6ce2dd99e10d2c3de05d773aa15e3e6d971ed4e41389c93b4bbdda177212000000000000000001"
    "02030405060708090a0b0c91997a43d8d568c21e86768c2788377f249e6eb4b65c1c665f";
const char* const kEnvelope2 =
    "01c306fb0ef2bf8b7f93bad98155fa37daec74db0c4cbeda6c6f1dba9d365582524c2817a9d668ed844d2f95b93b69ecb8485095783a01"
    "5a424164b0d09702894f01010203043c5c6ce2dd99e10d2c3de05d773aa15e3e6d971ed4e41389c93b4bbdda177212000000000000000111"
    "12131415161718191a1b1cf956d032ff178abaff043641fd940f46a98af1a5adaa";
const char* const kEnvelope3 =
    "00472a870bb4b0106f9ae3d0b4b0dcbd55b1cf48214083882e78dba2680ea9325000000000000000002122232425262728292a2b2ce784cf"
    "33c64e09f9efe99ecbefa2a6256072839a58aaa17372ec85";
const char* const kEnvelope3b =
    "00472a870bb4b0106f9ae3d0b4b0dcbd55b1cf48214083882e78dba2680ea9325000000000000000014142434445464748494a4b4c77e460"
    "a2b047b119c55fc164f5153815f473310c41c236bf";
const char* const kEnvelope4 =
    "005fc2f8a124437afcee7d4567fe31e02c2d042939de96f07b06e28c0c4c3af74000000002000000003132333435363738393a3b3c296114"
    "a46e295d562ab2eeee82d684320b91398206";
const char* const kAliceRootKey = "5508b78d1df4edc4bfc8f58c704f33d4609382fa34e2dde9735a7aabad6a037a";
const char* const kBobRootKey = "d7e17428e9ba58fb6d02dc5c13d53a3f3e4015b20e97e2f35f66045cb9184222";

constexpr std::uint32_t kOneTimeId = 0x01020304;

// Alice's stored session once Bob's second reply opened before his first: one skipped key.
const char* const kAliceSessionJson =
    R"({"ratchet":{"dhsPriv":"o6Ojo6Ojo6Ojo6Ojo6Ojo6Ojo6Ojo6Ojo6Ojo6Ojo6M=","dhsPub":"X8L4oSRDevzufUVn/jHgLC0EKTnelvB7BuKMDEw690A=",)"
    R"("dhr":"RyqHC7SwEG+a49C0sNy9VbHPSCFAg4gueNuiaA6pMlA=","rk":"VQi3jR307cS/yPWMcE8z1GCTgvo04t3pc1p6q61qA3o=",)"
    R"("cks":"wZGcCSRosiYU96THyOvWETgHl2nnOFuj6bbOtAPJF1A=","ckr":"+nSnE0snPPfb0izLhk7eIYV2ODo1hnaTWPND0toX4hI=",)"
    R"("ns":0,"nr":2,"pn":2,"skipped":{"472a870bb4b0106f9ae3d0b4b0dcbd55b1cf48214083882e78dba2680ea93250:0":)"
    R"("q8BN4qm8MZR8Yg0AyuyCtJrtPZomoEzYU5oPfn8zJPs="}},"established":true,"pending":null})";

}  // namespace

TEST(KnownAnswer, X3dhAndRatchetTranscript) {
    auto random = std::make_shared<ScriptedRandom>();
    // In the order the protocol draws them: Bob's identity (X25519, then Ed25519 seed), his
    // signed and one-time pre-keys, Alice's identity, her ephemeral key, her first ratchet key,
    // two nonces, Bob's ratchet key of his first DH step, his two nonces, Alice's next ratchet
    // key, her nonce and Bob's ratchet key of his second DH step.
    for (const Bytes& b : {rep(0xb1), rep(0xb5), rep(0xb2), rep(0xb3), rep(0xa1), rep(0xa5), rep(0xe1), rep(0xa2),
                           nonce(0), nonce(1), rep(0xb4), nonce(2), nonce(4), rep(0xa3), nonce(3), rep(0xb6)})
        random->push(b);
    ScopedRandomSource scoped(random);

    const IdentityKeyPair bob = generateIdentityKeyPair();
    const SignedPreKey bobSpk = generateSignedPreKey(bob);
    const KeyPairBytes bobOtk = x25519GenerateKeyPair();
    const IdentityKeyPair alice = generateIdentityKeyPair();
    EXPECT_EQ(toHex(bob.dh.publicKey), kBobIdentityPub);
    EXPECT_EQ(toHex(bob.signing.publicKey), kBobSigningPub);
    EXPECT_EQ(toHex(bobSpk.keyPair.publicKey), kBobSignedPreKeyPub);
    EXPECT_EQ(toHex(bobSpk.signature), kBobSignature);
    EXPECT_EQ(toHex(bobOtk.publicKey), kBobOneTimePub);
    EXPECT_EQ(toHex(alice.dh.publicKey), kAliceIdentityPub);
    EXPECT_EQ(toHex(x25519SharedSecret(rep(0xe1), basePoint())), kEphemeralPub);

    const PreKeyBundle bundle{bob.dh.publicKey, bob.signing.publicKey, bobSpk.keyPair.publicKey, bobSpk.signature,
                              kOneTimeId, bobOtk.publicKey};
    SignalSession a = SignalSession::initiate(alice, bundle);
    ASSERT_TRUE(a.pending());
    EXPECT_EQ(toHex(a.pending()->eph), kEphemeralPub);
    EXPECT_EQ(a.toJson()["pending"].dump(), std::string(R"({"idh":")") + base64Encode(hex(kAliceIdentityPub)) +
                                                R"(","eph":")" + base64Encode(hex(kEphemeralPub)) + R"(","otk":16909060})");
    EXPECT_EQ(x3dhRespond(bob, *a.pending(), bobOtk, bobSpk.keyPair), hex(kSecret));

    const Bytes e1 = a.encrypt(bytesOf("Hallo Bob"));
    const Bytes e2 = a.encrypt(bytesOf("zweite"));
    EXPECT_EQ(toHex(e1), kEnvelope1);
    EXPECT_EQ(toHex(e2), kEnvelope2);
    EXPECT_EQ(SignalSession::preKeyOneTimeId(e1), kOneTimeId);

    auto [b, first] = SignalSession::receiveInitial(e1, bob, bobOtk, bobSpk.keyPair);
    EXPECT_EQ(textOf(first), "Hallo Bob");
    EXPECT_EQ(textOf(b.decrypt(e2)), "zweite");
    const Bytes e3 = b.encrypt(bytesOf("Hallo Alice"));
    const Bytes e3b = b.encrypt(bytesOf("noch was"));
    EXPECT_EQ(toHex(e3), kEnvelope3);
    EXPECT_EQ(toHex(e3b), kEnvelope3b);
    EXPECT_EQ(toHex(b.ratchet().rk()), kBobRootKey);

    EXPECT_EQ(textOf(a.decrypt(e3b)), "noch was");
    EXPECT_EQ(a.toJson().dump(), kAliceSessionJson);
    EXPECT_EQ(SignalSession::fromJson(Json::parse(kAliceSessionJson)).toJson().dump(), kAliceSessionJson);
    EXPECT_EQ(textOf(a.decrypt(e3)), "Hallo Alice");
    EXPECT_TRUE(a.ratchet().skipped().empty());
    const Bytes e4 = a.encrypt(bytesOf("danke"));
    EXPECT_EQ(toHex(e4), kEnvelope4);
    EXPECT_EQ(toHex(a.ratchet().rk()), kAliceRootKey);
    EXPECT_EQ(textOf(b.decrypt(e4)), "danke");
    EXPECT_EQ(random->left(), 0u);  // no draw more or less than the protocol makes
}

TEST(KnownAnswer, X3dhWithoutOneTimeKey) {
    auto random = std::make_shared<ScriptedRandom>();
    random->push(rep(0xe1));
    ScopedRandomSource scoped(random);
    const KeyPairBytes bobIdentity(rep(0xb1), hex(kBobIdentityPub));
    const KeyPairBytes bobSpk(rep(0xb2), hex(kBobSignedPreKeyPub));
    const IdentityKeyPair alice{KeyPairBytes(rep(0xa1), hex(kAliceIdentityPub)), KeyPairBytes()};
    const PreKeyBundle bundle{hex(kBobIdentityPub), hex(kBobSigningPub), hex(kBobSignedPreKeyPub), hex(kBobSignature),
                              std::nullopt, std::nullopt};
    const X3DHInitiatorResult result = x3dhInitiate(alice, bundle);
    EXPECT_EQ(toHex(result.sharedSecret), kSecretWithoutOneTime);
    EXPECT_FALSE(result.initialMessageKeys.otk);
    const IdentityKeyPair bob{bobIdentity, KeyPairBytes()};
    EXPECT_EQ(toHex(x3dhRespond(bob, result.initialMessageKeys, std::nullopt, bobSpk)), kSecretWithoutOneTime);
}
