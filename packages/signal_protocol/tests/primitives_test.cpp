/*
 * Checks the cryptographic building blocks in two ways: against published vectors, and by
 * properties such as both sides of a key agreement reaching one secret. Failures come in distinct
 * forms that callers rely on: malformed arguments throw std::invalid_argument, a refused agreement
 * throws CryptoError, a failed decryption throws AuthenticationError, while signature verification
 * returns false and Base64 decoding returns an empty optional. Key pairs are drawn from the
 * current random source, which a scoped object replaces until it is destroyed. The last tests pin
 * the JSON and exception texts of the key records built on these primitives.
 */
#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/crypto/pre_key.h"
#include "signal_protocol/crypto/primitives.h"
#include "signal_protocol/crypto/stored_identity_key_pair.h"
#include "signal_protocol/errors/signal_exception.h"
#include "signal_protocol/x3dh/x3dh_exceptions.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace brenvoly::signal_protocol;
using namespace brenvoly::signal_protocol::testing;

namespace {

// Both ends are included, so seq(0x00, 0x0c) gives 13 bytes. The counter has to be wider than a
// byte: with an 8-bit counter, i <= 0xff would hold forever and seq(0xb0, 0xff) would not end.
Bytes seq(int from, int to) {
    Bytes out;
    for (int i = from; i <= to; ++i) out.push_back(static_cast<std::uint8_t>(i));
    return out;
}

}  // namespace

// SHA-256 yields 32 bytes per HKDF expand round, so 42 bytes take two rounds and 82 take three,
// each with a last block that is cut short. The third case has neither salt nor info; HKDF then
// uses a salt of 32 zero bytes.
TEST(Primitives, HkdfRfc5869Vectors) {
    struct Case {
        Bytes ikm, salt, info;
        std::size_t length;
        std::string okm;
    };
    const Case cases[] = {
        {Bytes(22, 0x0b), seq(0x00, 0x0c), seq(0xf0, 0xf9), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {seq(0x00, 0x4f), seq(0x60, 0xaf), seq(0xb0, 0xff), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8"
         "367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {Bytes(22, 0x0b), {}, {}, 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    // The function takes info before the salt, unlike the field order of Case. Both are plain byte
    // strings, so swapping them would compile and only show as a wrong key.
    for (const auto& c : cases) EXPECT_EQ(toHex(hkdfSha256(c.ikm, c.info, c.length, c.salt)), c.okm);
}

// The first scalar also covers clamping: its first byte a5 has low bits set that X25519 clears
// (giving a0), and its last byte c4 becomes 44. Without clamping the result would differ.
TEST(Primitives, X25519Rfc7748Vectors) {
    // Section 5.2: scalar multiplication.
    EXPECT_EQ(toHex(x25519SharedSecret(hex("a54f4c828768a77796d343651b334a1868cc800ff7302462a754596d7106aaec"),
                                       hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"))),
              "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    // Section 6.1: Diffie-Hellman, both directions.
    const Bytes alicePriv = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes alicePub = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const Bytes bobPriv = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const Bytes bobPub = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    EXPECT_EQ(toHex(x25519SharedSecret(alicePriv, bobPub)), shared);
    EXPECT_EQ(toHex(x25519SharedSecret(bobPriv, alicePub)), shared);

    // The generated pair's public half is the one the library derives from the private half.
    ScopedRandomSource fixed(std::make_shared<DeterministicRandom>(1));
    // The u-coordinate 9 in little-endian order, hence the 9 in the first byte. Multiplying it by
    // a private key gives the matching public key, which makes the agreement function a check on
    // key generation.
    const Bytes basePoint = hex("0900000000000000000000000000000000000000000000000000000000000000");
    KeyPairBytes pair = x25519GenerateKeyPair();
    EXPECT_EQ(pair.privateKey.size(), 32u);
    EXPECT_EQ(x25519SharedSecret(pair.privateKey, basePoint), pair.publicKey);
}

TEST(Primitives, X25519AgreementIsSymmetric) {
    KeyPairBytes a = x25519GenerateKeyPair();
    KeyPairBytes b = x25519GenerateKeyPair();
    EXPECT_EQ(x25519SharedSecret(a.privateKey, b.publicKey), x25519SharedSecret(b.privateKey, a.publicKey));
    // A private key one byte short is an argument error, a different exception type from the
    // refused agreement that follows.
    EXPECT_THROW(x25519SharedSecret(Bytes(31, 1), b.publicKey), std::invalid_argument);
    // A low-order point gives an all-zero secret, which the library refuses.
    EXPECT_THROW(x25519SharedSecret(a.privateKey, Bytes(32, 0)), CryptoError);
}

TEST(Primitives, Ed25519SignAndVerify) {
    // RFC 8032, test 1.
    const Bytes seed = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const Bytes pub = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // Ed25519 draws no randomness when signing, so the same seed and message give the same 64
    // bytes and the whole signature can be compared.
    EXPECT_EQ(toHex(ed25519Sign({}, seed)),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
              "655141438e7a100b");

    KeyPairBytes signer = ed25519GenerateKeyPair();
    KeyPairBytes other = ed25519GenerateKeyPair();
    KeyPairBytes subject = x25519GenerateKeyPair();
    // The signed message is itself an X25519 public key, the same use as a signature over a
    // pre-key.
    const Bytes sig = ed25519Sign(subject.publicKey, signer.privateKey);
    ASSERT_EQ(sig.size(), 64u);
    EXPECT_TRUE(ed25519Verify(subject.publicKey, sig, signer.publicKey));
    Bytes otherMessage = subject.publicKey;
    otherMessage[0] ^= 1;
    EXPECT_FALSE(ed25519Verify(otherMessage, sig, signer.publicKey));
    EXPECT_FALSE(ed25519Verify(subject.publicKey, sig, other.publicKey));
    // Malformed input to verification, here a 63-byte signature and then empty keys, gives false
    // like a wrong signature does. Callers have one result to test and no exception to catch.
    EXPECT_FALSE(ed25519Verify(subject.publicKey, Bytes(sig.begin(), sig.end() - 1), signer.publicKey));
    EXPECT_FALSE(ed25519Verify(subject.publicKey, sig, Bytes{}));
    EXPECT_FALSE(ed25519Verify(subject.publicKey, Bytes{}, Bytes{}));
    EXPECT_TRUE(ed25519Verify({}, ed25519Sign({}, seed), pub));
}

TEST(Primitives, LoadedKeysGiveWhatTheirBytesGive) {
    // RFC 7748 6.1 and RFC 8032 test 1 through keys loaded once.
    const Bytes alicePriv = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes bobPub = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const PrivateKey alice = PrivateKey::load(PrivateKey::Type::X25519, alicePriv);
    EXPECT_EQ(toHex(alice.publicKey()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    for (int i = 0; i < 2; ++i) {  // the loaded key serves again and again
        EXPECT_EQ(toHex(x25519SharedSecret(alice, bobPub)),
                  "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    }
    const Bytes seed = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const PrivateKey signer = PrivateKey::load(PrivateKey::Type::Ed25519, seed);
    EXPECT_EQ(ed25519Sign({}, signer), ed25519Sign({}, seed));
    EXPECT_EQ(toHex(signer.publicKey()), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

    // Generated pairs carry their loaded key; copies share it, and the bytes stay the stored form.
    const KeyPairBytes a = x25519GenerateKeyPair();
    const KeyPairBytes b = x25519GenerateKeyPair();
    ASSERT_TRUE(a.loaded.isLoaded());
    KeyPairBytes copy = a;
    // Comparing the pointers shows that copying a pair shares the loaded key; equal key bytes
    // alone would not prove that.
    EXPECT_EQ(copy.loaded.get(), a.loaded.get());
    EXPECT_EQ(x25519SharedSecret(copy.loaded, b.publicKey), x25519SharedSecret(b.privateKey, a.publicKey));
    const KeyPairBytes ed = ed25519GenerateKeyPair();
    EXPECT_TRUE(ed25519Verify(a.publicKey, ed25519Sign(a.publicKey, ed.loaded), ed.publicKey));
    // Pairs rebuilt from bytes load on demand, or once for reuse.
    const KeyPairBytes plain(a.privateKey, a.publicKey);
    EXPECT_FALSE(plain.loaded.isLoaded());
    EXPECT_EQ(x25519Key(plain).publicKey(), a.publicKey);
    EXPECT_TRUE(withLoadedX25519(plain).loaded.isLoaded());
    // The public half is left empty on purpose: the loaded key derives it from the seed, so it
    // must equal the signer's public key.
    EXPECT_EQ(ed25519Key(KeyPairBytes(seed, {})).publicKey(), signer.publicKey());

    // Wrong lengths, no key and a key of the other kind are refused.
    EXPECT_THROW(PrivateKey::load(PrivateKey::Type::X25519, Bytes(31, 1)), std::invalid_argument);
    EXPECT_THROW(x25519SharedSecret(PrivateKey(), b.publicKey), std::invalid_argument);
    EXPECT_THROW(x25519SharedSecret(signer, b.publicKey), std::invalid_argument);
    EXPECT_THROW(ed25519Sign({}, alice), std::invalid_argument);
    EXPECT_THROW(x25519SharedSecret(alice, Bytes(31, 1)), std::invalid_argument);
    EXPECT_THROW(x25519SharedSecret(alice, Bytes(32, 0)), CryptoError);  // low-order point

    // One loaded key with peer after peer (its prepared context is reused), a refused one between.
    const KeyPairBytes c = x25519GenerateKeyPair();
    // The second round matters: it returns to the first peer after a refusal and after another
    // peer. A peer or an error state left behind in the reused context would give a wrong secret
    // or a throw here.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(x25519SharedSecret(a.loaded, b.publicKey), x25519SharedSecret(b.privateKey, a.publicKey));
        EXPECT_THROW(x25519SharedSecret(a.loaded, Bytes(32, 0)), CryptoError);
        EXPECT_EQ(x25519SharedSecret(a.loaded, c.publicKey), x25519SharedSecret(c.privateKey, a.publicKey));
    }
    // Signatures of different messages with one loaded key each verify.
    for (const Bytes& message : {Bytes{}, b.publicKey, Bytes(1000, 7)}) {
        EXPECT_TRUE(ed25519Verify(message, ed25519Sign(message, ed.loaded), ed.publicKey));
    }
}

TEST(Primitives, AesGcmEdges) {
    const Bytes key(32, 7), nonce(12, 9), aad = bytesOf("header");
    // GCM adds no padding, so an empty plaintext seals to the 16-byte tag alone. That tag still
    // covers the header and must be checked on decryption.
    const Bytes tagOnly = aesGcmEncrypt(key, {}, nonce, aad);
    EXPECT_EQ(tagOnly.size(), 16u);
    EXPECT_TRUE(aesGcmDecrypt(key, tagOnly, nonce, aad).empty());

    // Fifteen bytes are one short of a tag, so this is reported as a malformed argument and not as
    // failed authentication. The try block is there to compare the message text as well as the
    // type.
    try {
        aesGcmDecrypt(key, Bytes(15, 0), nonce);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "cipherText too short for GCM tag");
    }

    const Bytes sealed = aesGcmEncrypt(key, bytesOf("hallo"), nonce, aad);
    EXPECT_EQ(sealed.size(), 5u + 16u);
    EXPECT_EQ(textOf(aesGcmDecrypt(key, sealed, nonce, aad)), "hallo");
    Bytes otherKey = key;
    otherKey[31] ^= 1;
    Bytes otherNonce = nonce;
    otherNonce[0] ^= 1;
    // The sealed bytes are ciphertext followed by tag: of the 21 bytes here, the first belongs to
    // the ciphertext and the last to the tag. Changing one bit at either end therefore tests each
    // part separately.
    Bytes otherCipher = sealed;
    otherCipher[0] ^= 1;
    Bytes otherTag = sealed;
    otherTag.back() ^= 1;
    EXPECT_THROW(aesGcmDecrypt(otherKey, sealed, nonce, aad), AuthenticationError);
    EXPECT_THROW(aesGcmDecrypt(key, sealed, otherNonce, aad), AuthenticationError);
    EXPECT_THROW(aesGcmDecrypt(key, otherCipher, nonce, aad), AuthenticationError);
    EXPECT_THROW(aesGcmDecrypt(key, otherTag, nonce, aad), AuthenticationError);
    EXPECT_THROW(aesGcmDecrypt(key, sealed, nonce, bytesOf("other")), AuthenticationError);
    // Leaving out the header counts as a different header, so data sealed with one cannot be
    // opened without it.
    EXPECT_THROW(aesGcmDecrypt(key, sealed, nonce), AuthenticationError);
}

// Each block ends before the next begins, so the second source starts afresh from seed 42 and does
// not continue the first one's sequence.
TEST(Primitives, InjectedRandomSourceGivesFixedKeys) {
    Bytes first, second;
    {
        ScopedRandomSource fixed(std::make_shared<DeterministicRandom>(42));
        first = x25519GenerateKeyPair().publicKey;
    }
    {
        ScopedRandomSource fixed(std::make_shared<DeterministicRandom>(42));
        second = x25519GenerateKeyPair().publicKey;
    }
    EXPECT_EQ(first, second);
    EXPECT_NE(x25519GenerateKeyPair().publicKey, first);  // the system source is back
}

TEST(Base64, StrictDecoding) {
    EXPECT_EQ(base64Encode(bytesOf("foob")), "Zm9vYg==");
    EXPECT_EQ(base64Encode({}), "");
    // Empty text is valid and decodes to an optional holding zero bytes, which is not the same as
    // the empty optional returned for refused text.
    EXPECT_EQ(base64Decode(""), Bytes{});
    // Unused bits before the padding must be zero. In "Zg==" the g is 32 (100000) and its low four
    // bits are clear; in "Zh==" the h is 33 (100001), so it is refused although a lenient decoder
    // would also read "f". Likewise "Zm8=" passes and "Zm9=" does not. The URL alphabet's - and _
    // are refused too.
    const struct {
        const char* text;
        const char* decoded;  // nullptr: must be refused
    } cases[] = {
        {"Zg==", "f"},       {"Zm8=", "fo"},       {"Zm9v", "foo"},    {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"Zg=", nullptr},    {"Zg", nullptr},      {"Zh==", nullptr},  {"Zm9=", nullptr},
        {" Zg==", nullptr},  {"Zg==\n", nullptr},  {"Zm 9v", nullptr}, {"Zm9v\nYmFy", nullptr},
        {"Z===", nullptr},   {"====", nullptr},    {"Zg==Zg==", nullptr}, {"Zm-_", nullptr},
        {"Zm9v====", nullptr}, {"=Zm9", nullptr},
    };
    for (const auto& c : cases) {
        auto got = base64Decode(c.text);
        if (c.decoded) {
            // This must be an ASSERT: it leaves the test before the next line dereferences an
            // empty optional.
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(textOf(*got), c.decoded) << c.text;
        } else {
            EXPECT_FALSE(got) << c.text;
        }
    }
    // Lengths 0 to 69 cover the three remainders modulo 3, so no padding, one sign and two signs
    // all occur. The byte values wrap at 256; for i = 7, 270 becomes 14.
    for (int n = 0; n < 70; ++n) {
        Bytes data(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37 + 11);
        EXPECT_EQ(base64Decode(base64Encode(data)), data);
    }
}

TEST(KeyRecords, JsonFormsAndExceptionTexts) {
    // Four different fill bytes make a swapped field visible. This constructor takes the public
    // half before the private one, while KeyPairBytes takes the private half first, and the types
    // alone would not reveal a mix-up.
    stored::IdentityKeyPair stored(Bytes(32, 1), Bytes(32, 2), Bytes(32, 3), Bytes(32, 4));
    EXPECT_EQ(stored.toJson().dump(),
              R"({"dhPublicKey":")" + base64Encode(Bytes(32, 1)) + R"(","dhPrivateKey":")" + base64Encode(Bytes(32, 2)) +
                  R"(","signingPublicKey":")" + base64Encode(Bytes(32, 3)) + R"(","signingPrivateKey":")" +
                  base64Encode(Bytes(32, 4)) + R"("})");
    IdentityKeyPair protocol = stored.toProtocol();
    EXPECT_EQ(protocol.dh.publicKey, Bytes(32, 1));
    EXPECT_EQ(protocol.dh.privateKey, Bytes(32, 2));
    EXPECT_EQ(protocol.signing.publicKey, Bytes(32, 3));
    EXPECT_EQ(protocol.signing.privateKey, Bytes(32, 4));
    // The comparison goes through JSON, so it covers the four stored fields after a round trip
    // through the protocol form.
    EXPECT_EQ(stored::IdentityKeyPair::fromProtocol(protocol).toJson(), stored.toJson());

    PreKey preKey(7, Bytes(32, 5), Bytes(32, 6));
    EXPECT_EQ(preKey.toJson().dump(), R"({"id":7,"publicKey":")" + base64Encode(Bytes(32, 5)) + R"(","privateKey":")" +
                                          base64Encode(Bytes(32, 6)) + R"("})");

    // what() carries the class prefix for logs, while message() returns the bare text.
    EXPECT_STREQ(SignalException("Empty envelope").what(), "SignalException: Empty envelope");
    EXPECT_EQ(SignalException("Empty envelope").message(), "Empty envelope");
    EXPECT_STREQ(X3DHException("x").what(), "X3DHException: x");
    const InvalidPreKeyBundleException bad("Signed pre-key signature invalid");
    // The derived exception keeps its base's prefix and not its own class name, so texts that
    // match on "X3DHException: " also cover it.
    EXPECT_STREQ(bad.what(), "X3DHException: Signed pre-key signature invalid");
    const X3DHException& asBase = bad;
    EXPECT_EQ(asBase.message(), "Signed pre-key signature invalid");
}
