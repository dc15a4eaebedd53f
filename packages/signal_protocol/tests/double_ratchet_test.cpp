/*
 * Checks the ratchet and its store of skipped keys by running two in-memory parties against each
 * other. makePair() sets both up from one secret; messages are then opened late, twice, altered or
 * beyond the limits, and the outcome is read from plaintext, exception text, counters and store
 * size. The serialised state is the measure of change: expectRefused() compares it before and
 * after a failed decrypt. Inside a test the order of calls matters, because encrypting and
 * decrypting alter the state that later lines rely on.
 */
#include "signal_protocol/crypto/base64.h"
#include "signal_protocol/double_ratchet/double_ratchet.h"
#include "signal_protocol/errors/signal_exception.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace brenvoly::signal_protocol;
using namespace brenvoly::signal_protocol::testing;

namespace {

struct Pair {
    DoubleRatchet alice;
    DoubleRatchet bob;
};

// Skips X3DH: a random secret stands in for its result, and Bob's pair plays the signed pre-key.
// Alice can send at once, Bob only after he has received something.
Pair makePair() {
    const Bytes secret = randomBytes(32);
    KeyPairBytes bobSpk = x25519GenerateKeyPair();
    return {DoubleRatchet::initAlice(secret, bobSpk.publicKey), DoubleRatchet::initBob(secret, bobSpk)};
}

// Compares all that is persisted in one go, so a change in a counter, a chain key or the skipped
// store shows up.
std::string state(const DoubleRatchet& r) { return r.toJson().dump(); }

std::string open(DoubleRatchet& r, const RatchetMessage& m) { return textOf(r.decrypt(m)); }

// Expects decrypt to fail with `text` (SignalException) or an authentication error ("" for `text`),
// and the state to stay exactly as it was.
void expectRefused(DoubleRatchet& r, const RatchetMessage& m, const std::string& text) {
    const std::string before = state(r);
    if (text.empty()) {
        EXPECT_THROW(r.decrypt(m), AuthenticationError);
    } else {
        EXPECT_EQ(thrownText<SignalException>([&] { r.decrypt(m); }), "SignalException: " + text);
    }
    EXPECT_EQ(state(r), before);
}

}  // namespace

TEST(DoubleRatchet, OutOfOrderWithinAChain) {
    Pair p = makePair();
    const auto m1 = p.alice.encrypt(bytesOf("eins"));
    const auto m2 = p.alice.encrypt(bytesOf("zwei"));
    const auto m3 = p.alice.encrypt(bytesOf("drei"));
    // m3 has number 2 while Bob expects 0, so he derives and stores the keys for 0 and 1 on the
    // way.
    EXPECT_EQ(open(p.bob, m3), "drei");
    ASSERT_EQ(p.bob.skipped().size(), 2u);
    EXPECT_TRUE(p.bob.skipped().find(SkippedMessageKeys::skipId(m1.dh, 0)));
    EXPECT_TRUE(p.bob.skipped().find(SkippedMessageKeys::skipId(m1.dh, 1)));
    EXPECT_EQ(SkippedMessageKeys::skipId(m1.dh, 1), toHex(m1.dh) + ":1");
    EXPECT_EQ(open(p.bob, m1), "eins");
    EXPECT_EQ(open(p.bob, m2), "zwei");
    EXPECT_TRUE(p.bob.skipped().empty());
    // A replay finds no key any more and changes nothing.
    expectRefused(p.bob, m2, "");
    expectRefused(p.bob, m3, "");
}

TEST(DoubleRatchet, TurnsRunDhStepsAndCarryPn) {
    Pair p = makePair();
    // Bob's sending chain needs Alice's ratchet key, which he learns from her first message.
    EXPECT_EQ(thrownText<SignalException>([&] { p.bob.encrypt(bytesOf("x")); }),
              "SignalException: No sending chain established yet");
    open(p.bob, p.alice.encrypt(bytesOf("a1")));
    const auto r1 = p.bob.encrypt(bytesOf("b1"));
    const auto r2 = p.bob.encrypt(bytesOf("b2"));
    EXPECT_NE(r1.dh, p.alice.dhs().publicKey);
    EXPECT_EQ(r1.pn, 0u);
    const Bytes aliceKeyBefore = p.alice.dhs().publicKey;
    EXPECT_EQ(open(p.alice, r1), "b1");
    EXPECT_NE(p.alice.dhs().publicKey, aliceKeyBefore);  // one DH step
    // r2 carries the same ratchet key as r1, so it continues the chain and takes no further DH
    // step.
    EXPECT_EQ(open(p.alice, r2), "b2");
    // Alice sends under the new key from her DH step. Opening this makes Bob turn too, which
    // closes his chain of two and restarts his numbering at 0.
    open(p.bob, p.alice.encrypt(bytesOf("a2")));
    const auto r3 = p.bob.encrypt(bytesOf("b3"));
    EXPECT_EQ(r3.pn, 2u);  // the responder sent two messages in its previous chain
    EXPECT_EQ(r3.n, 0u);
    EXPECT_EQ(open(p.alice, r3), "b3");
}

TEST(DoubleRatchet, SkipLimitAtAndPastTheBoundary) {
    Pair p = makePair();
    std::vector<RatchetMessage> sent;
    // Makes 1002 messages, numbered 0 to 1001, all in one chain.
    for (int i = 0; i <= 1001; ++i) sent.push_back(p.alice.encrypt(bytesOf("m" + std::to_string(i))));
    // n = nr + 1001: refused, nothing changes, the next genuine message still opens.
    expectRefused(p.bob, sent[1001], "Too many skipped messages");
    EXPECT_EQ(open(p.bob, sent[0]), "m0");
    // Now nr = 1, so n = 1001 is a gap of exactly 1000: accepted.
    EXPECT_EQ(open(p.bob, sent[1001]), "m1001");
    // These are the keys for 1 to 1000, and message 500 below is opened from them.
    EXPECT_EQ(p.bob.skipped().size(), 1000u);
    EXPECT_EQ(open(p.bob, sent[500]), "m500");

    // The same limit for the previous chain's length carried as pn across a turn.
    Pair q = makePair();
    // One message each way gives Alice a fresh sending chain, so the 1002 messages below are
    // numbered from 0.
    open(q.bob, q.alice.encrypt(bytesOf("hi")));
    open(q.alice, q.bob.encrypt(bytesOf("hi")));
    std::vector<RatchetMessage> chain;
    for (int i = 0; i < 1002; ++i) chain.push_back(q.alice.encrypt(bytesOf("c" + std::to_string(i))));
    EXPECT_EQ(open(q.bob, chain[0]), "c0");  // the responder turns with the first of them
    // Alice steps again on this reply, so her next message starts a new chain and reports the old
    // one's length as pn.
    open(q.alice, q.bob.encrypt(bytesOf("turn")));
    const auto next = q.alice.encrypt(bytesOf("next chain"));
    ASSERT_EQ(next.pn, 1002u);
    expectRefused(q.bob, next, "Too many skipped messages");  // 1001 keys left in the old chain
    // Moves Bob's count in the old chain from 1 to 2, which brings the gap down from 1002 - 1 =
    // 1001 to 1002 - 2 = 1000.
    EXPECT_EQ(open(q.bob, chain[1]), "c1");
    EXPECT_EQ(open(q.bob, next), "next chain");  // exactly 1000 left: accepted
    // Its key was stored when Bob left the old chain for the new one.
    EXPECT_EQ(open(q.bob, chain[1001]), "c1001");
}

// Three rounds of 1000 skipped keys make 3000 against a capacity of 2000, so exactly the first
// round's share has to go.
TEST(DoubleRatchet, SkippedStoreIsCappedOldestFirst) {
    Pair p = makePair();
    std::vector<RatchetMessage> firsts;
    for (int round = 0; round < 3; ++round) {
        RatchetMessage first = p.alice.encrypt(bytesOf("first of round " + std::to_string(round)));
        RatchetMessage last;
        // Only the final message, number 1000, is kept. Opening it skips 0 to 999, the largest gap
        // the limit allows.
        for (int i = 1; i <= 1000; ++i) last = p.alice.encrypt(bytesOf("r"));
        firsts.push_back(first);
        open(p.bob, last);  // skips 1000 keys of this round
        // The reply gives Alice a new chain, so the numbers restart and the next round's gap stays
        // within the limit.
        open(p.alice, p.bob.encrypt(bytesOf("turn")));
    }
    EXPECT_EQ(p.bob.skipped().size(), SkippedMessageKeys::kDefaultCapacity);
    // Round 0's keys were the oldest and are gone; rounds 1 and 2 still open.
    expectRefused(p.bob, firsts[0], "");
    EXPECT_EQ(open(p.bob, firsts[1]), "first of round 1");
    EXPECT_EQ(open(p.bob, firsts[2]), "first of round 2");
    // The JSON form keeps the store's insertion order and its limit after a reload.
    DoubleRatchet reloaded = DoubleRatchet::fromJson(p.bob.toJson());
    EXPECT_EQ(state(reloaded), state(p.bob));
}

TEST(DoubleRatchet, ForgedNewRatchetKeyChangesNothing) {
    Pair p = makePair();
    open(p.bob, p.alice.encrypt(bytesOf("a")));
    open(p.alice, p.bob.encrypt(bytesOf("b")));
    RatchetMessage genuine = p.bob.encrypt(bytesOf("genuine"));
    RatchetMessage forged = genuine;
    // An unknown key looks like a turn by the peer, so decrypt has to try a DH step before
    // authentication can fail. None of that trial may stay in the state.
    forged.dh = x25519GenerateKeyPair().publicKey;
    expectRefused(p.alice, forged, "");
    const Bytes before = p.alice.rk();
    EXPECT_EQ(open(p.alice, genuine), "genuine");
    // Bob has received nothing since "b", so his ratchet key is still the one Alice knows. An
    // equal root key also shows that the forged attempt left nothing behind.
    EXPECT_EQ(p.alice.rk(), before);  // same chain: no DH step for the genuine message
}

TEST(DoubleRatchet, MessageLayoutAndShortInputs) {
    RatchetMessage m;
    m.dh = Bytes(32, 0xAB);
    m.pn = 1;
    m.n = 2;
    m.payload = Bytes(28, 0xCD);
    const Bytes bytes = m.serialize();
    // 32 bytes of key, 4 of pn, 4 of n and 28 of payload.
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(Bytes(bytes.begin() + 32, bytes.begin() + 40), (Bytes{0, 0, 0, 1, 0, 0, 0, 2}));
    EXPECT_EQ(m.header(), Bytes(bytes.begin(), bytes.begin() + 40));
    const RatchetMessage back = RatchetMessage::deserialize(bytes);
    EXPECT_EQ(back.dh, m.dh);
    EXPECT_EQ(back.pn, 1u);
    EXPECT_EQ(back.n, 2u);
    EXPECT_EQ(back.payload, m.payload);

    // One byte less than the 40-byte header; the 40 bytes below parse with an empty payload.
    EXPECT_EQ(thrownText<SignalException>([] { RatchetMessage::deserialize(Bytes(39, 0)); }),
              "SignalException: RatchetMessage too short");
    Pair p = makePair();
    RatchetMessage empty = RatchetMessage::deserialize(Bytes(40, 1));
    EXPECT_TRUE(empty.payload.empty());
    RatchetMessage genuine = p.alice.encrypt(bytesOf("x"));
    RatchetMessage shortened = genuine;
    // The length check refuses this before the ratchet moves, so the untouched message still opens
    // at the end.
    shortened.payload.resize(27);
    expectRefused(p.bob, shortened, "Ratchet payload too short");
    shortened.payload.clear();
    expectRefused(p.bob, shortened, "Ratchet payload too short");
    EXPECT_EQ(open(p.bob, genuine), "x");
}

TEST(DoubleRatchet, NoReceivingChainForTheKnownKey) {
    Pair p = makePair();
    // The initiator knows the responder's signed pre-key as dhr but has no receiving chain yet.
    RatchetMessage m;
    // A matching key means no DH step, and so nothing that would create the missing receiving
    // chain.
    m.dh = *p.alice.dhr();
    m.payload = Bytes(40, 0);
    const std::string before = state(p.alice);
    EXPECT_THROW(p.alice.decrypt(m), SignalException);
    EXPECT_EQ(state(p.alice), before);
}

TEST(DoubleRatchet, JsonRoundTripAndDefaults) {
    Pair p = makePair();
    open(p.bob, p.alice.encrypt(bytesOf("a")));
    // Held back as number 1, so opening number 2 leaves its key in the store. The copy later opens
    // it with the key that went through JSON.
    auto pending = p.alice.encrypt(bytesOf("later"));
    open(p.bob, p.alice.encrypt(bytesOf("b")));  // leaves one skipped key
    const Json j = p.bob.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The sequence is not alphabetical, so this also pins the JSON type to insertion order, which
    // the skipped store relies on for its oldest-first rule.
    EXPECT_EQ(keys, (std::vector<std::string>{"dhsPriv", "dhsPub", "dhr", "rk", "cks", "ckr", "ns", "nr", "pn", "skipped"}));
    DoubleRatchet copy = DoubleRatchet::fromJson(j);
    EXPECT_EQ(copy.toJson().dump(), j.dump());
    EXPECT_EQ(open(copy, pending), "later");
    auto reply = p.bob.encrypt(bytesOf("reply"));
    EXPECT_EQ(open(p.alice, reply), "reply");

    // A fresh initiator: nulls for what does not exist yet; missing counters read as 0.
    Pair q = makePair();
    // Bob has received nothing yet, so he has neither a peer key nor a chain in either direction.
    Json bob = q.bob.toJson();
    EXPECT_TRUE(bob["dhr"].is_null());
    EXPECT_TRUE(bob["cks"].is_null());
    EXPECT_TRUE(bob["ckr"].is_null());
    Json alice = q.alice.toJson();
    alice.erase("ns");
    alice.erase("nr");
    alice.erase("pn");
    alice.erase("skipped");
    DoubleRatchet loaded = DoubleRatchet::fromJson(alice);
    EXPECT_EQ(loaded.ns(), 0u);
    EXPECT_EQ(loaded.nr(), 0u);
    EXPECT_EQ(loaded.pn(), 0u);
    // Alice had sent nothing before her state was saved, so counters read as 0 match the real ones
    // and Bob can open the message.
    EXPECT_EQ(open(q.bob, loaded.encrypt(bytesOf("ok"))), "ok");
}

TEST(DoubleRatchet, MalformedJsonIsRefused) {
    Pair p = makePair();
    const Json good = p.alice.toJson();
    // Both helpers make a single change to a copy of a valid state, so a refusal can only come
    // from that change.
    auto with = [&](const char* key, Json value) {
        Json j = good;
        j[key] = std::move(value);
        return j;
    };
    auto without = [&](const char* key) {
        Json j = good;
        j.erase(key);
        return j;
    };
    // The values sit near the rules they break: "AAAA" is valid base64 but only 3 bytes, "AA=="
    // only 1, and 4294967296 is one more than 32 bits hold.
    const Json cases[] = {
        Json(), Json::array(), Json("text"), without("dhsPriv"), without("rk"), with("dhsPub", nullptr),
        with("dhsPriv", 12), with("rk", "not base64"), with("rk", "AAAA"), with("dhr", 5), with("cks", "AA=="),
        with("ns", "1"), with("nr", -1), with("pn", 1.5), with("ns", 4294967296LL), with("skipped", "x"),
        with("skipped", Json{{"id", 3}}), with("skipped", Json{{"id", "AAAA"}}), with("skipped", Json::array()),
    };
    for (const auto& j : cases) EXPECT_THROW(DoubleRatchet::fromJson(j), SignalException) << j.dump();

    // A receiving chain without the peer's ratchet key is inconsistent (found by fuzzing).
    Pair q = makePair();
    open(q.bob, q.alice.encrypt(bytesOf("x")));
    Json noDhr = q.bob.toJson();
    noDhr.erase("dhr");
    // The message names ckr, not dhr: a missing dhr is fine by itself and is refused only next to
    // a receiving chain.
    EXPECT_EQ(thrownText<SignalException>([&] { DoubleRatchet::fromJson(noDhr); }),
              "SignalException: Malformed ratchet state: ckr");
}

TEST(SkippedMessageKeys, KeepsInsertionOrderAndDropsTheOldestOverCapacity) {
    Json stored = Json::object();
    // Five entries more than the default capacity, so k:0 to k:4 are dropped on loading and k:5
    // becomes the oldest. The cast wraps after 255, which does no harm because only the ids are
    // compared.
    for (int i = 0; i < 2005; ++i) stored["k:" + std::to_string(i)] = base64Encode(Bytes(32, static_cast<std::uint8_t>(i)));
    SkippedMessageKeys keys = SkippedMessageKeys::fromJson(stored);
    EXPECT_EQ(keys.size(), 2000u);
    EXPECT_FALSE(keys.find("k:4"));
    ASSERT_TRUE(keys.find("k:5"));
    EXPECT_EQ(keys.toJson().begin().key(), "k:5");

    SkippedMessageKeys small(3);
    std::vector<std::pair<std::string, Bytes>> added;
    for (const char* id : {"a", "b", "c"}) added.emplace_back(id, Bytes(32, 1));
    small.append(std::move(added));
    small.erase("b");
    // append() takes the vector as an rvalue, so it is cleared to a known state before being
    // filled again.
    added.clear();
    added.emplace_back("a", Bytes(32, 2));  // replaced in place, keeps its position
    added.emplace_back("d", Bytes(32, 3));
    added.emplace_back("e", Bytes(32, 4));
    small.append(std::move(added));
    std::vector<std::string> ids;
    const Json j = small.toJson();
    for (auto it = j.begin(); it != j.end(); ++it) ids.push_back(it.key());
    // After b is erased, the second append gives a, c, d, e: one over the capacity of 3, so a
    // goes. Had replacing a moved it to the back, c would have been dropped instead.
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "d", "e"}));
}
