/*
 * Checks how text is shortened to a bound counted in UTF-16 units, as QString counts them.
 * cutToClusters keeps only whole visible characters (grapheme clusters), even if nothing is left.
 * boundedText adds an ellipsis when it cuts and may split a cluster longer than the bound, but not
 * a surrogate pair. Both are driven by tables of CutCase rows.
 */
#include "shared/util/bounded_text.h"

#include <gtest/gtest.h>

using namespace brenvoly;

namespace {

// max may be zero or negative; both leave nothing.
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
    // The family emoji is three surrogate pairs and two joiners, 8 units in one cluster, so a
    // bound of 7 gives an empty text instead of a smaller family.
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
        EXPECT_EQ(cutToClusters(c.text, c.max), c.expected) << c.name;
    }
}

// The bound applies to the kept text alone; the ellipsis comes on top, so 5 can give 6 units.
TEST(TextCutTest, EllipsisOnlyWhenSomethingWasCut) {
    EXPECT_EQ(boundedText("Grüße", 5), "Grüße");
    EXPECT_EQ(boundedText("Grüße aus Köln", 5), QString("Grüße") + QChar(0x2026));
    EXPECT_EQ(boundedText("Grüße aus Köln", 5, "..."), "Grüße...");
}

TEST(TextCutTest, BoundedTextIsTheStartWithinTheBound) {
    const QString ellipsis(QChar(0x2026));
    const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString marks(5000, QChar(0x0301));
    // A flag is one cluster of two surrogate pairs; many in a row, joined, stay one cluster.
    QString joined = grinning;
    for (int i = 0; i < 100; ++i) joined += QChar(0x200D) + grinning;
    // In the joined row, 4 units would end in the middle of the second pair, so the cut falls back
    // to 3: one pair and the joiner.
    const CutCase cases[] = {
        {"fits", "Jörg", 10, "Jörg"},
        {"cut at a cluster boundary", "Jörg Müller", 4, "Jörg" + ellipsis},
        {"surrogate pair at the bound", "ab" + grinning, 3, "ab" + ellipsis},
        {"one cluster longer than the bound", "e" + marks, 10, "e" + marks.left(9) + ellipsis},
        {"long cluster of surrogate pairs", joined, 4, grinning + QChar(0x200D) + ellipsis},
        {"a megabyte", QString(1024 * 1024, QLatin1Char('W')), 256, QString(256, QLatin1Char('W')) + ellipsis},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boundedText(c.text, c.max), c.expected) << c.name;
    }
}

}  // namespace
