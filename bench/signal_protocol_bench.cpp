// End-to-end encryption costs against their floor: the raw primitive work one message needs
// (two HKDF-SHA-256 calls for the chain step plus one AES-256-GCM over 200 bytes).
// Prints the ratio of every case to that floor after the run.
#include "signal_protocol/crypto/primitives.h"
#include "signal_protocol/crypto/random_source.h"
#include "signal_protocol/session/signal_session.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <map>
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

void floorOneMessage(benchmark::State& state) {
    const Bytes chainKey = randomBytes(32), zero(32, 0), mkInfo{0x01}, nextInfo{0x02};
    const Bytes nonce = randomBytes(12), aad(40, 7);
    for (auto _ : state) {
        Bytes mk = hkdfSha256(chainKey, mkInfo, 32, zero);
        Bytes next = hkdfSha256(chainKey, nextInfo, 32, zero);
        Bytes sealed = aesGcmEncrypt(mk, kPlaintext, nonce, aad);
        benchmark::DoNotOptimize(next.data());
        benchmark::DoNotOptimize(sealed.data());
    }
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

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so logs of the run stay readable.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("floor/hkdf2_aesgcm_200B", floorOneMessage);
    benchmark::RegisterBenchmark("session/encrypt_200B", encryptMessage<false>);
    benchmark::RegisterBenchmark("session/decrypt_200B", decryptMessage<false>);
    benchmark::RegisterBenchmark("session/encrypt_200B_json_roundtrip", encryptMessage<true>);
    benchmark::RegisterBenchmark("session/decrypt_200B_json_roundtrip", decryptMessage<true>);
    benchmark::RegisterBenchmark("session/x3dh_setup", x3dhSessionSetup);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto floor = reporter.times.find("floor/hkdf2_aesgcm_200B");
    if (floor == reporter.times.end() || floor->second <= 0) return 0;
    std::printf("\nRatio to the floor (%s = %.0f ns); aims: message <= 3x, with JSON round trip <= 10x\n",
                floor->first.c_str(), floor->second);
    for (const auto& [name, time] : reporter.times) std::printf("  %-40s %8.2fx\n", name.c_str(), time / floor->second);
    return 0;
}
