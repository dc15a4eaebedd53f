#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <gtest/gtest.h>

#include "brenvoly_ui/common/elided_label.h"
#include "brenvoly_ui/common/nav_rail.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/util/bounded_text.h"
#include "support/ui/layout_rules.h"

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
        QString(1024 * 1024, QLatin1Char('W')),                     // a name of 1 MiB
        QStringLiteral("a") + QString(100000, QChar(0x0301)),       // one letter under 100,000 marks
        QString(5000, QChar(0x200B)) + QStringLiteral("sichtbar"),  // characters without width first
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
            // The longest start that fits: one cluster more would not (within the measured start).
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            finder.setPosition(kept.size());
            const qsizetype next = finder.toNextBoundary();
            if (next > 0 && next < text.size() && next <= std::max(64, 4 * width)) {
                EXPECT_GT(fm.horizontalAdvance(text.left(next) + QChar(0x2026)), width) << "cut at " << kept.size();
            }
        }
    }
    EXPECT_EQ(elideToWidth(QStringLiteral("kurz"), fm, 500), QStringLiteral("kurz"));
    EXPECT_EQ(elideToWidth(QString(), fm, 0), QString());
    // Measured to fractions of a pixel, for painted texts: the same rule.
    const QFontMetricsF fmF(AppTheme::baseFont(9, QFont::Bold));
    for (const QString& text : texts) {
        for (qreal width : {7.5, 40.25, 100.0}) {
            SCOPED_TRACE(text.left(20).toStdString() + " at " + std::to_string(width));
            const QString shown = elideToWidth(text, fmF, width);
            EXPECT_TRUE(brenvoly::testing::shownWholeOrElided(shown, text));
            if (shown.size() > 1) {
                EXPECT_LE(fmF.horizontalAdvance(shown), width);
            }
        }
    }
}

// A text broken into at most a few lines: at its line feeds, at blanks, inside a word only where
// it is wider than the line; every line within the width, no cluster split, the last cut with
// "…" when the text goes on, and only a bounded start laid out however long the text.
TEST(TextElideTest, WrapsIntoAtMostSoManyLinesAndCutsTheLast) {
    const QFont font = AppTheme::baseFont(13);
    const QFontMetricsF fm(font);
    const QString ellipsis(QChar(0x2026));
    struct Case {
        const char* name;
        QString text;
        int maxLines;
        QStringList lines;  // expected exactly, when given
        bool cut;
    };
    const QList<Case> cases{
        {"empty", QString(), 3, {}, false},
        {"one short line", QStringLiteral("Grüße aus Köln"), 3, {QStringLiteral("Grüße aus Köln")}, false},
        {"line feeds of every kind", QStringLiteral("eins\r\nzwei\rdrei\nvier"), 4,
         {QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei"), QStringLiteral("vier")}, false},
        {"more lines than room", QStringLiteral("eins\nzwei\ndrei\nvier"), 2, {QStringLiteral("eins"), QStringLiteral("zwei drei vier")}, false},
        {"words over many lines", QStringLiteral("Treffen wir uns morgen um acht am Bahnhof oder lieber am Hafen?").repeated(4), 3, {}, true},
        {"families", QStringLiteral("👩‍👩‍👧‍👦").repeated(40), 2, {}, true},
        {"marks", QStringLiteral("e\u0301").repeated(300), 2, {}, true},
        {"flags", QStringLiteral("🇩🇪").repeated(100), 3, {}, true},
        {"a word of 1 MiB", QString(1024 * 1024, QLatin1Char('W')), 3, {}, true},
        {"a line feed of 1 MiB", QString(1024 * 1024, QLatin1Char('\n')), 4, {}, false},
    };
    const qreal width = 160;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WrappedLines wrapped = wrapIntoLines(c.text, font, width, c.maxLines);
        if (!c.lines.isEmpty() || c.text.isEmpty()) {
            EXPECT_EQ(wrapped.lines, c.lines);
        }
        EXPECT_LE(wrapped.lines.size(), c.maxLines);
        if (c.cut) {
            ASSERT_EQ(wrapped.lines.size(), c.maxLines);
            EXPECT_TRUE(wrapped.lines.back().endsWith(ellipsis));
        }
        // What shows is the text's start, each line within the width, cut only between clusters.
        QString flat = c.text;
        flat.remove(QLatin1Char(' ')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        qsizetype at = 0;
        for (qsizetype i = 0; i < wrapped.lines.size(); ++i) {
            QString line = wrapped.lines.at(i);
            EXPECT_LE(fm.horizontalAdvance(line), width) << i;
            if (line.endsWith(ellipsis)) {
                EXPECT_EQ(i, wrapped.lines.size() - 1);
                line.chop(1);
            }
            line.remove(QLatin1Char(' '));
            EXPECT_EQ(flat.mid(at, line.size()), line) << i;
            at += line.size();
            EXPECT_TRUE(at == 0 || at >= flat.size() || endsOnClusterBoundary(flat.left(at + 8), at)) << i;
        }
        // Screen readers hear what shows.
        QString spoken = wrapped.spoken;
        QString shown = wrapped.lines.join(QString());
        EXPECT_EQ(spoken.remove(QLatin1Char(' ')), shown.remove(QLatin1Char(' ')));
    }
}

TEST(TextElideTest, RailBadgeNeverSplitsAnEmoji) {
    const QString name = QStringLiteral("👩‍👩‍👧‍👦").repeated(20);
    NavRail rail({}, name);
    const QString shown = rail.accountNameShown();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(endsOnClusterBoundary(name, shown.size() - 1));
    EXPECT_EQ(rail.accountBadge()->toolTip(), QStringLiteral("Angemeldet als ") + name);
}

// The label of a name in a row: the whole name while it fits, else its start with "…" (again the
// whole name when the row grows back); it never asks for less room than "…" and screen readers
// read the whole name.
TEST(ElidedLabelTest, ShowsTheWholeTextOrItsStartAndReadsTheWhole) {
    const QString names[] = {QStringLiteral("anna"), QStringLiteral("Maximiliane Müller-Lüdenscheidt"),
                             QStringLiteral("👩‍👩‍👧‍👦").repeated(12), QStringLiteral("<b>Fett</b> &amp;"),
                             QString(1024 * 1024, QLatin1Char('W'))};
    for (const QString& name : names) {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        auto* label = new ElidedLabel(name);
        label->setFont(AppTheme::baseFont(16, QFont::Bold));
        auto* button = new QToolButton;
        button->setFixedSize(44, 44);
        layout->addWidget(label, 1);
        layout->addWidget(button);
        row.show();
        for (const int width : {900, 240, 120, 70, 900}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(name.left(20)).arg(width).toStdString());
            row.resize(width, 60);
            QApplication::processEvents();
            EXPECT_TRUE(brenvoly::testing::labelShowsWholeOrElided(label, name));
            EXPECT_TRUE(brenvoly::testing::noneOverlap({label, button}));
            EXPECT_EQ(label->fullText(), name);
            // The whole name, or the start of a huge one.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), brenvoly::boundedText(name, brenvoly::kShownLineMaxUnits));
            if (width == 900 && name.size() < 40) {
                EXPECT_EQ(label->text(), name);
            }
        }
        EXPECT_LE(label->minimumSizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(QChar(0x2026)) + 2);
    }
}
