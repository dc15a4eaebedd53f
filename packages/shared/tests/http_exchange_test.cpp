// Helpers of the HTTPS exchange that need no server.
#include "shared/api/http_exchange.h"

#include <gtest/gtest.h>

using namespace brenvoly;

TEST(QuotedFormValueTest, KeepsQuotesAndLineBreaksOutOfTheHeader) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("bild.png"), QStringLiteral("bild.png")},
        {QStringLiteral("bild \"1\".png"), QStringLiteral("bild %221%22.png")},
        {QStringLiteral("a\r\nContent-Type: x"), QStringLiteral("a%0D%0AContent-Type: x")},
        {QString::fromUtf8("Grüße; name=x.txt"), QString::fromUtf8("Grüße; name=x.txt")},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(quotedFormValue(in), out) << in.toStdString();
    }
}
