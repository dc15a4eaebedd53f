/*
 * Checks the theme's colours, shapes, text styles, fonts, icons and styled widgets, partly by
 * comparing values and partly by reading pixels out of rendered images. The tests need a
 * QApplication that exists before they run, since app() only casts the current instance.
 * AppTheme::install changes application-wide state, so the tests that call it hold a ThemeGuard,
 * which keeps the order of the tests from mattering.
 */
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"

using namespace brenvoly::ui;

namespace {
// Re-installs the dark theme after each test that switches it.
struct ThemeGuard {
    // Being a destructor, this also runs when a failed ASSERT leaves the test early.
    ~ThemeGuard() { AppTheme::install(*qApp, AppTheme::darkTheme()); }
};
QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }
}  // namespace

TEST(AppThemeTest, LightAndDarkDifferOnlyInThePageBackground) {
    const AppTheme dark = AppTheme::darkTheme();
    const AppTheme light = AppTheme::lightTheme();
    EXPECT_EQ(dark.pageBackground().rgba(), 0xFF0D0D0Du);
    EXPECT_EQ(light.pageBackground().rgba(), 0xFF1A1A1Au);
    EXPECT_EQ(dark.brightness(), Brightness::Dark);
    EXPECT_EQ(light.brightness(), Brightness::Light);

    QPalette dp = dark.palette();
    QPalette lp = light.palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        // Window carries the page background, the one role meant to differ, and NoRole stands for
        // no role at all.
        if (r == QPalette::Window || r == QPalette::NoRole) {
            continue;
        }
        EXPECT_EQ(dp.color(r), lp.color(r)) << "role " << role;
    }
    // A page colour written into the style sheet would break this equality, so it has to come from
    // somewhere else, such as the palette.
    EXPECT_EQ(dark.styleSheet(), light.styleSheet());
    for (const AppTheme& t : {dark, light}) {
        EXPECT_EQ(t.primary().rgba(), colors::orange);
        EXPECT_EQ(t.onPrimary().rgba(), colors::black);
        EXPECT_EQ(t.secondary().rgba(), colors::green);
        EXPECT_EQ(t.error().rgba(), colors::red);
        EXPECT_EQ(t.surface().rgba(), colors::surface);
        EXPECT_EQ(t.onSurface().rgba(), colors::orange);
        EXPECT_EQ(t.divider().rgba(), colors::border);
    }
}

// What lies on the page with the surface colour stays visible in both themes: in the light
// theme, whose page is the surface colour, it takes a lighter fill.
TEST(AppThemeTest, RaisedSurfacesStandOutFromThePage) {
    EXPECT_EQ(AppTheme::darkTheme().raisedSurface().rgba(), colors::surface);
    EXPECT_EQ(AppTheme::lightTheme().raisedSurface().rgba(), colors::raisedLight);
    for (const AppTheme& t : {AppTheme::darkTheme(), AppTheme::lightTheme()}) {
        // For a pure grey, qGray gives the channel value. The dark page 0x0D0D0D is 13, so its
        // raised surface must reach 25; the light page 0x1A1A1A is 26, so its raised surface must
        // reach 38.
        EXPECT_GE(qGray(t.raisedSurface().rgb()) - qGray(t.pageBackground().rgb()), 12);
    }
}

TEST(AppThemeTest, InstallSwitchesOnlyThePage) {
    ThemeGuard guard;
    AppTheme::install(app(), AppTheme::lightTheme());
    EXPECT_EQ(AppTheme::current().brightness(), Brightness::Light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFF1A1A1Au);
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText).rgba(), colors::orange);
    // Switching back is checked as well, because the dark install has to undo the light page and
    // not merely leave a fresh palette alone.
    AppTheme::install(app(), AppTheme::darkTheme());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFF0D0D0Du);
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText).rgba(), colors::orange);
}

TEST(AppThemeTest, ShapesAndTextStyles) {
    EXPECT_EQ(AppShape::chipRadius(), 6);
    EXPECT_EQ(AppShape::controlRadius(), 10);
    EXPECT_EQ(AppShape::surfaceRadius(), 12);
    EXPECT_EQ(AppShape::tileRadius(), 16);
    EXPECT_EQ(AppShape::brandRadius(), 32);
    const QRectF r(0, 0, 44, 44);
    EXPECT_TRUE(AppShape::controlBorder(r).contains(QPointF(22, 22)));
    // With a corner radius of 10 the arc is centred on (10, 10). The point (0.5, 0.5) lies about
    // 13.4 from there and so falls outside the shape.
    EXPECT_FALSE(AppShape::controlBorder(r).contains(QPointF(0.5, 0.5)));  // the corner is cut

    struct Row { TextStyle style; QRgb color; qreal size; int weight; };
    const Row rows[] = {
        {AppTheme::headlineLarge(), colors::orange, 28, QFont::Bold},
        {AppTheme::headlineMedium(), colors::orange, 24, QFont::DemiBold},
        {AppTheme::headlineSmall(), colors::orange, 20, QFont::DemiBold},
        {AppTheme::bodyLarge(), colors::orange, 16, QFont::Normal},
        {AppTheme::bodyMedium(), colors::orange, 14, QFont::Normal},
        {AppTheme::bodySmall(), colors::grey, 12, QFont::Normal},
        {AppTheme::labelLarge(), colors::orange, 14, QFont::Bold},
        {AppTheme::labelMedium(), colors::grey, 12, QFont::Normal},
        {AppTheme::labelSmall(), colors::grey, 10, QFont::Normal},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.style.color, row.color);
        EXPECT_EQ(row.style.size, row.size);
        EXPECT_EQ(row.style.weight, row.weight);
        const QFont f = row.style.font();
        // pixelSize() is a whole number, so a style with a fractional size could not pass here.
        EXPECT_EQ(f.pixelSize(), row.size);
        EXPECT_EQ(f.letterSpacing(), 0.5);
        // The type matters as much as the number: 0.5 is half a pixel here, but would be half a
        // percent with PercentageSpacing.
        EXPECT_EQ(f.letterSpacingType(), QFont::AbsoluteSpacing);
        // Only the first two families and their order are fixed; further fallbacks may follow
        // them.
        EXPECT_EQ(f.families().mid(0, 2), (QStringList{"Noto Sans Mono", "Noto Sans"}));
    }
}

TEST(AppThemeTest, BaseFontIsTheMonospaceFamily) {
    // QFontInfo reports the font that was really matched, while QFont would just repeat the
    // requested family. The test therefore fails where the family is not available.
    const QFontInfo info(AppTheme::baseFont(14));
    EXPECT_EQ(info.family(), QStringLiteral("Noto Sans Mono"));
}

TEST(AppThemeTest, CharactersTheMonospaceFamilyLacksFallBackToNotoSans) {
    // The monospace family has no ligature characters (U+FB01 "fi"); Noto Sans has them, and
    // the layout must take them from there (no missing-glyph boxes).
    const QString text = QStringLiteral("Grüße \uFB01x");
    QTextLayout layout(text, AppTheme::baseFont(14));
    layout.beginLayout();
    // The layout has no glyph runs until a line has been created, and one line is enough for this
    // text.
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    QStringList used;
    for (const QGlyphRun& run : runs) {
        used << run.rawFont().familyName();
        for (quint32 glyph : run.glyphIndexes()) {
            // Glyph index 0 is the font's missing-glyph box.
            EXPECT_NE(glyph, 0u) << qPrintable(run.rawFont().familyName());
        }
    }
    EXPECT_TRUE(used.contains(QStringLiteral("Noto Sans Mono"))) << qPrintable(used.join(','));
    // A glyph run has a single font, so the change to another family for U+FB01 splits the text
    // into more than one run.
    EXPECT_GT(used.size(), 1) << qPrintable(used.join(','));
}

TEST(AppThemeTest, StandardWidgetsTakeTheStyleSheet) {
    QPushButton button(QStringLiteral("Löschen"));
    AppTheme::setButtonStyle(&button, ButtonStyle::Destructive);
    // The button is never shown, so its polishing is forced here. It comes after setButtonStyle so
    // that the style sheet is matched against the property already set.
    button.ensurePolished();
    EXPECT_EQ(button.property("brenvolyButtonStyle").toString(), QStringLiteral("destructive"));
    const QImage img = button.grab().toImage();
    // The middle of the button's left edge area is the red fill.
    const QColor c = img.pixelColor(4, img.height() / 2);
    EXPECT_EQ(c.rgb(), QColor::fromRgba(colors::red).rgb());
}

// A drop-down keeps its rounded frame all around, its arrow inside it: the outer band of its
// right side mirrors that of its left side (border, corners), and the arrow is drawn in orange.
TEST(AppThemeTest, DropDownKeepsItsFrameAllAround) {
    ThemeGuard guard;
    for (const AppTheme& theme : {AppTheme::darkTheme(), AppTheme::lightTheme()}) {
        AppTheme::install(app(), theme);
        for (const bool focused : {false, true}) {
            SCOPED_TRACE(focused ? "focused" : "not focused");
            QWidget host;
            auto* box = new QComboBox(&host);
            box->addItems({QStringLiteral("Aus"), QStringLiteral("5 Min"), QStringLiteral("60 Min")});
            box->setGeometry(10, 10, 110, 48);
            // Gives the focus somewhere to go in the unfocused case; as the only child that
            // accepts it, the box could otherwise receive it when the window is activated.
            auto* elsewhere = new QLineEdit(&host);
            elsewhere->setGeometry(10, 70, 110, 40);
            host.resize(130, 120);
            host.show();
            (focused ? static_cast<QWidget*>(box) : elsewhere)->setFocus();
            // The focus arrives only once the window has become active, which takes event
            // processing. The check that follows stops the test if the box is not in the state
            // about to be compared.
            QApplication::processEvents();
            ASSERT_EQ(box->hasFocus(), focused);
            const QImage img = box->grab().toImage();
            // (Antialiasing may differ by a shade between the two sides.)
            int differing = 0;
            for (int y = 0; y < img.height(); ++y) {
                // Column k from the left is held against column k from the right: in an image 110
                // wide, 0 against 109 up to 3 against 106. A pixel pair counts as differing when
                // its largest channel difference exceeds 24.
                for (int k = 0; k < 4; ++k) {
                    const QColor l = img.pixelColor(k, y);
                    const QColor r = img.pixelColor(img.width() - 1 - k, y);
                    const int d = std::max({std::abs(l.red() - r.red()), std::abs(l.green() - r.green()),
                                            std::abs(l.blue() - r.blue())});
                    differing += d > 24 ? 1 : 0;
                }
            }
            EXPECT_EQ(differing, 0) << "the right side of the frame differs from its left side";
            bool arrow = false;
            const int mid = img.height() / 2;
            // In an image of 110 by 48 this searches x from 78 to 105 and y from 16 to 32, leaving
            // out the four outer columns compared above. One pixel of exactly the orange colour
            // ends both loops.
            for (int x = img.width() - 32; x < img.width() - 4 && !arrow; ++x) {
                for (int y = mid - 8; y <= mid + 8 && !arrow; ++y) {
                    arrow = img.pixel(x, y) == QColor::fromRgba(colors::orange).rgb();
                }
            }
            EXPECT_TRUE(arrow) << "no orange arrow inside the frame";
        }
    }
}

TEST(AppThemeTest, IconsAreTintedWithTheGivenColour) {
    const QImage img = AppIcons::pixmap(AppIcon::Close, colors::green, 24).toImage();
    // The loops below use fixed bounds of 24, so another image size must end the test here.
    ASSERT_EQ(img.size(), QSize(24, 24));
    int tinted = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            const QColor c = img.pixelColor(x, y);
            // Half-transparent edge pixels are skipped, as their colour may be rounded when stored
            // with premultiplied alpha.
            if (c.alpha() == 255) {
                EXPECT_EQ(c.rgb(), QColor::fromRgba(colors::green).rgb());
                ++tinted;
            }
        }
    }
    // Without a minimum count, an empty image would pass, since no pixel would reach the colour
    // check.
    EXPECT_GT(tinted, 20);
}

// Every icon the theme names has an image (the newest ones included).
TEST(AppThemeTest, EveryIconHasAnImage) {
    // Relies on the values running from 0 without gaps. An icon declared after Signal is tested
    // only once this bound names it.
    for (int i = 0; i <= static_cast<int>(AppIcon::Signal); ++i) {
        SCOPED_TRACE(i);
        const QImage img = AppIcons::pixmap(static_cast<AppIcon>(i), colors::orange, 24).toImage();
        int drawn = 0;
        for (int y = 0; y < img.height(); ++y) {
            // Here a pixel with any alpha above 0 counts, unlike in the tint test, because only
            // the presence of a drawing matters.
            for (int x = 0; x < img.width(); ++x) drawn += img.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        }
        EXPECT_GT(drawn, 20);
    }
}

// The label helper shows text literally: markup and entities stay as typed.
TEST(AppThemeTest, MadeLabelsArePlainText) {
    const TextStyle style{colors::cyan, 13, QFont::Bold};
    for (const QString& text : {QStringLiteral("<b>fett</b>"), QStringLiteral("<img src=\"file:///dev/zero\">"),
                                QStringLiteral("&amp; &lt;"), QStringLiteral("schlicht")}) {
        // The label is made without a parent, so the unique_ptr has to delete it.
        std::unique_ptr<QLabel> label(makeLabel(text, style, true));
        // With QLabel's default AutoText, the samples that look like markup would be rendered as
        // rich text, while text() would still return them unchanged. The format therefore needs
        // its own check.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), text);
        EXPECT_TRUE(label->wordWrap());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor::fromRgba(colors::cyan));
        EXPECT_EQ(label->font().weight(), QFont::Bold);
    }
    // Leaves out the third argument to check that wrapping is off by default.
    std::unique_ptr<QLabel> unwrapped(makeLabel(QStringLiteral("x"), style));
    EXPECT_FALSE(unwrapped->wordWrap());
}
