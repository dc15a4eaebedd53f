#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/avatar_tile_with_status.h"
#include "brenvoly_ui/common/elided_label.h"
#include "brenvoly_ui/common/emoji_tile.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/glass_panel.h"
#include "brenvoly_ui/common/nav_rail.h"
#include "brenvoly_ui/common/wrapping_label.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "support/task_wait.h"
#include "shared/util/bounded_text.h"
#include "support/ui/layout_rules.h"
#include "support/wait_until.h"
#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace brenvoly::ui;
using namespace std::chrono_literals;

namespace {
QImage pictureOf(QColor c) {
    QImage img(20, 10, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}
QCoro::Task<QImage> okLoader(QString) { co_return pictureOf(Qt::blue); }
QCoro::Task<QImage> nullLoader(QString) { co_return QImage(); }
QCoro::Task<QImage> throwingLoader(QString) {
    throw std::runtime_error("no network");
    co_return QImage();
}
}  // namespace

TEST(AvatarTileTest, InitialIsTheFirstGraphemeClusterInUpperCase) {
    struct Case { QString name; QString initial; };
    const Case cases[] = {
        {QStringLiteral("  anna "), QStringLiteral("A")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("   "), QStringLiteral("?")},
        {QStringLiteral("\t\n"), QStringLiteral("?")},
        {QStringLiteral("😀 Lachen"), QStringLiteral("😀")},
        {QStringLiteral("👩‍💻 Entwicklerin"), QStringLiteral("👩‍💻")},         // a ZWJ sequence stays whole
        {QStringLiteral("👍🏽 Daumen"), QStringLiteral("👍🏽")},                 // with its skin-tone modifier
        {QStringLiteral("e\u0301mile"), QStringLiteral("E\u0301")},           // with its combining mark
        {QStringLiteral("ßauer"), QStringLiteral("SS")},                     // upper case with two letters
        {QStringLiteral("ömer"), QStringLiteral("Ö")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AvatarTile::initialFor(c.name), c.initial) << c.name.toStdString();
    }
}

TEST(AvatarTileTest, ContentPrecedenceAndImageFallback) {
    auto* child = new QLabel(QStringLiteral("KI"));
    AvatarTile withChild({.size = 40, .imageUrl = QStringLiteral("x"), .child = child, .imageLoader = okLoader});
    EXPECT_EQ(withChild.content(), AvatarTile::Content::Child);
    EXPECT_EQ(child->parentWidget(), &withChild);

    AvatarTile withIcon({.size = 40, .imageUrl = QStringLiteral("x"), .icon = AppIcon::Person, .imageLoader = okLoader});
    EXPECT_EQ(withIcon.content(), AvatarTile::Content::Icon);

    AvatarTile image({.size = 40, .name = QStringLiteral("anna"), .imageUrl = QStringLiteral("x"), .imageLoader = okLoader});
    EXPECT_TRUE(brenvoly::testing::waitUntil([&] { return image.content() == AvatarTile::Content::Image; }));

    for (auto loader : {ImageLoader(nullLoader), ImageLoader(throwingLoader)}) {
        AvatarTile failing({.size = 40, .name = QStringLiteral("anna"), .imageUrl = QStringLiteral("x"), .imageLoader = loader});
        // The loaders above finish at once; the signal may already have fired.
        EXPECT_EQ(failing.content(), AvatarTile::Content::Initial);
        EXPECT_EQ(failing.initial(), QStringLiteral("A"));
    }
    // An empty address never loads.
    AvatarTile noUrl({.size = 40, .name = QStringLiteral("bo"), .imageLoader = okLoader});
    EXPECT_EQ(noUrl.content(), AvatarTile::Content::Initial);
}

TEST(AvatarTileTest, ImageFallsBackToTheInitialWhenLoadingFailsLater) {
    // A loader that fails only after a timer, so the tile is seen while it loads.
    QTimer answer;
    answer.setSingleShot(true);
    answer.start(20ms);
    ImageLoader slow = [&answer](QString) -> QCoro::Task<QImage> {
        co_await qCoro(answer).waitForTimeout();
        co_return QImage();
    };
    AvatarTile tile({.size = 48, .name = QStringLiteral("Zoë"), .imageUrl = QStringLiteral("x"), .imageLoader = slow});
    QSignalSpy loaded(&tile, &AvatarTile::imageLoaded);
    EXPECT_EQ(tile.content(), AvatarTile::Content::Initial);  // while loading
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_FALSE(loaded.first().first().toBool());
    EXPECT_EQ(tile.content(), AvatarTile::Content::Initial);
    EXPECT_EQ(tile.initial(), QStringLiteral("Z"));
}

// A tile that shows a person (picture or initial) is read out as a picture with the name whose
// initial it shows; a tile with an icon or a child of its own leaves the reading to that.
TEST(AvatarTileTest, ScreenReadersReadThePersonsName) {
    struct Case {
        AvatarTile::Options options;
        QAccessible::Role role;
        QString name;
    };
    const Case cases[] = {
        {{.size = 40, .name = QStringLiteral(" Ömer Ağa ")}, QAccessible::Graphic, QStringLiteral("Ömer Ağa")},
        {{.size = 40, .name = QStringLiteral("anna"), .imageUrl = QStringLiteral("x"), .imageLoader = okLoader},
         QAccessible::Graphic, QStringLiteral("anna")},
        {{.size = 40}, QAccessible::Graphic, QStringLiteral("?")},
        {{.size = 40, .name = QString(300, QLatin1Char('x'))}, QAccessible::Graphic, QString(256, QLatin1Char('x'))},
        {{.size = 40, .name = QStringLiteral("anna"), .icon = AppIcon::Person}, QAccessible::Client, QString()},
    };
    for (const Case& c : cases) {
        AvatarTile tile(c.options);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&tile);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role) << c.name.toStdString();
        EXPECT_EQ(iface->text(QAccessible::Name), c.name);
    }
}

TEST(AvatarTileTest, CornerRadiusAndDotSize) {
    EXPECT_EQ(AvatarTile::cornerRadiusFor(40), 16);
    EXPECT_EQ(AvatarTile::cornerRadiusFor(39.5), 10);
    EXPECT_EQ(AvatarTile::cornerRadiusFor(50), 16);
    EXPECT_EQ(AvatarTileWithStatus::dotDiameterFor(50), 13);
    EXPECT_EQ(AvatarTileWithStatus::dotDiameterFor(56), 14);  // 14.56, limited
    EXPECT_EQ(AvatarTileWithStatus::dotDiameterFor(30), 9);   // 7.8, raised
    AvatarTileWithStatus s({.size = 50, .name = QStringLiteral("a")}, true, QColor::fromRgba(colors::surface));
    EXPECT_EQ(s.dotRect(), QRectF(39, 39, 13, 13));  // right and bottom edges 2 px beyond the tile
    EXPECT_EQ(s.size(), QSize(52, 52));
}

TEST(AvatarTileTest, OnlineDotIsGreenAndOfflineDrawsTheTileAlone) {
    const QColor surface = QColor::fromRgba(colors::surface);
    AvatarTile plain({.size = 50, .name = QStringLiteral("Lena"), .background = surface});
    AvatarTileWithStatus offline({.size = 50, .name = QStringLiteral("Lena"), .background = surface}, false,
                                 QColor::fromRgba(colors::page));
    AvatarTileWithStatus online({.size = 50, .name = QStringLiteral("Lena"), .background = surface}, true,
                                QColor::fromRgba(colors::page));
    const QImage tileImg = plain.grab().toImage();
    const QImage offImg = offline.grab().toImage().copy(0, 0, 50, 50);
    EXPECT_EQ(offImg.convertToFormat(QImage::Format_ARGB32), tileImg.convertToFormat(QImage::Format_ARGB32));
    const QImage onImg = online.grab().toImage();
    const QPointF c = online.dotRect().center();
    EXPECT_EQ(onImg.pixelColor(c.toPoint()).rgb(), QColor::fromRgba(colors::green).rgb());
    // The dot is drawn beyond the tile's edge (the widget is 2 px larger).
    EXPECT_NE(onImg.pixelColor(50, 46).alpha(), 0);
}

TEST(GlassPanelTest, BorderColours) {
    GlassPanel standard(nullptr);
    ASSERT_TRUE(standard.effectiveBorderColor().has_value());
    EXPECT_EQ(*standard.effectiveBorderColor(), withOpacity(colors::border, 0.8));
    GlassPanel none(nullptr, {.borderColor = QColor(0, 0, 0, 0)});
    EXPECT_FALSE(none.effectiveBorderColor().has_value());
    GlassPanel glass(nullptr, {.blur = true});
    EXPECT_EQ(glass.surfaceColor(), withOpacity(colors::surface, 0.55));
    EXPECT_EQ(standard.surfaceColor(), QColor::fromRgba(colors::surface));

    // Without a border the edge pixel is the surface; with one it is lighter.
    standard.resize(100, 60);
    none.resize(100, 60);
    const QImage a = standard.grab().toImage();
    const QImage b = none.grab().toImage();
    EXPECT_GT(a.pixelColor(50, 0).lightness(), b.pixelColor(50, 0).lightness());
}

TEST(GlassPanelTest, BlurSoftensWhatLiesBehind) {
    // Behind the panel: left half black, right half white, a hard edge in the middle.
    QWidget back;
    back.resize(200, 100);
    back.setAutoFillBackground(true);
    QPalette pal;
    pal.setBrush(QPalette::Window, QColor(Qt::black));
    back.setPalette(pal);
    auto* white = new QWidget(&back);
    white->setAutoFillBackground(true);
    QPalette wp;
    wp.setBrush(QPalette::Window, QColor(Qt::white));
    white->setPalette(wp);
    white->setGeometry(100, 0, 100, 100);
    auto* panel = new GlassPanel(nullptr, {.blur = true, .borderColor = QColor(0, 0, 0, 0)}, &back);
    panel->setGeometry(20, 20, 160, 60);
    back.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&back));
    ASSERT_TRUE(brenvoly::testing::waitUntil([&] {
        const QImage img = back.grab().toImage();
        return img.pixelColor(100 - 6, 50).lightness() > 30;  // white bleeds across the edge
    }, 5000));
    const QImage img = back.grab().toImage();
    // Far from the edge the sides keep their difference, seen through the surface.
    EXPECT_LT(img.pixelColor(30, 50).lightness(), img.pixelColor(170, 50).lightness());
    // Outside the panel nothing is blurred.
    EXPECT_EQ(img.pixelColor(99, 5).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(img.pixelColor(100, 5).rgb(), QColor(Qt::white).rgb());
}

TEST(GlassDialogTest, RedAccentKeepsTheOrangeBorder) {
    GlassDialog dialog(QStringLiteral("Achtung"), GlassDialog::textContent(QStringLiteral("Text")), {},
                       colors::red);
    dialog.resize(400, 200);
    EXPECT_EQ(dialog.borderColor().rgba(), colors::orange);
    EXPECT_EQ(dialog.accentColor(), colors::red);
    const QImage img = dialog.grab().toImage();
    EXPECT_EQ(img.pixelColor(200, 0).rgb(), QColor::fromRgba(colors::orange).rgb());
    auto* title = dialog.findChild<QLabel*>();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->palette().color(QPalette::WindowText).rgba(), colors::red);
    EXPECT_EQ(title->font().pixelSize(), 16);
    EXPECT_EQ(GlassDialog::cancelButtonStyle(), ButtonStyle::Cancel);
    EXPECT_EQ(GlassDialog::destructiveButtonStyle(), ButtonStyle::Destructive);
}

TEST(GlassDialogTest, ActionsCloseTheDialogWithTheirResult) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    auto* cancel = GlassDialog::actionButton(QStringLiteral("Abbrechen"), GlassDialog::cancelButtonStyle(), false);
    auto* remove = GlassDialog::actionButton(QStringLiteral("Löschen"), GlassDialog::destructiveButtonStyle(), true);
    auto* dialog = new GlassDialog(QStringLiteral("Chat löschen?"), GlassDialog::textContent(QStringLiteral("Sicher?")),
                                   {cancel, remove});
    auto result = GlassDialog::open(&window, dialog, {.dismissible = false});
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(brenvoly::testing::waitTask(std::move(result), 5s), QVariant(true));
}

TEST(NavRailTest, ARebuildLeavesOnlyTheNewItemsShown) {
    const auto destinations = [](int selected) {
        QList<NavRailDestination> d;
        for (int i = 0; i < 3; ++i) {
            d << NavRailDestination{AppIcon::Chat, AppIcon::ChatFilled, QStringLiteral("Ziel %1").arg(i), i == selected, {}};
        }
        return d;
    };
    NavRail rail(destinations(0), QStringLiteral("anna"));
    rail.resize(72, 400);
    rail.show();
    // The items of the earlier build wait for their deferred deletion: they must not show meanwhile.
    rail.rebuild(destinations(2), QStringLiteral("anna"));
    QCoreApplication::processEvents();  // the new items are shown by their layout (queued)
    int shown = 0;
    for (NavRailItem* item : rail.findChildren<NavRailItem*>()) shown += item->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(rail.items()[2]->isChecked());
}

TEST(NavRailTest, SelectionBadgeAndTaps) {
    int taps[3] = {0, 0, 0};
    QList<NavRailDestination> d;
    const QString labels[] = {QStringLiteral("Chats"), QStringLiteral("Kontakte"), QStringLiteral("Einstellungen")};
    for (int i = 0; i < 3; ++i) {
        d << NavRailDestination{AppIcon::Chat, AppIcon::ChatFilled, labels[i], i == 1, [&taps, i] { ++taps[i]; }};
    }
    const QString longName = QStringLiteral("maximilian.müller-lüdenscheidt@brenvoly.de");
    NavRail rail(d, longName);
    EXPECT_EQ(rail.width(), 72);
    ASSERT_EQ(rail.items().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rail.items()[i]->isChecked(), i == 1);
        EXPECT_EQ(rail.items()[i]->toolTip(), labels[i]);
        EXPECT_EQ(rail.items()[i]->accessibleName(), labels[i]);
    }
    for (int height : {300, 700}) {
        rail.resize(72, height);
        rail.show();
        QCoreApplication::processEvents();
        const QRect badge = rail.accountBadge()->geometry();
        EXPECT_EQ(badge.bottom(), height - 1 - 12) << height;
        // Only the selected item is tinted.
        const QImage img = rail.grab().toImage();
        for (int i = 0; i < 3; ++i) {
            const QPoint corner = rail.items()[i]->geometry().topLeft() + QPoint(8, 24);
            EXPECT_EQ(img.pixelColor(corner) != QColor::fromRgba(colors::deepFill), i == 1) << i;
        }
    }
    QTest::mouseClick(rail.items()[2], Qt::LeftButton);
    EXPECT_EQ(taps[2], 1);
    EXPECT_FALSE(rail.items()[2]->isChecked());  // the screen rebuilds the rail to select
    EXPECT_EQ(rail.accountBadge()->toolTip(), QStringLiteral("Angemeldet als ") + longName);
    EXPECT_TRUE(rail.accountNameShown().endsWith(QChar(0x2026)));
    EXPECT_LT(rail.accountNameShown().size(), longName.size());
}

// ---- Texts from outside in narrow places ----------------------------------------------------------

// In a column narrower than its texts, a one-line label shows the start of its text with "…" and
// lets the column be that narrow; a wrapping label breaks a word longer than the column inside
// the word, so every character stays within the column.
TEST(LabelsForOutsideText, CutOrWrapWithinANarrowColumn) {
    const QString word(300, QLatin1Char('x'));
    struct Case {
        const char* name;
        QString text;
    } cases[] = {
        {"short", QStringLiteral("Jo")},
        {"one long word", word},
        {"words and a long one", QStringLiteral("Hallo <b>Fett</b> ") + word + QStringLiteral(" Ende")},
        {"a megabyte", QString(1024 * 1024, QLatin1Char('W'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget column;
        column.setFixedWidth(200);
        column.resize(200, 1200);  // room below; the labels take the heights they ask for
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* line = new ElidedLabel(c.text);
        auto* wrapped = new WrappingLabel(c.text.left(400));
        layout->addWidget(line);
        layout->addWidget(wrapped);
        layout->addStretch();
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        QCoreApplication::processEvents();

        EXPECT_LE(line->width(), 200);
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
        EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());
        if (line->text() != c.text) {
            ASSERT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
            EXPECT_TRUE(c.text.startsWith(line->text().chopped(1)));
            EXPECT_GT(line->text().size(), 5);  // the width is used, not just "…"
        }
        // A screen reader gets the whole text, or the start of a huge one.
        EXPECT_EQ(line->accessibleName(), brenvoly::boundedText(c.text, brenvoly::kShownLineMaxUnits));

        EXPECT_LE(wrapped->width(), 200);
        const QSize needed = wrapped->textSizeAt(wrapped->contentsRect().width());
        EXPECT_LE(needed.width(), wrapped->contentsRect().width());
        EXPECT_GE(wrapped->contentsRect().height(), needed.height());
        // As many lines as the text needs at this width, each as high as a line of the font.
        const int lines = (wrapped->fontMetrics().horizontalAdvance(c.text.left(400)) + 199) / 200;
        EXPECT_GE(wrapped->height(), lines * wrapped->fontMetrics().height() * 9 / 10);
    }
}

// An emoji tile draws its emoji at its size in its middle, focused or not, whatever padding the
// theme gives buttons.
TEST(EmojiTileTest, DrawsTheEmojiWholeInTheMiddle) {
    if (!brenvoly::testing::hasColourEmojiFont()) GTEST_SKIP() << "the colour emoji font is not installed";
    for (const auto& [size, emojiSize] : {std::pair{48, 24}, std::pair{56, 28}}) {
        for (const bool focused : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (focused ? " focused" : ""));
            QWidget window;
            auto* tile = new EmojiTile(QStringLiteral("😊"), {.size = size, .emojiSize = emojiSize, .radius = 8,
                                                             .fill = QColor(), .border = QColor(Qt::gray)},
                                       &window);
            window.show();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            if (focused) tile->setFocus(Qt::TabFocusReason);
            EXPECT_EQ(tile->size(), QSize(size, size));
            // The smiling face is round: as wide as high.
            EXPECT_TRUE(brenvoly::testing::emojiCentredInTile(tile, emojiSize, 0.75));
        }
    }
}
