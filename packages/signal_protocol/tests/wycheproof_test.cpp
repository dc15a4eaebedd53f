// Every applicable Wycheproof case of the four primitives, read in place.
#include "signal_protocol/crypto/primitives.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace brenvoly::signal_protocol;
using namespace brenvoly::signal_protocol::testing;

namespace {

// Reports the missing file but cannot skip the test itself: GTEST_SKIP returns from the function
// it stands in, so each test has to call it in its own body.
std::optional<Json> vectorsOrSkip(const std::string& name) {
    auto vectors = loadWycheproof(name);
    if (!vectors) std::cout << "[  SKIPPED ] Wycheproof vectors not found: " << name << '\n';
    return vectors;
}

bool hasFlag(const Json& test, const char* flag) {
    const auto& flags = test["flags"];
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

}  // namespace

TEST(Wycheproof, X25519) {
    auto vectors = vectorsOrSkip("x25519_test.json");
    if (!vectors) GTEST_SKIP() << "x25519_test.json absent";
    int checked = 0;
    for (const auto& group : (*vectors)["testGroups"]) {
        // Keeps to the one curve that the function under test implements.
        if (group["curve"] != "curve25519") continue;
        for (const auto& t : group["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            const Bytes priv = hex(t["private"]), pub = hex(t["public"]);
            const std::string result = t["result"];
            // An all-zero output (low-order public key) is refused by the library; every other
            // case, valid or acceptable, must give the expected secret.
            if (result == "invalid" || hasFlag(t, "ZeroSharedSecret")) {
                EXPECT_THROW(x25519SharedSecret(priv, pub), CryptoError);
            } else {
                // Comparing as hex matches the form in the vectors and keeps a failure readable.
                EXPECT_EQ(toHex(x25519SharedSecret(priv, pub)), t["shared"].get<std::string>());
            }
            ++checked;
        }
    }
    // Guards against a run that passes because the loops found nothing, for instance when a filter
    // no longer matches the file.
    EXPECT_GT(checked, 500);
}

TEST(Wycheproof, Ed25519Verify) {
    auto vectors = vectorsOrSkip("ed25519_test.json");
    if (!vectors) GTEST_SKIP() << "ed25519_test.json absent";
    int checked = 0;
    for (const auto& group : (*vectors)["testGroups"]) {
        const Bytes pub = hex(group["publicKey"]["pk"]);
        for (const auto& t : group["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            // The call must answer false for a bad signature. If it threw, for example on a wrong
            // length, the test would fail as well.
            EXPECT_EQ(ed25519Verify(hex(t["msg"]), hex(t["sig"]), pub), t["result"] == "valid");
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

TEST(Wycheproof, AesGcm256) {
    auto vectors = vectorsOrSkip("aes_gcm_test.json");
    if (!vectors) GTEST_SKIP() << "aes_gcm_test.json absent";
    int checked = 0;
    for (const auto& group : (*vectors)["testGroups"]) {
        // Sizes are in bits. This leaves AES-256 with a 12 byte nonce and a 16 byte tag; other
        // groups are passed over and not counted.
        if (group["keySize"] != 256 || group["ivSize"] != 96 || group["tagSize"] != 128) continue;
        for (const auto& t : group["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            const Bytes key = hex(t["key"]), iv = hex(t["iv"]), aad = hex(t["aad"]), msg = hex(t["msg"]);
            Bytes sealed = hex(t["ct"]);
            const Bytes tag = hex(t["tag"]);
            // The vectors store ciphertext and tag apart, while the library's sealed form is the
            // ciphertext with the tag right behind it.
            sealed.insert(sealed.end(), tag.begin(), tag.end());
            if (t["result"] == "valid") {
                // With key and nonce given, GCM is deterministic, so the encrypted bytes can be
                // compared directly and not just opened again.
                EXPECT_EQ(aesGcmEncrypt(key, msg, iv, aad), sealed);
                EXPECT_EQ(aesGcmDecrypt(key, sealed, iv, aad), msg);
            } else {
                // Refusal must be this exception type, so that a failed tag can be told from other
                // errors.
                EXPECT_THROW(aesGcmDecrypt(key, sealed, iv, aad), AuthenticationError);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
}

TEST(Wycheproof, HkdfSha256) {
    auto vectors = vectorsOrSkip("hkdf_sha256_test.json");
    if (!vectors) GTEST_SKIP() << "hkdf_sha256_test.json absent";
    int checked = 0;
    for (const auto& group : (*vectors)["testGroups"]) {
        for (const auto& t : group["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            const Bytes ikm = hex(t["ikm"]), salt = hex(t["salt"]), info = hex(t["info"]);
            const std::size_t size = t["size"];
            if (t["result"] == "valid") {
                // The salt comes last here, after info and size. Both are byte strings, so a swap
                // would compile and show up as a wrong result.
                EXPECT_EQ(toHex(hkdfSha256(ikm, info, size, salt)), t["okm"].get<std::string>());
            } else {
                // HKDF with SHA-256 can give at most 255 * 32 = 8160 bytes. A request that cannot
                // be met has to throw, never return a shorter key.
                EXPECT_THROW(hkdfSha256(ikm, info, size, salt), CryptoError);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 80);
}
