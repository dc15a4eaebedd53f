#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <cstring>

#include "brenvoly_ui/common/piecewise_text_layout.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"

using namespace brenvoly::ui;

namespace {

struct Whole {
    QStringList lines;
    qreal height = 0;
};

// `text` laid out whole, as a label or painted text from outside is.
Whole layOutWhole(const QString& text, const QFont& font, int width) {
    QTextLayout layout(lineBreakingText(text), font);
    Whole whole;
    whole.height = layOutLines(layout, width);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        whole.lines.append(layout.text().mid(line.textStart(), line.textLength()));
    }
    return whole;
}

struct Case {
    const char* name;
    QString text;
};

QList<Case> texts() {
    const QString skinToned = QStringLiteral("👍🏽");
    QString marks;
    for (int i = 0; i < 4; ++i) marks += QStringLiteral("a") + QString(600, QChar(0x0301)) + QLatin1Char(' ');
    QString numbered;
    for (int i = 0; i < 300; ++i) numbered += QStringLiteral("Zeile %1\n").arg(i);
    return {
        {"empty", QString()},
        {"short", QStringLiteral("Grüße aus München")},
        {"words", QStringLiteral("Grüße aus München, schöne Zeit! ").repeated(100)},
        {"one long word", QString(3000, QLatin1Char('w'))},
        {"colour emoji", skinToned.repeated(1250)},
        {"emoji and words", (skinToned.repeated(7) + QStringLiteral(" Straße ")).repeated(120)},
        {"line feeds", numbered},
        {"empty lines and a trailing feed", QStringLiteral("oben\n\n\n") + QString(700, QLatin1Char('x')) + QStringLiteral("\r\n\u2029unten\n")},
        {"right to left", QStringLiteral("שלום עולם, מה שלומך היום? ").repeated(60)},
        {"arabic", QStringLiteral("مرحبا بالعالم كيف حالك اليوم ").repeated(60)},
        {"stacked marks", marks},
        {"an override", (QStringLiteral("\u202Etxet desrever\u202C normal ")).repeated(80)},
        // Direction spans that pieces begin inside of, and texts whose direction a piece alone
        // would take otherwise.
        {"a long override", QStringLiteral("\u202E") + QStringLiteral("txet desrever gnol a si siht ").repeated(60) +
                                QStringLiteral("\u202C danach wieder normal")},
        {"a long isolate", QStringLiteral("Anfang \u2067") + QStringLiteral("שלום עולם, מה שלומך היום? ").repeated(60) +
                               QStringLiteral("\u2069 Ende")},
        {"a long first strong isolate", QStringLiteral("\u2068") + QStringLiteral("שלום עולם, מה שלומך? ").repeated(50) +
                                            QStringLiteral("\u2069 und dann Deutsch")},
        {"hebrew with isolated latin runs",
         QStringLiteral("שלום \u2066hello world\u2069 עולם, מה \u2066Grüße aus München\u2069 שלומך? ").repeated(40)},
        {"nested embeddings", QStringLiteral("\u202B") + QStringLiteral("שלום עולם ").repeated(30) + QStringLiteral("\u202A") +
                                  QStringLiteral("hello world ").repeated(30) + QStringLiteral("\u202E") +
                                  QStringLiteral("txet desrever ").repeated(30) + QStringLiteral("\u202C") +
                                  QStringLiteral(" zurück links").repeated(20) + QStringLiteral("\u202C") +
                                  QStringLiteral(" עוד עברית").repeated(20) + QStringLiteral("\u202C Ende")},
        {"an unterminated override", QStringLiteral("Anfang \u202D") + QStringLiteral("שלום עולם\nמה שלומך ").repeated(80)},
        {"hebrew with long isolated latin runs",
         (QStringLiteral("שלום עולם, מה שלומך? \u2066") + QStringLiteral("Grüße aus München, schöne Zeit! ").repeated(12) +
          QStringLiteral("\u2069 עולם. "))
             .repeated(6)},
        // Qt gives every line of a run of one direction and script the height of the tallest font
        // its characters take; DejaVu Sans lacks the isolates, which take a taller one.
        {"hebrew around a long isolate", QStringLiteral("שלום עולם, מה שלומך היום? ").repeated(30) + QStringLiteral("\u2067") +
                                             QStringLiteral("שלום עולם, מה שלומך היום? ").repeated(30) + QStringLiteral("\u2069") +
                                             QStringLiteral("שלום עולם, מה שלומך היום? ").repeated(30)},
        {"latin around a long isolate", QStringLiteral("Grüße aus München, schöne Zeit! ").repeated(30) + QStringLiteral("\u2066") +
                                            QStringLiteral("hello world ").repeated(30) + QStringLiteral("\u2069") +
                                            QStringLiteral(" Grüße aus München, schöne Zeit!").repeated(30)},
        {"an isolate at the end", QStringLiteral("Grüße aus München, schöne Zeit! ").repeated(60) + QStringLiteral("\u2067שלום עולם\u2069")},
        // Deeper than the deepest level, and closing controls with nothing open.
        {"deep nesting", QStringLiteral("\u202B\u202A").repeated(70) + QStringLiteral("hello עולם world ").repeated(40) +
                             QString(20, QChar(0x202C)) + QStringLiteral(" שלום world ").repeated(30) + QString(200, QChar(0x202C)) +
                             QStringLiteral(" Ende ").repeated(30)},
        {"deep isolates", QStringLiteral("\u2067\u2066").repeated(70) + QStringLiteral("hello עולם world ").repeated(40) +
                              QString(20, QChar(0x2069)) + QStringLiteral(" שלום world ").repeated(30) + QString(200, QChar(0x2069)) +
                              QStringLiteral(" Ende ").repeated(30)},
        {"mixed hebrew and latin", QStringLiteral("Er sagte: „שלום עולם (מה שלומך?)“ und ging 3 Schritte, 25% weiter. ").repeated(40)},
        {"mixed latin in hebrew", QStringLiteral("שלום Grüße 123 עולם, (hello) מה? 4,5 ").repeated(60)},
    };
}

// The fonts the tables run in: the body font, and one whose line height a direction control
// changes (DejaVu Sans lacks them, so they fall back to a taller font).
QList<QFont> fonts() {
    QFont dejaVu(QStringLiteral("DejaVu Sans"));
    dejaVu.setPixelSize(14);
    return {AppTheme::bodyMedium().font(), dejaVu};
}

const int kWidths[] = {40, 176, 260, 350, 500};

// The first row of pixels in which two pictures of one size differ (-1 when none does).
int firstOtherRow(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())) != 0) return y;
    }
    return -1;
}

}  // namespace

// Laid out a piece at a time, a text breaks into the same lines of the same height as laid out
// whole, whatever it holds.
TEST(PiecewiseTextLayout, BreaksLinesAsTheWholeText) {
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")));
    for (const QFont& font : fonts()) {
        for (const Case& c : texts()) {
            for (const int width : kWidths) {
                SCOPED_TRACE(std::string(c.name) + " in " + QFontInfo(font).family().toStdString() + " at " + std::to_string(width));
                const Whole whole = layOutWhole(c.text, font, width);
                PiecewiseTextLayout pieces(c.text, font, width);
                pieces.layOutAll();
                EXPECT_TRUE(pieces.isDone());
                EXPECT_EQ(pieces.lines(), whole.lines);
                EXPECT_EQ(pieces.lineCount(), whole.lines.size());
                EXPECT_DOUBLE_EQ(pieces.height(), whole.height);
            }
        }
    }
}

// With no time left, each call lays out one piece more: a long text takes several calls, also
// one that is a single direction span, a short one a single call, and what the steps make is
// what one go makes.
TEST(PiecewiseTextLayout, LaysOutAPieceACallWhenTimeIsUp) {
    const QFont font = AppTheme::bodyMedium().font();
    const QList<Case> longTexts{
        {"colour emoji", QStringLiteral("👍🏽").repeated(1250)},
        {"one override", QStringLiteral("\u202E") + QStringLiteral("txet desrever שלום 123 ").repeated(218) + QStringLiteral("\u202C")},
        {"one isolate", QStringLiteral("\u2067") + QStringLiteral("שלום עולם, hello (123) ").repeated(218) + QStringLiteral("\u2069")},
    };
    for (const Case& c : longTexts) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.text.size(), 5000);
        PiecewiseTextLayout steps(c.text, font, 300);
        int calls = 0;
        qreal height = 0;
        while (!steps.layOutUntil(QDeadlineTimer(0))) {
            ++calls;
            EXPECT_GT(steps.height(), height) << "every call adds lines";
            height = steps.height();
            ASSERT_LT(calls, 1000);
        }
        EXPECT_GE(calls, 5000 / PiecewiseTextLayout::kPieceUnits - 1);
        PiecewiseTextLayout once(c.text, font, 300);
        once.layOutAll();
        EXPECT_EQ(steps.lines(), once.lines());
        EXPECT_DOUBLE_EQ(steps.height(), once.height());
    }

    PiecewiseTextLayout shortText(QStringLiteral("kurz"), font, 300);
    EXPECT_TRUE(shortText.layOutUntil(QDeadlineTimer(0)));
}

// What the pieces paint is what the whole text paints, pixel for pixel; asked for a band, they
// paint the lines in it and no other.
TEST(PiecewiseTextLayout, PaintsAsTheWholeText) {
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")));
    for (const QFont& font : fonts()) {
        for (const Case& c : texts()) {
            for (const int width : kWidths) {
                SCOPED_TRACE(std::string(c.name) + " in " + QFontInfo(font).family().toStdString() + " at " + std::to_string(width));
                QTextLayout whole(lineBreakingText(c.text), font);
                const qreal height = layOutLines(whole, width);
                PiecewiseTextLayout pieces(c.text, font, width);
                pieces.layOutAll();
                // Tall enough for both, so that lines the pieces would place lower show too.
                const QSize size(width, std::max(1, int(std::ceil(std::max(height, pieces.height())))));
                QImage expected(size, QImage::Format_ARGB32_Premultiplied);
                expected.fill(Qt::white);
                QImage painted = expected;
                {
                    QPainter p(&expected);
                    p.setPen(Qt::black);
                    whole.draw(&p, QPointF(0, 0));
                }
                {
                    QPainter p(&painted);
                    p.setPen(Qt::black);
                    pieces.draw(&p, QPointF(0, 0));
                }
                EXPECT_TRUE(painted == expected) << "first other row of pixels: " << firstOtherRow(painted, expected);
            }
        }
    }

    // A band in the middle of a long text: only lines that reach into it are painted.
    const QFont font = AppTheme::bodyMedium().font();
    const int width = 220;
    const QString numbered = texts()[6].text;
    PiecewiseTextLayout pieces(numbered, font, width);
    pieces.layOutAll();
    QImage band(width, int(pieces.height()), QImage::Format_ARGB32_Premultiplied);
    band.fill(Qt::white);
    {
        QPainter p(&band);
        p.setPen(Qt::black);
        pieces.draw(&p, QPointF(0, 0), QRectF(0, 1000, width, 100));
    }
    const auto inked = [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            for (int x = 0; x < width; ++x) {
                if (band.pixel(x, y) != qRgb(255, 255, 255)) return true;
            }
        }
        return false;
    };
    const int line = QFontMetrics(font).lineSpacing();
    EXPECT_TRUE(inked(1000, 1100));
    EXPECT_FALSE(inked(0, 1000 - 2 * line));
    EXPECT_FALSE(inked(1100 + 2 * line, band.height()));
}
