/*
 * Plays one short exchange between two parties and keeps the keys, the envelopes and both session
 * states for reuse. The constructor installs a counter-driven random source, generates the keys,
 * builds the bundle as a struct and as JSON, then runs the handshake, a reply and one more
 * message. fixture() hands out a single const instance, so a caller copies a session before using
 * it.
 */
#pragma once
// A fixed conversation for the fuzz targets and the seed writer: the same keys and
// envelopes every run, so seeds taken from it reach the real decryption path.
#include "fixed_random.h"
#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/crypto/crypto_error.h"
#include "signal_protocol/errors/signal_exception.h"
#include "signal_protocol/session/signal_session.h"
#include "signal_protocol/x3dh/pre_key_bundle_parser.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>

namespace brenvoly::signal_protocol::fuzzing {

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Fixture {
    IdentityKeyPair alice;
    IdentityKeyPair bob;
    SignedPreKey bobSignedPreKey;
    KeyPairBytes bobOneTime;  // id 5
    PreKeyBundle bundle;
    Json bundleJson;
    std::optional<SignalSession> aliceSession;  // initiator, after one reply
    std::optional<SignalSession> bobSession;    // responder, before `message`
    Bytes preKeyEnvelope;                       // Alice's first message (type 1)
    Bytes message;                              // Alice's third message (type 0)

    Fixture() {
        // Has to come before the first key generation. The draws below share one counter, so
        // reordering them changes the keys and envelopes.
        ScopedRandomSource fixed(std::make_shared<FixedRandom>());
        alice = generateIdentityKeyPair();
        bob = generateIdentityKeyPair();
        bobSignedPreKey = generateSignedPreKey(bob);
        bobOneTime = x25519GenerateKeyPair();
        bundle.identityKey = bob.dh.publicKey;
        bundle.identitySigningKey = bob.signing.publicKey;
        bundle.signedPreKey = bobSignedPreKey.keyPair.publicKey;
        bundle.signature = bobSignedPreKey.signature;
        bundle.oneTimePreKeyId = 5;
        bundle.oneTimePreKey = bobOneTime.publicKey;
        bundleJson = Json::object();
        bundleJson["identityKey"] = base64Encode(bundle.identityKey);
        bundleJson["identitySigningKey"] = base64Encode(bundle.identitySigningKey);
        bundleJson["signedPreKey"] = {{"keyId", 1234}, {"publicKey", base64Encode(bundle.signedPreKey)},
                                      {"signature", base64Encode(bundle.signature)}};
        bundleJson["oneTimePreKey"] = {{"keyId", 5}, {"publicKey", base64Encode(*bundle.oneTimePreKey)}};

        aliceSession = SignalSession::initiate(alice, bundle);
        preKeyEnvelope = aliceSession->encrypt(bytesOf("hallo"));
        auto [session, plain] = SignalSession::receiveInitial(preKeyEnvelope, bob, bobOneTime, bobSignedPreKey.keyPair);
        bobSession = std::move(session);
        // Opening the reply drops Alice's pending header, so her next envelope is type 0.
        aliceSession->decrypt(bobSession->encrypt(bytesOf("servus")));
        // Never given to bobSession here, so a copy of that session can still open it.
        message = aliceSession->encrypt(bytesOf("wie geht's?"));
    }
};

inline const Fixture& fixture() {
    // Built on the first call; C++ makes this initialisation run once even with several threads.
    static const Fixture f;
    return f;
}

}  // namespace brenvoly::signal_protocol::fuzzing
