/*
 * Drives SignalSession through its wire envelopes and its JSON form. One party initiates from the
 * other's bundle, and its first envelope carries the header from which receiveInitial builds the
 * responder's session; after that both sides exchange the results of encrypt and decrypt. Until a
 * reply has been decrypted the initiator keeps sending type 1 envelopes, afterwards type 0. The
 * JSON dump of a session serves as a fingerprint: equal dumps around a failing call show that it
 * left the stored state alone. Party numbers its one-time keys from 40, which is where the ids in
 * the expectations come from.
 */
#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/errors/signal_exception.h"
#include "signal_protocol/session/signal_session.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

using namespace brenvoly::signal_protocol;
using namespace brenvoly::signal_protocol::testing;

namespace {

// Both parties with their sessions. The sessions are optional because establish fills them one
// after the other. Alice needs no one-time keys since she initiates; Bob owns ids 40 and 41.
struct Established {
    Party alice = Party::create(0);
    Party bob = Party::create(2);
    std::optional<SignalSession> a;
    std::optional<SignalSession> b;
};

// Alice initiates against Bob's bundle (with or without a one-time key) and Bob answers once.
Established establish(bool withOneTimeKey = true) {
    Established e;
    e.a = SignalSession::initiate(e.alice.identity, e.bob.bundle(withOneTimeKey ? std::optional<std::size_t>(0) : std::nullopt));
    const Bytes first = e.a->encrypt(bytesOf("hallo"));
    // The id is read from the envelope itself and looked up in Bob's keys. Without an id both
    // calls give nullopt, so the same line serves both kinds of bundle.
    auto [session, plain] = SignalSession::receiveInitial(first, e.bob.identity, e.bob.oneTimePair(SignalSession::preKeyOneTimeId(first)),
                                                          e.bob.signedPreKey.keyPair);
    EXPECT_EQ(textOf(plain), "hallo");
    e.b = std::move(session);
    // Opening Bob's answer is what moves Alice past the pre-key stage. Tests that expect a type 0
    // envelope from e.a rely on this step.
    EXPECT_EQ(textOf(e.a->decrypt(e.b->encrypt(bytesOf("servus")))), "servus");
    return e;
}

std::string dump(const SignalSession& s) { return s.toJson().dump(); }

// Answers the reloaded session rather than the original, so that a caller can carry on with it and
// show that the stored form holds all that later messages need.
SignalSession roundTrip(const SignalSession& s) {
    const std::string text = dump(s);
    SignalSession back = SignalSession::fromJson(Json::parse(text));
    EXPECT_EQ(dump(back), text);  // byte-identical after the round trip
    return back;
}

}  // namespace

TEST(SignalSession, PreKeyMessagesWithAndWithoutOneTimeKey) {
    for (bool withOtk : {true, false}) {
        SCOPED_TRACE(withOtk ? "with one-time key" : "without one-time key");
        const Party alice = Party::create(0), bob = Party::create(2);
        // Index 1 picks the second one-time key, whose id is 41, so a lookup that just took the
        // first key would be noticed.
        SignalSession a = SignalSession::initiate(alice.identity, bob.bundle(withOtk ? std::optional<std::size_t>(1) : std::nullopt));
        EXPECT_FALSE(a.established());
        const Bytes m1 = a.encrypt(bytesOf("1")), m2 = a.encrypt(bytesOf("2")), m3 = a.encrypt(bytesOf("3"));
        for (const Bytes* m : {&m1, &m2, &m3}) {
            EXPECT_TRUE(SignalSession::isPreKeyMessage(*m));
            // Bytes 1 to 69 are idh, eph, flag and id, 32 + 32 + 1 + 4. Without an id the last
            // four already belong to the ratchet message's dh, which also stays the same because
            // Alice has had no reply and is still on her first sending chain.
            EXPECT_EQ(Bytes(m->begin() + 1, m->begin() + 70), Bytes(m1.begin() + 1, m1.begin() + 70));
        }
        EXPECT_EQ(Bytes(m1.begin() + 1, m1.begin() + 33), alice.identity.dh.publicKey);
        if (withOtk) {
            EXPECT_EQ(m1[65], 0x01);
            EXPECT_EQ(SignalSession::preKeyOneTimeId(m1), std::optional<std::uint32_t>(41));
            // The id is written with its highest byte first, so 41 ends up in the last of the four
            // bytes.
            EXPECT_EQ(Bytes(m1.begin() + 66, m1.begin() + 70), (Bytes{0, 0, 0, 41}));
        } else {
            // With no id the header ends after 1 + 32 + 32 + 1 = 66 bytes.
            EXPECT_EQ(m1[65], 0x00);
            EXPECT_FALSE(SignalSession::preKeyOneTimeId(m1));
            // The ratchet message starts right after the flag.
            EXPECT_EQ(RatchetMessage::deserialize(ByteView(m1).subspan(66)).dh, a.ratchet().dhs().publicKey);
        }
        // The responder is created from the second message; the first and third follow.
        auto [b, plain] = SignalSession::receiveInitial(m2, bob.identity, bob.oneTimePair(SignalSession::preKeyOneTimeId(m2)),
                                                        bob.signedPreKey.keyPair);
        EXPECT_EQ(textOf(plain), "2");
        EXPECT_TRUE(b.established());
        EXPECT_FALSE(b.pending());
        // Bob has opened number 2 first, so the third message is next in order and the first needs
        // a key that was set aside when he skipped over it.
        EXPECT_EQ(textOf(b.decrypt(m3)), "3");
        EXPECT_EQ(textOf(b.decrypt(m1)), "1");
        const Bytes reply = b.encrypt(bytesOf("antwort"));
        EXPECT_EQ(reply[0], 0x00);
        EXPECT_EQ(textOf(a.decrypt(reply)), "antwort");
        // Decrypting the reply proves to Alice that Bob has the session, so she drops the pending
        // header and her next envelope starts with 0x00.
        EXPECT_TRUE(a.established());
        EXPECT_FALSE(a.pending());
        EXPECT_EQ(a.encrypt(bytesOf("x"))[0], 0x00);
    }
}

// The envelope names id 40 but the caller passes no pair for it. The session must refuse with the
// id in the text instead of agreeing on a secret without that key.
TEST(SignalSession, PreKeyMessageNeedsTheNamedOneTimeKey) {
    const Party alice = Party::create(0), bob = Party::create(1);
    SignalSession a = SignalSession::initiate(alice.identity, bob.bundle(0));
    const Bytes m = a.encrypt(bytesOf("x"));
    EXPECT_EQ(thrownText<InvalidPreKeyBundleException>(
                  [&] { SignalSession::receiveInitial(m, bob.identity, std::nullopt, bob.signedPreKey.keyPair); }),
              "X3DHException: Missing one-time pre-key for id 40");
}

TEST(SignalSession, BundleWithBadSignatureIsRefused) {
    const Party alice = Party::create(0), bob = Party::create(1);
    PreKeyBundle bundle = bob.bundle(0);
    // A single flipped bit is enough. The bundle is a copy built by Party, so Bob's own signature
    // stays intact.
    bundle.signature[10] ^= 0x01;
    EXPECT_EQ(thrownText<InvalidPreKeyBundleException>([&] { SignalSession::initiate(alice.identity, bundle); }),
              "X3DHException: Signed pre-key signature invalid");
}

TEST(SignalSession, ConversationAcrossTurnsOutOfOrderWithJsonReloads) {
    Established e = establish();
    // The fixed seed repeats the delivery order from run to run with the same standard library,
    // although the keys differ each time.
    std::mt19937 shuffle(1234);
    std::map<std::string, int> opened;
    int counter = 0;
    // Messages held back across turns, delivered later.
    std::vector<std::pair<Bytes, std::string>> lateForBob, lateForAlice;
    for (int turn = 0; turn < 24; ++turn) {
        const bool aliceSends = turn % 2 == 0;
        SignalSession& sender = aliceSends ? *e.a : *e.b;
        SignalSession& receiver = aliceSends ? *e.b : *e.a;
        auto& late = aliceSends ? lateForBob : lateForAlice;
        // Batches grow from one to five messages and start again, so turn 0 sends one, turn 4
        // sends five and turn 5 sends one.
        const int count = 1 + turn % 5;
        std::vector<std::pair<Bytes, std::string>> batch;
        for (int i = 0; i < count; ++i) {
            const std::string text = "msg " + std::to_string(++counter);
            batch.emplace_back(sender.encrypt(bytesOf(text)), text);
        }
        // Hold the first message of every third batch back for a later turn.
        if (turn % 3 == 0 && batch.size() > 1) {
            // The receiver opens later messages of the batch first and has to keep the key of this
            // one. A batch of a single message is never held back, or the turn would deliver
            // nothing and the other side could not move its ratchet on.
            late.push_back(batch.front());
            batch.erase(batch.begin());
        }
        std::shuffle(batch.begin(), batch.end(), shuffle);
        for (const auto& [envelope, text] : batch) {
            EXPECT_EQ(textOf(receiver.decrypt(envelope)), text);
            ++opened[text];
        }
        // Deliver what was held back two turns ago, from an older chain.
        if (turn % 4 == 3) {
            // The condition holds on odd turns, when Bob sends, so this empties Alice's list: the
            // message held at turn 9 arrives at turn 11. Bob's, held at turns 6, 12 and 18, wait
            // until after the last turn.
            for (const auto& [envelope, text] : late) {
                EXPECT_EQ(textOf(receiver.decrypt(envelope)), text);
                ++opened[text];
            }
            late.clear();
        }
        // Both sides are stored and read back mid-stream now and then.
        if (turn % 5 == 2) {
            // Reloads happen at turns 2, 7, 12, 17 and 22. At turn 12 Bob still owes himself the
            // messages held at turns 6 and 12, so their skipped keys must survive the JSON form.
            e.a = roundTrip(*e.a);
            e.b = roundTrip(*e.b);
        }
    }
    for (auto* late : {&lateForBob, &lateForAlice}) {
        // The address of the list tells who the messages are for.
        SignalSession& receiver = late == &lateForBob ? *e.b : *e.a;
        for (const auto& [envelope, text] : *late) {
            EXPECT_EQ(textOf(receiver.decrypt(envelope)), text);
            ++opened[text];
        }
    }
    // The map size shows that each text sent was opened, and the counts below show that none was
    // opened twice. Empty skipped stores then mean that each key set aside was used up and
    // removed.
    EXPECT_EQ(opened.size(), static_cast<std::size_t>(counter));
    for (const auto& [text, times] : opened) EXPECT_EQ(times, 1) << text;
    EXPECT_TRUE(e.a->ratchet().skipped().empty());
    EXPECT_TRUE(e.b->ratchet().skipped().empty());
}

TEST(SignalSession, TamperedEnvelopesLeaveTheSessionUnchanged) {
    Established e = establish();
    const Bytes genuine = e.a->encrypt(bytesOf("unverändert"));
    ASSERT_EQ(genuine[0], 0x00);
    // Offsets in a type-0 envelope: 0 type, 1-32 dh, 33-36 pn, 37-40 n, 41-52 nonce, then ciphertext, last 16 tag.
    const std::size_t tag = genuine.size() - 16;
    // One flip per field of the envelope, at its edges where it has several bytes. Mask 0x01 turns
    // type 0 into 1 and 0x07 turns it into the unknown type 7. X25519 ignores the top bit of a
    // public key's last byte, so the flip at offset 32 leaves the shared secret as it was and the
    // envelope must still be refused.
    const struct {
        const char* region;
        std::size_t offset;
        std::uint8_t mask;
    } flips[] = {
        {"type to pre-key", 0, 0x01}, {"type unknown", 0, 0x07}, {"dh first", 1, 0x01}, {"dh last", 32, 0x80},
        {"pn", 36, 0x01},             {"pn high", 33, 0x80},     {"n", 40, 0x01},      {"n high", 37, 0x80},
        {"nonce first", 41, 0x01},    {"nonce last", 52, 0x01},  {"ciphertext", 53, 0x01}, {"ciphertext end", tag - 1, 0x01},
        {"tag first", tag, 0x01},     {"tag last", genuine.size() - 1, 0x01},
    };
    const std::string before = dump(*e.b);
    for (const auto& f : flips) {
        Bytes forged = genuine;
        forged[f.offset] ^= f.mask;
        // The exception type is left open because the regions fail at different stages, some while
        // parsing and some at authentication.
        EXPECT_ANY_THROW(e.b->decrypt(forged)) << f.region;
        EXPECT_EQ(dump(*e.b), before) << f.region;
    }
    // A cut at 40 loses the last byte of n, and one at 41 ends right before the nonce. A cut at 68
    // is one byte short of the 53 header bytes plus a 16 byte tag, and the last one drops the tag
    // whole.
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(40), std::size_t(41), std::size_t(68), tag}) {
        EXPECT_THROW(e.b->decrypt(ByteView(genuine).first(cut)), SignalException) << "cut at " << cut;
        EXPECT_EQ(dump(*e.b), before);
    }
    Bytes longer = genuine;
    // The extra byte shifts the last 16 bytes by one, so what is read as the tag no longer
    // matches.
    longer.push_back(0);
    EXPECT_ANY_THROW(e.b->decrypt(longer));
    EXPECT_EQ(dump(*e.b), before);

    // The untouched envelope still opens, so none of the failed attempts used up its message key.
    EXPECT_EQ(textOf(e.b->decrypt(genuine)), "unverändert");
    // A replay fails and changes nothing.
    const std::string after = dump(*e.b);
    EXPECT_ANY_THROW(e.b->decrypt(genuine));
    EXPECT_EQ(dump(*e.b), after);
}

TEST(SignalSession, TamperedPreKeyMessagesAreRefused) {
    const Party alice = Party::create(0), bob = Party::create(1);
    SignalSession a = SignalSession::initiate(alice.identity, bob.bundle(0));
    const Bytes genuine = a.encrypt(bytesOf("erste"));
    const std::size_t tag = genuine.size() - 16;
    // 0 type, 1-32 idh, 33-64 eph, 65 flag, 66-69 otk, 70-101 dh, 102-105 pn, 106-109 n, 110-121 nonce, ciphertext, tag.
    const struct {
        // The rows follow the layout above. Flipping the flag turns 1 into 0, which hides the id,
        // and flipping the last id byte turns 40 into 41, which Bob does not own.
        const char* region;
        std::size_t offset;
        std::uint8_t mask;
    } flips[] = {
        {"type", 0, 0x01},  {"idh", 1, 0x01},  {"eph", 40, 0x01},  {"flag", 65, 0x01},      {"otk", 69, 0x01},
        {"dh", 70, 0x01},   {"pn", 105, 0x01}, {"n", 109, 0x01},   {"nonce", 110, 0x01},    {"ciphertext", 122, 0x01},
        {"tag", tag, 0x01},
    };
    for (const auto& f : flips) {
        Bytes forged = genuine;
        forged[f.offset] ^= f.mask;
        // The id is taken from the forged bytes, as a receiver would do, so the flips of type,
        // flag and id also change which one-time pair is passed in.
        EXPECT_ANY_THROW(SignalSession::receiveInitial(forged, bob.identity, bob.oneTimePair(SignalSession::preKeyOneTimeId(forged)),
                                                       bob.signedPreKey.keyPair))
            << f.region;
    }
    auto [b, plain] = SignalSession::receiveInitial(genuine, bob.identity, bob.oneTimePair(40), bob.signedPreKey.keyPair);
    EXPECT_EQ(textOf(plain), "erste");
}

TEST(SignalSession, MalformedEnvelopes) {
    Established e = establish();
    const Bytes genuine = e.a->encrypt(bytesOf("x"));
    auto decryptText = [&](const Bytes& envelope) {
        return thrownText<SignalException>([&] { e.b->decrypt(envelope); });
    };
    EXPECT_EQ(decryptText({}), "SignalException: Empty envelope");
    EXPECT_EQ(decryptText({7, 1, 2}), "SignalException: Unknown envelope type 7");
    EXPECT_EQ(decryptText({255}), "SignalException: Unknown envelope type 255");
    // The type byte leaves 39 bytes for the ratchet message, fewer than its header needs.
    EXPECT_EQ(decryptText(Bytes(40, 0)), "SignalException: RatchetMessage too short");
    // Pre-key envelopes cut inside their header: refused, never read past the end.
    for (std::size_t size : {1u, 2u, 33u, 65u}) {
        Bytes cut(size, 0x01);
        EXPECT_EQ(decryptText(cut), "SignalException: Pre-key envelope too short") << size;
    }
    // Filling with 0x01 sets both the type and the flag at index 65. The flag promises four id
    // bytes up to index 69, which even the 69 byte buffer, ending at index 68, does not hold.
    for (std::size_t size : {66u, 67u, 69u}) {
        Bytes cut(size, 0x01);
        EXPECT_EQ(decryptText(cut), "SignalException: Pre-key envelope too short") << size;
        EXPECT_FALSE(SignalSession::preKeyOneTimeId(cut)) << size;
    }
    // With the flag cleared the 66 bytes are a complete header, so the complaint now comes from
    // the empty ratchet message behind it.
    Bytes noOtk(66, 0x01);
    noOtk[65] = 0x00;
    EXPECT_EQ(decryptText(noOtk), "SignalException: RatchetMessage too short");
    EXPECT_EQ(thrownText<SignalException>([&] {
                  SignalSession::receiveInitial(genuine, e.bob.identity, std::nullopt, e.bob.signedPreKey.keyPair);
              }),
              "SignalException: Not a pre-key message");
    // The same session took all the malformed input above and still opens a genuine envelope.
    EXPECT_EQ(textOf(e.b->decrypt(genuine)), "x");
}

TEST(SignalSession, PreKeyIdAndTypeProbes) {
    EXPECT_FALSE(SignalSession::isPreKeyMessage({}));
    EXPECT_FALSE(SignalSession::isPreKeyMessage(Bytes{0x00, 0x01}));
    EXPECT_TRUE(SignalSession::isPreKeyMessage(Bytes{0x01}));
    // 70 bytes are exactly a header with an id, with nothing behind it. The probe needs no ratchet
    // message to follow.
    Bytes withId(70, 0);
    withId[0] = 0x01;
    withId[65] = 0x01;
    withId[69] = 42;
    EXPECT_EQ(SignalSession::preKeyOneTimeId(withId), std::optional<std::uint32_t>(42));
    // Sets the highest byte of the id: 42 is 0x2A, so the result is 0xFF00002A. It must come back
    // as an unsigned value, not as a negative one.
    withId[66] = 0xFF;
    EXPECT_EQ(SignalSession::preKeyOneTimeId(withId), std::optional<std::uint32_t>(0xFF00002Au));
    Bytes typeZero = withId;
    typeZero[0] = 0x00;
    EXPECT_FALSE(SignalSession::preKeyOneTimeId(typeZero));
    Bytes flagTwo = withId;
    // Only the value 0x01 announces an id; other values are not taken as a yes.
    flagTwo[65] = 0x02;
    EXPECT_FALSE(SignalSession::preKeyOneTimeId(flagTwo));
    EXPECT_FALSE(SignalSession::preKeyOneTimeId(ByteView(withId).first(65)));
    EXPECT_FALSE(SignalSession::preKeyOneTimeId({}));
}

TEST(SignalSession, TypeOneEnvelopeOnAnExistingSessionIgnoresItsHeader) {
    const Party alice = Party::create(0), bob = Party::create(1);
    SignalSession a = SignalSession::initiate(alice.identity, bob.bundle(0));
    auto [b, plain] = SignalSession::receiveInitial(a.encrypt(bytesOf("1")), bob.identity, bob.oneTimePair(40), bob.signedPreKey.keyPair);
    Bytes second = a.encrypt(bytesOf("2"));
    // The flag and the id from index 65 on stay as they are. Bob's session already exists, so
    // decrypt reads neither key from the header and does not authenticate them, whereas
    // receiveInitial derives the secret from them.
    for (std::size_t i = 1; i < 65; ++i) second[i] ^= 0x5A;  // idh and eph only
    EXPECT_EQ(textOf(b.decrypt(second)), "2");
}

TEST(SignalSession, JsonForm) {
    const Party alice = Party::create(0), bob = Party::create(1);
    SignalSession a = SignalSession::initiate(alice.identity, bob.bundle(0));
    const Json j = a.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The order is compared as well, and it is not alphabetical, so the order in which keys are
    // written belongs to the stored form.
    EXPECT_EQ(keys, (std::vector<std::string>{"ratchet", "established", "pending"}));
    EXPECT_EQ(j["established"], false);
    // Comparing text pins the inner key order too, and that otk is a number and not a string.
    EXPECT_EQ(j["pending"].dump(), R"({"idh":")" + base64Encode(alice.identity.dh.publicKey) + R"(","eph":")" +
                                       base64Encode(a.pending()->eph) + R"(","otk":40})");
    SignalSession back = roundTrip(a);
    // A session reloaded before any reply must still send the header, or the responder could not
    // set up its side.
    EXPECT_EQ(back.encrypt(bytesOf("x"))[0], 0x01);

    Json noHeader = j;
    // A null header and an absent flag are accepted on loading and mean no header and not
    // established. Writing puts both keys back explicitly.
    noHeader["pending"] = nullptr;
    noHeader.erase("established");
    SignalSession loaded = SignalSession::fromJson(noHeader);
    EXPECT_FALSE(loaded.established());
    EXPECT_FALSE(loaded.pending());
    const Json written = loaded.toJson();
    EXPECT_TRUE(written["pending"].is_null());
    EXPECT_EQ(written["established"], false);
    Json otkNull = j;
    // A null otk is the stored form of a header without a one-time key, which shows up as flag
    // 0x00 at index 65 of the next envelope.
    otkNull["pending"]["otk"] = nullptr;
    EXPECT_FALSE(SignalSession::fromJson(otkNull).pending()->otk);
    EXPECT_EQ(SignalSession::fromJson(otkNull).encrypt(bytesOf("x"))[65], 0x00);
}

TEST(SignalSession, MalformedJsonIsRefused) {
    const Party alice = Party::create(0), bob = Party::create(1);
    const Json good = SignalSession::initiate(alice.identity, bob.bundle(0)).toJson();
    // Each case starts from a fresh copy of a valid session and changes one thing, so a refusal
    // can be put down to that change.
    auto edit = [&](const std::function<void(Json&)>& change) {
        Json j = good;
        change(j);
        return j;
    };
    // "AAAA" is valid base64 but decodes to three bytes, too few for a key. The numbers -1 and
    // 4294967296, which is 2 to the power of 32, lie just outside the range of a 32 bit id.
    const Json cases[] = {
        Json(),
        Json::array(),
        edit([](Json& j) { j.erase("ratchet"); }),
        edit([](Json& j) { j["ratchet"] = "x"; }),
        edit([](Json& j) { j["ratchet"]["rk"] = "%%%%"; }),
        edit([](Json& j) { j["established"] = "yes"; }),
        edit([](Json& j) { j["pending"] = 3; }),
        edit([](Json& j) { j["pending"].erase("idh"); }),
        edit([](Json& j) { j["pending"]["eph"] = "AAAA"; }),
        edit([](Json& j) { j["pending"]["otk"] = "40"; }),
        edit([](Json& j) { j["pending"]["otk"] = -1; }),
        edit([](Json& j) { j["pending"]["otk"] = 4294967296LL; }),
    };
    for (const auto& j : cases) EXPECT_THROW(SignalSession::fromJson(j), SignalException) << j.dump();
}

TEST(SignalSession, FixedRandomSourceGivesAFixedTranscript) {
    auto transcript = [] {
        // A new source per run restarts its counter at zero. It has to be in place before
        // establish, because the parties' keys must be drawn from it as well for two runs to
        // match.
        ScopedRandomSource fixed(std::make_shared<DeterministicRandom>(7));
        Established e = establish();
        Bytes out = e.a->encrypt(bytesOf("gleich"));
        const Bytes reply = e.b->encrypt(bytesOf("auch gleich"));
        out.insert(out.end(), reply.begin(), reply.end());
        return std::make_pair(out, dump(*e.a) + dump(*e.b));
    };
    EXPECT_EQ(transcript(), transcript());
}
