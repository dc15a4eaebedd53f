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
    EXPECT_EQ(json::string(o, "i", "fb"), "fb");
    EXPECT_EQ(json::integer(o, "i", 0), 5);
    EXPECT_EQ(json::integer(o, "f", 0), 2);
    EXPECT_EQ(json::integer(o, "s", 7), 7);
    EXPECT_TRUE(json::boolean(o, "b"));
    EXPECT_FALSE(json::has(o, "n"));
    EXPECT_EQ(json::object(o, "o")["k"], 1);
    EXPECT_TRUE(json::object(o, "s").empty());
    EXPECT_EQ(json::string(Json::array(), "s", "fb"), "fb");
    EXPECT_FALSE(json::parseObject("[1]"));
    EXPECT_FALSE(json::parseObject("{"));
    EXPECT_TRUE(json::parseObject(R"({"a":1})"));
}
