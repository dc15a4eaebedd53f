/*
 * Checks shortening of text to a limit counted in UTF-16 units: a table of inputs runs through
 * text::cutTo, then direct checks cover the ellipsis variant. A limit that falls inside a cluster
 * moves the cut back to that cluster's start, so the result can be shorter than the limit.
 */
#include "shared/util/text_cut.h"

#include <gtest/gtest.h>

using namespace brenvoly;

namespace {

struct CutCase {
    const char* name;
    QString text;
    qsizetype max;
    QString expected;
};

TEST(TextCutTest, CutsOnlyAtClusterBoundaries) {
    const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");               // 2 units
    const QString thumbsDark = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF");  // 4 units, one cluster
    const QString eCombining = QString::fromUtf8("e\xCC\x81");                         // 2 units, one cluster
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");  // 8 units, one cluster
    const CutCase cases[] = {
        {"fits", "Jörg", 10, "Jörg"},
        {"exact", "Jörg", 4, "Jörg"},
        {"plain cut", "Jörg Müller", 4, "Jörg"},
        {"zero", "abc", 0, ""},
        {"negative", "abc", -3, ""},
        {"inside surrogate pair", "a" + grinning + "b", 2, "a"},
        {"after surrogate pair", "a" + grinning + "b", 3, "a" + grinning},
        {"inside modifier cluster", "x" + thumbsDark, 3, "x"},
        {"inside combining mark", "caf" + eCombining + "!", 4, "caf"},
        {"after combining mark", "caf" + eCombining + "!", 5, "caf" + eCombining},
        {"inside joined family", family + "z", 7, ""},
        {"empty", "", 5, ""},
    };
    for (const auto& c : cases) {
        // A failed EXPECT_EQ lets the remaining rows run, so the name is needed to tell which row
        // broke.
        EXPECT_EQ(text::cutTo(c.text, c.max), c.expected) << c.name;
    }
}

TEST(TextCutTest, EllipsisOnlyWhenSomethingWasCut) {
    EXPECT_EQ(text::cutWithEllipsis("Grüße", 5), "Grüße");
    // The limit counts the kept text alone: 5 units stay and the ellipsis comes on top, giving 6
    // here and 8 with "...".
    EXPECT_EQ(text::cutWithEllipsis("Grüße aus Köln", 5), QString("Grüße") + QChar(0x2026));
    EXPECT_EQ(text::cutWithEllipsis("Grüße aus Köln", 5, "..."), "Grüße...");
}

}  // namespace
