// Our JSON objects keep their keys as nlohmann::ordered_json does (what is written, signed and
// compared must stay the same byte for byte), while finding a key no longer scans the object.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "signal_protocol/crypto/json.h"

using brenvoly::signal_protocol::Json;
using brenvoly::signal_protocol::JsonObjectMap;
using Ordered = nlohmann::ordered_json;

namespace {

// {"k0":0,...} with `n` keys; `extra` is appended inside the braces.
std::string objectText(int n, const std::string& extra = {}) {
    std::string text = "{";
    for (int i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    if (!extra.empty()) text += (n > 0 ? "," : "") + extra;
    return text + "}";
}

// The same steps on either JSON type; each step notes what it left behind.
template <class J>
std::vector<std::string> steps(int keys) {
    std::vector<std::string> out;
    auto note = [&](const std::string& what, const J& value) { out.push_back(what + " " + value.dump()); };

    // A repeated key keeps its first place and its last value, at any depth.
    const std::string base = objectText(keys, R"("k1":"again","z":{"b":1,"a":2,"b":3},"k0":[1,{"x":1,"x":2}])");
    J j = J::parse(base);
    note("parsed", j);
    out.push_back("size " + std::to_string(j.size()));

    j["new"] = "last";
    j["k0"] = "replaced in place";
    note("assigned", j);
    const auto [at, added] = j.emplace("k1", "ignored");
    out.push_back("emplace existing " + std::to_string(added) + " " + at.key() + "=" + at.value().dump());
    j.emplace("emplaced", true);
    j.push_back({"pushed", 1});
    j.push_back({"k2", "ignored"});
    note("emplaced", j);

    // Erasing keeps the others in order and findable.
    out.push_back("erase absent " + std::to_string(j.erase("absent")));
    out.push_back("erase k1 " + std::to_string(j.erase("k1")));
    j.erase(j.find("z"));
    if (j.size() > 4) j.erase(std::next(j.begin()), std::next(j.begin(), 3));
    note("erased", j);
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (j.find(it.key()) != it) out.push_back("lost " + it.key());
    }
    j["k1"] = "back at the end";
    note("re-added", j);

    // Lookups with every kind of key basic_json accepts.
    const std::string last = "k" + std::to_string(keys - 1);
    const std::string_view view = last;
    const char* pointer = "emplaced";
    out.push_back("lookups " + std::to_string(j.contains(last)) + std::to_string(j.count(view)) +
                  std::to_string(j.contains(pointer)) + std::to_string(j.contains("nope")) +
                  std::to_string(j.contains(std::string("pushed"))) + j.value("new", std::string("none")) +
                  j.value("nope", std::string("none")) + j.at(view).dump() + j[pointer].dump());

    // update and insert: update replaces values in place, insert keeps what is there.
    J other = J::parse(R"({"new":"updated","added":1,"k3":"updated too"})");
    J inserted = j;
    inserted.insert(other.begin(), other.end());
    note("inserted", inserted);
    j.update(other);
    note("updated", j);

    // Copies and moves are independent and keep finding every key.
    J copy = j;
    for (int i = 0; i < 40; ++i) copy["c" + std::to_string(i)] = i;
    out.push_back("copy " + std::to_string(copy.size()) + " " + std::to_string(j.size()) + " " +
                  std::to_string(copy.contains("c39")) + std::to_string(j.contains("c39")) + copy["c20"].dump());
    J moved = std::move(copy);
    out.push_back("moved " + moved["c39"].dump() + std::to_string(moved.contains(last)));

    // Equality and order look at the entries in order.
    const J a = J::parse(objectText(keys));
    J reversed = J::object();
    for (int i = keys - 1; i >= 0; --i) reversed["k" + std::to_string(i)] = i;
    out.push_back("compare " + std::to_string(a == J::parse(objectText(keys))) + std::to_string(a == reversed) +
                  std::to_string(a < reversed) + std::to_string(reversed < a) + std::to_string(a != reversed));

    // Built from a range: every entry is kept, a repeated key is found at its first place.
    std::multimap<std::string, int> repeated;
    for (int i = 0; i < keys; ++i) repeated.emplace("r" + std::to_string(i % 3), i);
    J fromRange = repeated;
    note("from range", fromRange);
    out.push_back("range lookup " + fromRange["r1"].dump() + std::to_string(fromRange.count("r1")));
    fromRange.erase("r1");
    note("range erased", fromRange);
    out.push_back("range lookup " + fromRange["r1"].dump());

    // An initializer list keeps the first of a repeated key.
    const J listed = {{"q", 1}, {"p", 2}, {"q", 3}};
    note("listed", listed);

    // Paths, patches, flattening and iteration order.
    note("flattened", j.flatten());
    note("unflattened", j.flatten().unflatten());
    note("diff", J::diff(a, j));
    note("patched", a.patch(J::diff(a, j)));
    out.push_back("pointer " + j.at(typename J::json_pointer("/" + last)).dump());
    std::string order;
    for (const auto& item : j.items()) order += item.key() + ",";
    out.push_back("items " + order);

    // Shrinking and growing again, and clearing.
    J shrinking = J::parse(objectText(keys));
    for (int i = 0; i < keys - 2; ++i) shrinking.erase("k" + std::to_string(i));
    for (int i = 0; i < keys; ++i) shrinking["s" + std::to_string(i)] = i;
    note("shrunk and grown", shrinking);
    out.push_back("found " + std::to_string(shrinking.contains("s" + std::to_string(keys - 1))) +
                  std::to_string(shrinking.contains("k0")));
    shrinking.clear();
    shrinking["after"] = 1;
    note("cleared", shrinking);
    return out;
}

}  // namespace

TEST(JsonObjectMap, EveryStepLeavesWhatOrderedJsonLeaves) {
    // Small objects are scanned, larger ones indexed: both must match ordered_json.
    for (int keys : {2, 5, 15, 16, 17, 40, 300}) {
        const auto ours = steps<Json>(keys);
        const auto theirs = steps<Ordered>(keys);
        ASSERT_EQ(ours.size(), theirs.size()) << keys;
        for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << keys << " keys, step " << i;
    }
}

TEST(JsonObjectMap, PinnedForms) {
    // What is signed or written back stays as it was.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"b":1,"a":2,"b":3})", R"({"b":3,"a":2})"},
        {R"({"z":{"y":1,"x":[1,{"k":"v","k":"w"}]},"a":null})", R"({"z":{"y":1,"x":[1,{"k":"w"}]},"a":null})"},
        {R"({"ä":"ü","\u0000":1,"a\"b":"\ud83d\ude00"})", "{\"ä\":\"ü\",\"\\u0000\":1,\"a\\\"b\":\"😀\"}"},
        {R"( { "s" : 1.50 , "t" : -0 , "u" : 1e2 } )", R"({"s":1.5,"t":0,"u":100.0})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Json::parse(c.in).dump(), c.out) << c.in;
        EXPECT_EQ(Ordered::parse(c.in).dump(), c.out) << c.in;
    }
    Json built = Json::object();
    for (const char* key : {"type", "payload", "id", "timestamp", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
                            "k", "l", "m", "type"}) {
        built[key] = key;
    }
    EXPECT_EQ(built.dump(), R"({"type":"type","payload":"payload","id":"id","timestamp":"timestamp","a":"a",)"
                            R"("b":"b","c":"c","d":"d","e":"e","f":"f","g":"g","h":"h","i":"i","j":"j",)"
                            R"("k":"k","l":"l","m":"m"})");
}

TEST(JsonObjectMap, HostileObjectOfSixtyThousandKeys) {
    constexpr int kKeys = 60000;
    // A repeated key at the very end: it keeps its first place and takes the last value.
    const std::string text = objectText(kKeys, R"("k7":"last")");
    const Json j = Json::parse(text);
    ASSERT_EQ(j.size(), static_cast<std::size_t>(kKeys));
    EXPECT_EQ(j.at("k7"), "last");
    EXPECT_EQ(std::next(j.begin(), 7).key(), "k7");
    int position = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++position) {
        ASSERT_EQ(it.key(), "k" + std::to_string(position));
        ASSERT_EQ(j.find(it.key()), it);
    }
    EXPECT_FALSE(j.contains("k60000"));
    std::string written = objectText(kKeys);
    written.replace(written.find("\"k7\":7,"), 6, "\"k7\":\"last\"");
    EXPECT_EQ(j.dump(), written);
    Json copy = j;
    copy.erase("k0");
    EXPECT_EQ(copy.begin().key(), "k1");
    EXPECT_EQ(copy.at("k59999"), 59999);
    EXPECT_NE(copy, j);
}

namespace {

// A key that counts how often it is compared, and how often it is read as text (to be hashed).
struct CountedKey {
    std::string text;
    static inline long comparisons = 0;
    static inline long readings = 0;
    operator std::string_view() const {  // NOLINT: read as text for the index
        ++readings;
        return text;
    }
    friend bool operator==(const CountedKey& a, const CountedKey& b) {
        ++comparisons;
        return a.text == b.text;
    }
};

}  // namespace

TEST(JsonObjectMap, AddingAndFindingKeysComparesEachAboutOnce) {
    // Reading an object adds every key after looking for it; a scan would compare N²/2 times.
    constexpr long kKeys = 60000;
    JsonObjectMap<CountedKey, long> map;
    CountedKey::comparisons = 0;
    for (long i = 0; i < kKeys; ++i) map[CountedKey{"key" + std::to_string(i)}] = i;
    for (long i = 0; i < kKeys; ++i) ASSERT_EQ(map.at(CountedKey{"key" + std::to_string(i)}), i);
    EXPECT_LT(CountedKey::comparisons, 3 * kKeys);
    EXPECT_EQ(map.size(), static_cast<std::size_t>(kKeys));
}

TEST(JsonObjectMap, KeyHashIsSipHash) {
    // The reference vectors of SipHash-2-4 (key 00..0f; messages 00.. of length 0 and 15).
    const std::array<std::uint64_t, 2> key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    std::string message;
    EXPECT_EQ(brenvoly::signal_protocol::sipHash(key, message, 2, 4), 0x726fdb47dd0e0e31ULL);
    for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
    EXPECT_EQ(brenvoly::signal_protocol::sipHash(key, message, 2, 4), 0xa129ca6149be45e5ULL);
}

TEST(JsonObjectMap, ErasingKeysOneByOneHashesEachAboutOnce) {
    // Erasing moves the later entries; it must not index them all again each time (10,000 of
    // 20,000 keys erased one by one would hash 150 million keys).
    constexpr long kKeys = 4000;
    JsonObjectMap<CountedKey, long> map;
    for (long i = 0; i < kKeys; ++i) map[CountedKey{"key" + std::to_string(i)}] = i;
    CountedKey::readings = 0;
    CountedKey::comparisons = 0;
    // Every second key, from the front (each erase moves nearly all entries), then a range.
    for (long i = 0; i < kKeys; i += 2) ASSERT_EQ(map.erase(CountedKey{"key" + std::to_string(i)}), 1u);
    map.erase(map.begin() + 10, map.begin() + 20);
    EXPECT_LT(CountedKey::readings, 3 * kKeys);
    EXPECT_LT(CountedKey::comparisons, 2 * kKeys);
    ASSERT_TRUE(map.indexed());
    // What is left is found at its place; the erased keys are gone.
    ASSERT_EQ(map.size(), static_cast<std::size_t>(kKeys / 2 - 10));
    for (std::size_t at = 0; at < map.size(); ++at) {
        const CountedKey key = (map.begin() + static_cast<long>(at))->first;
        ASSERT_EQ(map.find(key), map.begin() + static_cast<long>(at)) << key.text;
    }
    for (long i = 0; i < kKeys; i += 2) EXPECT_EQ(map.count(CountedKey{"key" + std::to_string(i)}), 0u);
    for (long i = 21; i < 41; i += 2) EXPECT_EQ(map.count(CountedKey{"key" + std::to_string(i)}), 0u);
    EXPECT_EQ(map.at(CountedKey{"key41"}), 41);
    // Shrunk below the size that is indexed, then grown again.
    while (map.size() > 3) map.erase(map.begin());
    EXPECT_FALSE(map.indexed());
    for (long i = 0; i < 100; ++i) map[CountedKey{"again" + std::to_string(i)}] = i;
    EXPECT_TRUE(map.indexed());
    EXPECT_EQ(map.at(CountedKey{"again99"}), 99);
    EXPECT_EQ(map.at((map.begin() + 2)->first), (map.begin() + 2)->second);
}

TEST(JsonObjectMap, EmptyKeyIsFoundInAnyObject) {
    // An empty key may have no bytes to point at (std::string_view{}): small and indexed objects.
    for (int keys : {3, 16, 100}) {
        Json j = Json::parse(objectText(keys));
        EXPECT_FALSE(j.contains(std::string_view{})) << keys;
        EXPECT_EQ(j.find(std::string_view{}), j.end()) << keys;
        j[""] = "leer";
        EXPECT_EQ(j.at(std::string_view{}), "leer") << keys;
        EXPECT_EQ(j.erase(std::string_view{}), 1u) << keys;
        EXPECT_EQ(j.size(), static_cast<std::size_t>(keys)) << keys;
    }
    const std::array<std::uint64_t, 2> key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    EXPECT_EQ(brenvoly::signal_protocol::sipHash(key, std::string_view{}, 2, 4), 0x726fdb47dd0e0e31ULL);
}
