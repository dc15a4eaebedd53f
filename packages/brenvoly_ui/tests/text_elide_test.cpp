#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

#include "brenvoly_ui/common/nav_rail.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"

using namespace brenvoly::ui;

namespace {
bool endsOnClusterBoundary(const QString& whole, qsizetype pos) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    finder.setPosition(pos);
    return finder.isAtBoundary();
}
}  // namespace

TEST(TextElideTest, CutsOnlyBetweenGraphemeClustersAndFits) {
    const QFontMetrics fm(AppTheme::baseFont(9, QFont::Bold));
    const QString family = QStringLiteral("👩‍👩‍👧‍👦");
    const QStringList texts = {
        QStringLiteral("maximilian.müller-lüdenscheidt"),
        family.repeated(8),
        QStringLiteral("Zoë👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽"),
        QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"),
        QStringLiteral("🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪"),
    };
    for (const QString& text : texts) {
        for (int width : {8, 20, 40, 64, 100}) {
            const QString shown = elideToWidth(text, fm, width);
            SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width));
            if (shown == text) {
                EXPECT_LE(fm.horizontalAdvance(text), width);
                continue;
            }
            ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
            const QString kept = shown.chopped(1);
            EXPECT_TRUE(text.startsWith(kept));
            EXPECT_TRUE(endsOnClusterBoundary(text, kept.size()));
            if (!kept.isEmpty()) {
                EXPECT_LE(fm.horizontalAdvance(shown), width);
            }
        }
    }
    EXPECT_EQ(elideToWidth(QStringLiteral("kurz"), fm, 500), QStringLiteral("kurz"));
    EXPECT_EQ(elideToWidth(QString(), fm, 0), QString());
}

TEST(TextElideTest, RailBadgeNeverSplitsAnEmoji) {
    const QString name = QStringLiteral("👩‍👩‍👧‍👦").repeated(20);
    NavRail rail({}, name);
    const QString shown = rail.accountNameShown();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(endsOnClusterBoundary(name, shown.size() - 1));
    EXPECT_EQ(rail.accountBadge()->toolTip(), QStringLiteral("Angemeldet als ") + name);
}
