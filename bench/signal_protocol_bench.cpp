// End-to-end encryption costs against honest floors, each ratio printed after the run.
//
// Message floor: the raw OpenSSL work one message needs, written plainly: two HKDF-SHA-256
// derivations of 32 bytes for the chain step (each an HMAC-SHA-256 extract and one expand block
// on one reused HMAC context), the 12-byte nonce draw (RAND_bytes) and AES-256-GCM over 200
// bytes with the 40-byte header as associated data on one reused cipher context. Goals: a
// message within 3x, with the session's JSON round trip within 10x.
//
// Own-key floors: exactly what `openssl speed ecdhx25519` and `openssl speed ed25519` time, an
// EVP_PKEY_derive on a context prepared once and an EVP_DigestSign on a context prepared once.
// Measured against them: an X25519 agreement and an Ed25519 signature with an own key held
// loaded (goal: within 1.3x), and for comparison the same from the key's raw bytes.
#include "bench_support.h"
#include "signal_protocol/crypto/primitives.h"
#include "signal_protocol/crypto/random_source.h"
#include "signal_protocol/session/signal_session.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <optional>
#include <string>
#include <vector>

using namespace brenvoly::signal_protocol;

namespace {

const Bytes kPlaintext(200, 'x');
constexpr int kBatch = 256;

struct Keys {
    IdentityKeyPair identity = generateIdentityKeyPair();
    SignedPreKey signedPreKey = generateSignedPreKey(identity);
    KeyPairBytes oneTime = x25519GenerateKeyPair();

    PreKeyBundle bundle() const {
        PreKeyBundle b;
        b.identityKey = identity.dh.publicKey;
        b.identitySigningKey = identity.signing.publicKey;
        b.signedPreKey = signedPreKey.keyPair.publicKey;
        b.signature = signedPreKey.signature;
        b.oneTimePreKeyId = 5;
        b.oneTimePreKey = oneTime.publicKey;
        return b;
    }
};

// A session pair after one message each way: both send type-0 envelopes.
struct Conversation {
    Keys alice, bob;
    std::optional<SignalSession> a, b;

    Conversation() {
        a = SignalSession::initiate(alice.identity, bob.bundle());
        auto [session, plain] = SignalSession::receiveInitial(a->encrypt(kPlaintext), bob.identity, bob.oneTime,
                                                              bob.signedPreKey.keyPair);
        b = std::move(session);
        a->decrypt(b->encrypt(kPlaintext));
    }
};

SignalSession jsonRoundTrip(const SignalSession& s) {
    return SignalSession::fromJson(Json::parse(s.toJson().dump()));
}

// ---- The message floor ------------------------------------------------------------------------

// HKDF-SHA-256 (RFC 5869) for one 32-byte output block on one reused HMAC context.
class PlainHkdf {
public:
    PlainHkdf() : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)), ctx_(EVP_MAC_CTX_new(mac_)) {
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        EVP_MAC_CTX_set_params(ctx_, params);
    }
    ~PlainHkdf() {
        EVP_MAC_CTX_free(ctx_);
        EVP_MAC_free(mac_);
    }
    PlainHkdf(const PlainHkdf&) = delete;
    PlainHkdf& operator=(const PlainHkdf&) = delete;

    void derive32(const Bytes& ikm, const Bytes& salt, const Bytes& info, unsigned char* out) {
        unsigned char prk[32];
        std::size_t len = 0;
        EVP_MAC_init(ctx_, salt.data(), salt.size(), nullptr);
        EVP_MAC_update(ctx_, ikm.data(), ikm.size());
        EVP_MAC_final(ctx_, prk, &len, sizeof prk);
        const unsigned char counter = 1;
        EVP_MAC_init(ctx_, prk, sizeof prk, nullptr);
        EVP_MAC_update(ctx_, info.data(), info.size());
        EVP_MAC_update(ctx_, &counter, 1);
        EVP_MAC_final(ctx_, out, &len, 32);
    }

private:
    EVP_MAC* mac_;
    EVP_MAC_CTX* ctx_;
};

void floorOneMessage(benchmark::State& state) {
    PlainHkdf hkdf;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_CIPHER_CTX* gcm = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(gcm, cipher, nullptr, nullptr, nullptr);
    const Bytes chainKey = randomBytes(32), zero(32, 0), mkInfo{0x01}, nextInfo{0x02};
    const Bytes header(40, 7);
    unsigned char mk[32], next[32], nonce[12];
    std::vector<unsigned char> sealed(kPlaintext.size() + 16);
    for (auto _ : state) {
        hkdf.derive32(chainKey, zero, mkInfo, mk);
        hkdf.derive32(chainKey, zero, nextInfo, next);
        RAND_bytes(nonce, sizeof nonce);
        int len = 0;
        EVP_EncryptInit_ex2(gcm, nullptr, mk, nonce, nullptr);
        EVP_EncryptUpdate(gcm, nullptr, &len, header.data(), static_cast<int>(header.size()));
        EVP_EncryptUpdate(gcm, sealed.data(), &len, kPlaintext.data(), static_cast<int>(kPlaintext.size()));
        EVP_EncryptFinal_ex(gcm, sealed.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(gcm, EVP_CTRL_AEAD_GET_TAG, 16, sealed.data() + kPlaintext.size());
        benchmark::DoNotOptimize(next);
        benchmark::DoNotOptimize(sealed.data());
    }
    EVP_CIPHER_CTX_free(gcm);
    EVP_CIPHER_free(cipher);
}

// With `JsonRoundTrip` the sender's session is also written to JSON and read back after each
// message, as the app's store does.
template <bool JsonRoundTrip>
void encryptMessage(benchmark::State& state) {
    Conversation c;
    for (auto _ : state) {
        Bytes envelope = c.a->encrypt(kPlaintext);
        if constexpr (JsonRoundTrip) {
            c.a = jsonRoundTrip(*c.a);
        }
        benchmark::DoNotOptimize(envelope.data());
    }
}

// Envelopes are made in batches outside the timing. With `JsonRoundTrip` the receiver's session
// is also written to JSON and read back after each message.
template <bool JsonRoundTrip>
void decryptMessage(benchmark::State& state) {
    Conversation c;
    std::vector<Bytes> batch;
    int next = kBatch;
    for (auto _ : state) {
        if (next == kBatch) {
            state.PauseTiming();
            batch.clear();
            for (int i = 0; i < kBatch; ++i) batch.push_back(c.a->encrypt(kPlaintext));
            next = 0;
            state.ResumeTiming();
        }
        Bytes plain = c.b->decrypt(batch[static_cast<std::size_t>(next++)]);
        if constexpr (JsonRoundTrip) {
            c.b = jsonRoundTrip(*c.b);
        }
        benchmark::DoNotOptimize(plain.data());
    }
}

// Both sides: the initiator's X3DH and first pre-key message, the responder's session from it.
void x3dhSessionSetup(benchmark::State& state) {
    Keys alice, bob;
    const PreKeyBundle bundle = bob.bundle();
    for (auto _ : state) {
        SignalSession a = SignalSession::initiate(alice.identity, bundle);
        auto result = SignalSession::receiveInitial(a.encrypt(kPlaintext), bob.identity, bob.oneTime, bob.signedPreKey.keyPair);
        benchmark::DoNotOptimize(result.second.data());
    }
}

// ---- Own keys against `openssl speed` ---------------------------------------------------------

// What the product signs: a 32-byte public key.
const Bytes& signedMessage() {
    static const Bytes message = x25519GenerateKeyPair().publicKey;
    return message;
}

EVP_PKEY* newKey(const char* type) {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

// As `openssl speed ecdhx25519`: one derive context prepared once, derived again and again.
void floorOpensslX25519(benchmark::State& state) {
    EVP_PKEY* own = newKey("X25519");
    EVP_PKEY* peer = newKey("X25519");
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, peer);
    unsigned char secret[32];
    for (auto _ : state) {
        std::size_t len = sizeof secret;
        if (EVP_PKEY_derive(ctx, secret, &len) != 1) state.SkipWithError("derive failed");
        benchmark::DoNotOptimize(secret);
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(own);
}

// As `openssl speed ed25519` (signing): one signing context prepared once, signing again and again.
void floorOpensslEd25519(benchmark::State& state) {
    EVP_PKEY* key = newKey("ED25519");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    const Bytes& message = signedMessage();
    unsigned char signature[64];
    for (auto _ : state) {
        std::size_t len = sizeof signature;
        if (EVP_DigestSign(ctx, signature, &len, message.data(), message.size()) != 1) state.SkipWithError("sign failed");
        benchmark::DoNotOptimize(signature);
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
}

// An agreement with an own key as the encryption service holds it while the user is logged in.
void ownKeyAgreement(benchmark::State& state) {
    const KeyPairBytes own = withLoadedX25519(KeyPairBytes(x25519GenerateKeyPair().privateKey, {}));
    const Bytes peer = x25519GenerateKeyPair().publicKey;
    for (auto _ : state) {
        Bytes secret = x25519SharedSecret(own.loaded, peer);
        benchmark::DoNotOptimize(secret.data());
    }
}

void ownKeySignature(benchmark::State& state) {
    const KeyPairBytes own = withLoadedEd25519(KeyPairBytes(ed25519GenerateKeyPair().privateKey, {}));
    for (auto _ : state) {
        Bytes signature = ed25519Sign(signedMessage(), own.loaded);
        benchmark::DoNotOptimize(signature.data());
    }
}

// The same from raw bytes: the library rebuilds the key (and its public half) on every call.
void rawBytesAgreement(benchmark::State& state) {
    const Bytes own = x25519GenerateKeyPair().privateKey;
    const Bytes peer = x25519GenerateKeyPair().publicKey;
    for (auto _ : state) {
        Bytes secret = x25519SharedSecret(own, peer);
        benchmark::DoNotOptimize(secret.data());
    }
}

void rawBytesSignature(benchmark::State& state) {
    const Bytes seed = ed25519GenerateKeyPair().privateKey;
    for (auto _ : state) {
        Bytes signature = ed25519Sign(signedMessage(), seed);
        benchmark::DoNotOptimize(signature.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("floor/hkdf2_nonce_aesgcm_200B", floorOneMessage);
    benchmark::RegisterBenchmark("session/encrypt_200B", encryptMessage<false>);
    benchmark::RegisterBenchmark("session/decrypt_200B", decryptMessage<false>);
    benchmark::RegisterBenchmark("session/encrypt_200B_json_roundtrip", encryptMessage<true>);
    benchmark::RegisterBenchmark("session/decrypt_200B_json_roundtrip", decryptMessage<true>);
    benchmark::RegisterBenchmark("session/x3dh_setup", x3dhSessionSetup);
    benchmark::RegisterBenchmark("floor/openssl_speed_ecdhx25519", floorOpensslX25519);
    benchmark::RegisterBenchmark("own_key/x25519_agreement", ownKeyAgreement);
    benchmark::RegisterBenchmark("raw_bytes/x25519_agreement", rawBytesAgreement);
    benchmark::RegisterBenchmark("floor/openssl_speed_ed25519_sign", floorOpensslEd25519);
    benchmark::RegisterBenchmark("own_key/ed25519_sign", ownKeySignature);
    benchmark::RegisterBenchmark("raw_bytes/ed25519_sign", rawBytesSignature);
    return brenvoly::bench::runBenchmarks(
        argc, argv,
        "Ratio to the floor (aims: message <= 3x, with JSON round trip <= 10x; own-key agreement and "
        "signature <= 1.3x)",
        {
            {"session/encrypt_200B", "floor/hkdf2_nonce_aesgcm_200B"},
            {"session/decrypt_200B", "floor/hkdf2_nonce_aesgcm_200B"},
            {"session/encrypt_200B_json_roundtrip", "floor/hkdf2_nonce_aesgcm_200B"},
            {"session/decrypt_200B_json_roundtrip", "floor/hkdf2_nonce_aesgcm_200B"},
            {"own_key/x25519_agreement", "floor/openssl_speed_ecdhx25519"},
            {"raw_bytes/x25519_agreement", "floor/openssl_speed_ecdhx25519"},
            {"own_key/ed25519_sign", "floor/openssl_speed_ed25519_sign"},
            {"raw_bytes/ed25519_sign", "floor/openssl_speed_ed25519_sign"},
        },
        40);
}
