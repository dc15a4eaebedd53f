// The mood-code page inside the whole App: the own code and trust level load when the page opens,
// a look-up by code (digits alone or the full code with emoji) finds the owner, and "Chat" opens
// the chat with the owner on the main screen; the emoji choice and its failure.
#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QLocale>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <QTemporaryDir>
#include <QTest>
#include <QApplication>
#include <QPointer>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "desktop/services/profile_service.h"
#include "desktop/ui/main_screen.h"
#include "desktop/ui/main_shell.h"
#include "desktop/ui/real_contact_screen.h"
#include "desktop/ui/mood_code_screen.h"
#include "shared/models/jid.h"
#include "support/qr_decoder.h"
#include "support/ui/layout_rules.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

class MoodCodeScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
        env.server.addAccount(QStringLiteral("bob"), QStringLiteral("pw-bob"));
        env.rest.setMoodCode(QStringLiteral("alice"), QStringLiteral("123456"), std::nullopt);
        env.rest.setMoodCode(QStringLiteral("bob"), QStringLiteral("482913"), QStringLiteral("🦊"));
        env.rest.setProfileExtras(QStringLiteral("bob"), Json::object({{"trustLevel", 2}, {"trustLabel", "Vertraut"},
                                                                      {"interests", Json::array({"Klettern", "Kaffee ☕"})}}));
        root = std::make_unique<AppRoot>(env, dir.path() + QStringLiteral("/a"));
        ASSERT_TRUE(root->waitReady());
        ASSERT_TRUE(root->loginThroughScreen(QStringLiteral("alice"), QStringLiteral("pw-alice")));
        ASSERT_TRUE(root->waitLoginSetUp(QStringLiteral("alice")));
        ASSERT_TRUE(waitUntil([this] { return root->screen<MainScreen>() != nullptr; }));
        // From the main screen's menu: the page lies above the main screen.
        root->screen<MainScreen>()->runMenuEntry(QStringLiteral("moodcode"));
        page = qobject_cast<MoodCodeScreen*>(root->router().currentPage());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([this] { return page->ownCodeLabel() != nullptr; }));
    }
    void leaveToMain() {
        root->router().pop();
        ASSERT_TRUE(waitUntil([this] { return root->screen<MainScreen>() != nullptr; }));
    }
    bool search(const QString& text) {
        page->searchField()->setText(text);
        page->searchButton()->click();
        return waitUntil([this] { return !page->searching(); });
    }
    QTemporaryDir dir;
    AppServerEnv env;
    std::unique_ptr<AppRoot> root;
    MoodCodeScreen* page = nullptr;
};

TEST_F(MoodCodeScreenTest, OwnCodeWithItsQrCodeAndCopy) {
    // Without an emoji the code reads "👋-"; the QR code holds the whole text.
    EXPECT_EQ(page->ownCodeLabel()->text(), QStringLiteral("👋-123456"));
    EXPECT_EQ(decodeQrCodes(page->ownQrCode()->grab().toImage().scaled(720, 720)),
              QList<QByteArray>{QStringLiteral("👋-123456").toUtf8()});
    page->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), page->ownCodeLabel()->text());
    EXPECT_EQ(ui::Snackbar::current(page)->text(), QStringLiteral("Mood-Code kopiert: 👋-123456"));
}

TEST_F(MoodCodeScreenTest, ALookedUpCodeOpensTheChatWithItsOwner) {
    // A blank search does nothing; one without digits sends nothing and finds nobody.
    env.rest.clearRequests();
    ASSERT_TRUE(search(QStringLiteral("   ")));
    EXPECT_TRUE(page->searchError()->text().isEmpty());
    ASSERT_TRUE(search(QStringLiteral("🦊-abc")));
    EXPECT_EQ(page->searchError()->text(), QStringLiteral("Kein Nutzer mit diesem Code gefunden"));
    EXPECT_EQ(env.rest.requestCount(), 0);
    // The full code, emoji and hyphen included, finds the same user as the digits.
    ASSERT_TRUE(search(QStringLiteral(" 🦊-482913 ")));
    ASSERT_TRUE(page->foundProfile().has_value());
    EXPECT_EQ(page->foundProfile()->username, QStringLiteral("bob"));
    EXPECT_EQ(env.rest.lastRequest()->query, QStringLiteral("code=482913"));
    auto* mark = page->resultCard()->findChild<QLabel*>(QStringLiteral("foundTrustMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->text(), QStringLiteral("🌿"));
    EXPECT_EQ(mark->toolTip(), QStringLiteral("Stufe 2: Vertraut"));
    EXPECT_EQ(page->resultCard()->findChild<QLabel*>(QStringLiteral("foundMoodCode"))->text(), QStringLiteral("🦊-482913"));
    EXPECT_EQ(page->searchField()->text(), QStringLiteral(" 🦊-482913 "));

    page->chatButton()->click();
    ASSERT_TRUE(waitUntil([this] { return root->router().location() == QStringLiteral("/"); }));
    MainScreen* main = root->screen<MainScreen>();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(waitUntil([&] { return main->selectedJid() == normalizeJid(QStringLiteral("bob")); }));
    EXPECT_TRUE(waitUntil([this] { return root->chat().currentChatJid() == normalizeJid(QStringLiteral("bob")); }));
}

TEST_F(MoodCodeScreenTest, AHitWithoutUserNameOffersNoChat) {
    env.rest.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/users/lookup-by-code"), 200,
                       R"({"found":true,"moodCode":"555"})");
    ASSERT_TRUE(search(QStringLiteral("555")));
    ASSERT_TRUE(page->foundProfile().has_value());
    EXPECT_FALSE(page->chatButton()->isEnabled());
    // No trust level: no mark; a code without emoji reads "👋-".
    EXPECT_EQ(page->resultCard()->findChild<QLabel*>(QStringLiteral("foundTrustMark")), nullptr);
    EXPECT_EQ(page->resultCard()->findChild<QLabel*>(QStringLiteral("foundMoodCode"))->text(), QStringLiteral("👋-555"));
}

// A look-up whose answer names 10,000 interests: the card shows the first ones and how many more
// there are (read by screen readers too), with as few widgets as a card of a handful, and Tab
// still reaches "Chat".
TEST_F(MoodCodeScreenTest, ManyInterestsShowTheFirstOnesAndTheirNumber) {
    Json interests = Json::array();
    for (int i = 0; i < 10000; ++i) interests.push_back("Interesse " + std::to_string(i));
    env.rest.setProfileExtras(QStringLiteral("bob"), Json::object({{"interests", interests}}));
    ASSERT_TRUE(search(QStringLiteral("482913")));
    ASSERT_TRUE(page->foundProfile().has_value());
    EXPECT_EQ(page->foundProfile()->interests.size(), 10000);
    QWidget* card = page->resultCard();
    ASSERT_NE(card, nullptr);
    const QList<QLabel*> chips = card->findChildren<QLabel*>(QStringLiteral("interestChip"));
    ASSERT_FALSE(chips.isEmpty());
    EXPECT_LE(chips.size(), 20);
    EXPECT_EQ(chips.first()->text(), QStringLiteral("Interesse 0"));
    EXPECT_LT(card->findChildren<QWidget*>().size(), 60);
    auto* more = card->findChild<QLabel*>(QStringLiteral("interestsMore"));
    ASSERT_NE(more, nullptr);
    const QString hidden = QLocale(QLocale::German).toString(10000 - static_cast<int>(chips.size()));
    EXPECT_EQ(more->text(), QStringLiteral("+ ") + hidden + QStringLiteral(" weitere"));
    ASSERT_TRUE(waitUntil([more] { return more->isVisible(); }));
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(more);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), hidden + QStringLiteral(" weitere Interessen"));
    // From the search button, Tab comes to "Chat".
    page->searchButton()->setFocus();
    QTest::keyClick(page->searchButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->chatButton());
}

TEST_F(MoodCodeScreenTest, TrustMarksByLevel) {
    EXPECT_EQ(MoodCodeScreen::trustMark(0), QStringLiteral("🌱"));
    EXPECT_EQ(MoodCodeScreen::trustMark(1), QStringLiteral("🌱"));
    EXPECT_EQ(MoodCodeScreen::trustMark(2), QStringLiteral("🌿"));
    EXPECT_EQ(MoodCodeScreen::trustMark(3), QStringLiteral("🌳"));
    EXPECT_EQ(MoodCodeScreen::trustMark(7), QStringLiteral("🌳"));
}

TEST_F(MoodCodeScreenTest, EmojiChoiceAndItsFailure) {
    page->_showEmojiPicker();
    ASSERT_TRUE(waitUntil([this] { return page->emojiDialog() && page->emojiDialog()->isVisible(); }));
    QList<QPushButton*> tiles = page->emojiDialog()->findChildren<QPushButton*>(QStringLiteral("emojiTile"));
    ASSERT_EQ(tiles.size(), 20);
    EXPECT_EQ(tiles.at(15)->text(), QStringLiteral("☀️"));
    EXPECT_TRUE(tiles.at(0)->property("current").toBool());
    tiles.at(1)->click();
    ASSERT_TRUE(waitUntil([this] { return page->ownCodeLabel() && page->ownCodeLabel()->text() == QStringLiteral("🦊-123456"); }));
    ASSERT_TRUE(waitUntil([this] { return ui::ModalOverlay::openOverlays(page->window()).isEmpty(); }));
    // A refused change closes the dialog, says so and keeps the emoji.
    env.rest.setAnswer(QStringLiteral("PUT"), QStringLiteral("/api/users/mood-emoji"), 500, "{}");
    page->_showEmojiPicker();
    ASSERT_TRUE(waitUntil([this] { return page->emojiDialog() && page->emojiDialog()->isVisible(); }));
    page->emojiDialog()->findChildren<QPushButton*>(QStringLiteral("emojiTile")).at(2)->click();
    ASSERT_TRUE(waitUntil([this] { return ui::Snackbar::current(page) && ui::Snackbar::current(page)->text() == QStringLiteral("Fehler beim Ändern"); }));
    EXPECT_TRUE(ui::ModalOverlay::openOverlays(page->window()).isEmpty());
    EXPECT_EQ(page->ownCodeLabel()->text(), QStringLiteral("🦊-123456"));
}

// Each emoji of the picker is drawn at its size in the middle of its tile.
TEST_F(MoodCodeScreenTest, EachEmojiOfThePickerShowsWholeInTheMiddleOfItsTile) {
    if (!hasColourEmojiFont()) GTEST_SKIP() << "the colour emoji font is not installed";
    root->window().resize(800, 600);
    root->window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root->window()));
    page->_showEmojiPicker();
    ASSERT_TRUE(waitUntil([this] { return page->emojiDialog() && page->emojiDialog()->isVisible(); }));
    const QList<QPushButton*> tiles = page->emojiDialog()->findChildren<QPushButton*>(QStringLiteral("emojiTile"));
    ASSERT_EQ(tiles.size(), 20);
    for (QPushButton* tile : tiles) {
        SCOPED_TRACE(tile->text().toStdString());
        EXPECT_EQ(tile->size(), QSize(56, 56));
        EXPECT_TRUE(emojiCentredInTile(tile, 28));
    }
}

// An emoji chosen with the keyboard: the own code is built anew, and the focus is back on the new
// "Emoji ändern" once the dialog has closed.
TEST_F(MoodCodeScreenTest, AnEmojiChosenByKeyLeavesTheFocusOnEmojiAendern) {
    root->window().show();
    root->window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root->window()));
    const QPointer<QPushButton> before(page->emojiButton());
    ASSERT_NE(before, nullptr);
    before->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), before.data());
    QTest::keyClick(before, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([this] { return page->emojiDialog() && page->emojiDialog()->isVisible(); }));
    QPushButton* tile = page->emojiDialog()->findChildren<QPushButton*>(QStringLiteral("emojiTile")).at(1);
    tile->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tile, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([this] { return page->ownCodeLabel() && page->ownCodeLabel()->text() == QStringLiteral("🦊-123456"); }));
    ASSERT_TRUE(waitUntil([this] { return ui::ModalOverlay::openOverlays(page->window()).isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return before.isNull(); }));
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, page->emojiButton()) << (focused ? focused->accessibleName().toStdString() : std::string("(nothing)"));
}

// The pages of the main screen's menu open beside the navigation rail, over the main screen; its
// back arrow shows the main screen again.
TEST_F(MoodCodeScreenTest, MenuPagesKeepTheRailBesideThem) {
    MainShell* shell = root->router().shell();
    ASSERT_NE(shell, nullptr);
    const auto railShown = [shell] {
        const QList<QAbstractButton*> buttons = shell->railButtons();
        return !buttons.isEmpty() && std::all_of(buttons.begin(), buttons.end(), [](QAbstractButton* b) { return b->isVisible(); });
    };
    EXPECT_TRUE(shell->isAncestorOf(page));
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(railShown());
    EXPECT_EQ(root->screen<MainScreen>(), nullptr);  // beneath the page
    EXPECT_EQ(root->router().location(), QStringLiteral("/mood-code"));
    auto* back = page->findChild<QToolButton*>(QStringLiteral("leaveButton"));
    ASSERT_NE(back, nullptr);
    back->click();
    ASSERT_TRUE(waitUntil([this] { return root->screen<MainScreen>() != nullptr; }));
    EXPECT_EQ(root->router().location(), QStringLiteral("/"));
    EXPECT_TRUE(railShown());

    root->screen<MainScreen>()->runMenuEntry(QStringLiteral("realcontact"));
    auto* contacts = qobject_cast<RealContactScreen*>(root->router().currentPage());
    ASSERT_NE(contacts, nullptr);
    EXPECT_TRUE(shell->isAncestorOf(contacts));
    EXPECT_TRUE(contacts->isVisible());
    EXPECT_TRUE(railShown());
    root->router().pop();
    ASSERT_TRUE(waitUntil([this] { return root->screen<MainScreen>() != nullptr; }));
    EXPECT_TRUE(railShown());
}

// The header's menu: every entry with its icon, "Abmelden" in red, the others in orange.
TEST_F(MoodCodeScreenTest, HeaderMenuEntriesCarryTheirIconsAndLogoutIsRed) {
    leaveToMain();
    QMenu* menu = root->screen<MainScreen>()->menuButton()->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(qobject_cast<EntryMenu*>(menu), nullptr);
    QStringList labels;
    for (QAction* a : menu->actions()) {
        labels << a->text();
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        EXPECT_EQ(EntryMenu::textColorOf(a), a->text() == QLatin1String("Abmelden") ? ui::colors::red : ui::colors::orange)
            << a->text().toStdString();
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("// Mood-Code"), QStringLiteral("// Realer Kontakt"),
                                   QStringLiteral("// Einstellungen"), QStringLiteral("Abmelden")}));
}

}  // namespace
}  // namespace brenvoly::testing
