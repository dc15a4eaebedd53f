/*
 * Pins down how the JSON helpers treat good and bad input: ISO time text, Base64, field readers
 * with fallbacks, UTF-8 decoding and the nesting limit. The tests hand literals straight to the
 * helpers and share no state, so they may run in any order. Refused input comes back as an empty
 * optional, which is why many checks look at nothing but the truth of the result. The depth tests
 * build their input with nestedObjects and measure it against kMaxDepth.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "shared/util/json_util.h"

using namespace brenvoly;

TEST(JsonUtil, IsoUtcHasMillisecondsAndZ) {
    QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    EXPECT_EQ(json::isoUtc(t), "2026-01-02T03:04:05.006Z");
    auto back = json::parseIso("2026-01-02T03:04:05.006Z");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
    EXPECT_FALSE(json::parseIso("not a time"));
    EXPECT_FALSE(json::parseIso(""));
}

TEST(JsonUtil, Base64IsStrict) {
    EXPECT_EQ(json::base64(QByteArray("\x00\xff", 2)), "AP8=");
    EXPECT_EQ(*json::fromBase64(QStringLiteral("AP8=")), QByteArray("\x00\xff", 2));
    EXPECT_EQ(*json::fromBase64(std::string_view("AP8=")), QByteArray("\x00\xff", 2));
    // Empty text is valid and stands for zero bytes, so the optional is filled with an empty
    // array; a caller can tell this from a refusal.
    EXPECT_EQ(*json::fromBase64(std::string_view("")), QByteArray());
    // The UTF-8 form (as JSON holds it) is as strict as the text form.
    for (const char* bad : {"AP8", "AP8*", "A===", "AP8=\n", "A\xc3\xa4="}) {
        EXPECT_FALSE(json::fromBase64(QString::fromUtf8(bad))) << bad;
        EXPECT_FALSE(json::fromBase64(std::string_view(bad))) << bad;
    }
}

TEST(JsonUtil, TolerantReaders) {
    Json o = Json::parse(R"({"s":"x","i":5,"f":2.0,"b":true,"n":null,"o":{"k":1}})");
    EXPECT_EQ(json::string(o, "s"), "x");
    // A present field of another type gives the fallback: the number 5 is not turned into the text
    // "5".
    EXPECT_EQ(json::string(o, "i", "fb"), "fb");
    EXPECT_EQ(json::integer(o, "i", 0), 5);
    // A float is accepted where an integer is asked for, so 2.0 reads as 2.
    EXPECT_EQ(json::integer(o, "f", 0), 2);
    EXPECT_EQ(json::integer(o, "s", 7), 7);
    EXPECT_TRUE(json::boolean(o, "b"));
    // A key whose value is null counts as missing.
    EXPECT_FALSE(json::has(o, "n"));
    EXPECT_EQ(json::object(o, "o")["k"], 1);
    EXPECT_TRUE(json::object(o, "s").empty());
    // A container that is no object reads like an object without the key, so no check is needed
    // beforehand.
    EXPECT_EQ(json::string(Json::array(), "s", "fb"), "fb");
    // "[1]" is valid JSON but refused because the top level must be an object; "{" is malformed.
    EXPECT_FALSE(json::parseObject("[1]"));
    EXPECT_FALSE(json::parseObject("{"));
    EXPECT_TRUE(json::parseObject(R"({"a":1})"));
}

namespace {
// An object nested `depth` levels deep: {"a":{"a":...{}}} (depth 1 is "{}").
std::string nestedObjects(int depth) {
    std::string text;
    // Starts at 1 because the innermost "{}" is itself a level: depth 3 gives two openers, "{}"
    // and two closers.
    for (int i = 1; i < depth; ++i) text += R"({"a":)";
    text += "{}";
    text.append(static_cast<std::size_t>(depth - 1), '}');
    return text;
}
}  // namespace

TEST(JsonUtil, Base64ReaderIsTheCanonicalOne) {
    // Non-canonical fill bits, fill in the wrong place, blanks, URL alphabet, non-ASCII.
    for (const char* bad : {"QR==", "QUJ=", "=QUI", "QU=I", " QUI=", "QUI= ", "QU\tI", "-_8=", "AP8==", "A"}) {
        EXPECT_FALSE(json::fromBase64(QString::fromLatin1(bad))) << bad;
        EXPECT_FALSE(json::fromBase64(std::string_view(bad))) << bad;
    }
    EXPECT_FALSE(json::fromBase64(QStringLiteral("QUJD\u00e4")));
    // The second "Q" is 010000 and its last four bits are unused zeros. "QR==" above leaves 0001
    // there and is refused, so each byte string has one accepted spelling.
    EXPECT_EQ(*json::fromBase64(QStringLiteral("QQ==")), QByteArray("A"));
    EXPECT_EQ(*json::fromBase64(QStringLiteral("QUI=")), QByteArray("AB"));
    EXPECT_EQ(*json::fromBase64(QStringLiteral("QUJD")), QByteArray("ABC"));
    EXPECT_EQ(*json::fromBase64(QString()), QByteArray());
}

TEST(JsonUtil, DecodingKeepsALeadingByteOrderMark) {
    const std::string withMark = "\xEF\xBB\xBFHallo";
    EXPECT_EQ(json::fromStd(withMark), QStringLiteral("\uFEFFHallo"));
    EXPECT_EQ(json::fromStd("\xEF\xBB\xBF"), QStringLiteral("\uFEFF"));
    EXPECT_EQ(json::fromUtf8Strict(QByteArray::fromStdString(withMark)), QStringLiteral("\uFEFFHallo"));
    // Two marks stay two characters; a mark in the middle stays where it is.
    EXPECT_EQ(json::fromStd("\xEF\xBB\xBF\xEF\xBB\xBF" "a\xEF\xBB\xBF"), QStringLiteral("\uFEFF\uFEFFa\uFEFF"));
    // A JSON text value that starts with the mark keeps it.
    const auto parsed = json::parseObject("{\"text\":\"\xEF\xBB\xBFx\"}");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(json::string(*parsed, "text"), QStringLiteral("\uFEFFx"));
    // Dropping the mark while decoding would lose three bytes on this round trip.
    EXPECT_EQ(json::toStd(json::fromStd(withMark)), withMark);
}

TEST(JsonUtil, StrictUtf8RefusesInvalidBytes) {
    // In order: a cut-off sequence, a byte UTF-8 never uses, a lone surrogate (U+D800), an
    // overlong "/" and a value above U+10FFFF.
    for (const char* bad : {"\xC3", "a\xFF", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"}) {
        EXPECT_FALSE(json::fromUtf8Strict(QByteArray(bad))) << bad;
    }
    EXPECT_EQ(json::fromUtf8Strict(QByteArray()), QString());
    EXPECT_EQ(json::fromUtf8Strict(QByteArray("\xF0\x9F\x98\x80")), QStringLiteral("\U0001F600"));
}

TEST(JsonUtil, NestingDepthCountsOnlyStructure) {
    struct Case {
        std::string text;
        int depth;
    };
    const Case cases[] = {
        {"1", 0},
        {"{}", 1},
        {"[[],[[]]]", 3},
        {R"({"a":"[[[[{{{{"})", 1},               // brackets inside a text
        {R"({"a":"\"[[[[","b":[]})", 2},           // an escaped quote does not end the text
        {R"({"a":"\\","b":[[1]]})", 3},            // an escaped backslash does not escape the quote
        {nestedObjects(json::kMaxDepth), json::kMaxDepth},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::nestingDepth(c.text), c.depth) << c.text;
    }
    // Counting stops at the bound.
    EXPECT_EQ(json::nestingDepth(nestedObjects(100000)), json::kMaxDepth + 1);
    // With a bound of 3, ten levels are reported as 4: bound + 1 means "too deep", not the true
    // depth.
    EXPECT_EQ(json::nestingDepth(nestedObjects(10), 3), 4);
}

TEST(JsonUtil, ParseRefusesNestingBeyondTheBoundBeforeBuildingAValue) {
    // The bound itself is still allowed; one level more is refused below.
    EXPECT_TRUE(json::parse(nestedObjects(json::kMaxDepth)));
    EXPECT_TRUE(json::parseObject(nestedObjects(json::kMaxDepth)));
    EXPECT_FALSE(json::parse(nestedObjects(json::kMaxDepth + 1)));
    EXPECT_FALSE(json::parseObject(nestedObjects(json::kMaxDepth + 1)));
    // Deep enough to overflow the stack of any recursive walk.
    EXPECT_FALSE(json::parse(std::string(1000000, '[') + std::string(1000000, ']')));
    EXPECT_FALSE(json::parseObject(nestedObjects(200000)));
}
