// Two Apps against one test server: user B writes to A, A's conversation list shows it with its
// unread badge; the row actions (pin, mute, archive, delete) and their survival of a restart; the
// shell's shortcuts and the contacts tab.
#include <QAccessible>
#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "brenvoly_ui/common/glass_panel.h"
#include "brenvoly_ui/chat/conversation_actions_sheet.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "desktop/services/conversation_flags_service.h"
#include "desktop/ui/contacts_screen.h"
#include "desktop/ui/conversation_list.h"
#include "desktop/ui/main_screen.h"
#include "desktop/ui/main_shell.h"
#include "shared/models/jid.h"
#include "support/task_wait.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

const QString kBob = normalizeJid(QStringLiteral("bob"));

std::optional<ConversationRow> rowOf(ConversationList* list, const QString& jid) {
    for (const ConversationRow& r : list->model().rows()) {
        if (r.kind == ConversationRow::Kind::conversation && r.conversation.jid() == jid) return r;
    }
    return std::nullopt;
}

// Opens the row's actions sheet and chooses `label` in it (the sheet closes first).
bool chooseAction(ConversationList* list, const QString& jid, const QString& label) {
    ConversationActionsSheet* sheet = list->openActions(jid);
    if (!sheet) return false;
    QPointer<ConversationActionsSheet> open(sheet);
    const bool chosen = sheet->choose(label);
    // Every entry closes the sheet; an unknown label leaves it open: close it by hand.
    if (!chosen && open) open->window()->close();
    return chosen;
}

class TwoRootsTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
        env.server.addAccount(QStringLiteral("bob"), QStringLiteral("pw-bob"));
        a = std::make_unique<AppRoot>(env, dir.path() + QStringLiteral("/a"));
        b = std::make_unique<AppRoot>(env, dir.path() + QStringLiteral("/b"));
        ASSERT_TRUE(a->waitReady());
        ASSERT_TRUE(b->waitReady());
        ASSERT_TRUE(a->loginThroughScreen(QStringLiteral("alice"), QStringLiteral("pw-alice")));
        ASSERT_TRUE(a->waitLoginSetUp(QStringLiteral("alice")));
        ASSERT_TRUE(b->loginThroughScreen(QStringLiteral("bob"), QStringLiteral("pw-bob")));
        ASSERT_TRUE(b->waitLoginSetUp(QStringLiteral("bob")));
        ASSERT_TRUE(waitUntil([this] { return a->screen<MainScreen>() && b->screen<MainScreen>(); }));
    }
    ConversationList* listA() { return a->screen<MainScreen>()->conversationList(); }
    void bobWrites(const QString& text) {
        waitTask(b->chat().sendMessage(normalizeJid(QStringLiteral("alice")), text));
    }
    void restartA() {
        a->restart();
        ASSERT_TRUE(a->waitReady());
        ASSERT_TRUE(a->loginThroughScreen(QStringLiteral("alice"), QStringLiteral("pw-alice")));
        ASSERT_TRUE(a->waitLoginSetUp(QStringLiteral("alice")));
        ASSERT_TRUE(waitUntil([this] { return a->screen<MainScreen>() != nullptr; }));
    }

    QTemporaryDir dir;
    AppServerEnv env;
    std::unique_ptr<AppRoot> a;
    std::unique_ptr<AppRoot> b;
};

TEST_F(TwoRootsTest, BWritesToAAndTheRowShowsItsUnreadBadge) {
    bobWrites(QStringLiteral("Hallo Alice"));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob).has_value(); }));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob)->conversation.unreadCount() == 1; }));
    const QModelIndex index = listA()->model().index(0);
    EXPECT_EQ(index.data(ConversationListModel::UnreadRole).toInt(), 1);
    EXPECT_TRUE(index.data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("bob, ")));
    EXPECT_TRUE(index.data(Qt::AccessibleTextRole).toString().endsWith(QStringLiteral("1 ungelesen")));
    EXPECT_EQ(rowOf(listA(), kBob)->conversation.messages().last().previewText(), QStringLiteral("Hallo Alice"));

    // Selecting it opens the panel and reads it.
    listA()->activateRow(0);
    EXPECT_EQ(a->screen<MainScreen>()->selectedJid(), kBob);
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob)->conversation.unreadCount() == 0; }));
    EXPECT_TRUE(a->screen<MainScreen>()->chatPanel()->isVisible());
}

TEST_F(TwoRootsTest, RowActionsSurviveARestart) {
    bobWrites(QStringLiteral("eins"));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob).has_value(); }));
    ASSERT_TRUE(chooseAction(listA(), kBob, QStringLiteral("Anheften")));
    ASSERT_TRUE(chooseAction(listA(), kBob, QStringLiteral("Stumm: Immer")));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob)->pinned && rowOf(listA(), kBob)->muted; }));
    // Knocking sends a knock frame to the peer.
    ASSERT_TRUE(chooseAction(listA(), kBob, QStringLiteral("Anklopfen (einmal am Tag)")));
    EXPECT_TRUE(env.server.waitForFrame(QStringLiteral("alice"), QStringLiteral("knock")).has_value());

    restartA();
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob).has_value(); }));
    EXPECT_TRUE(rowOf(listA(), kBob)->pinned);
    EXPECT_TRUE(rowOf(listA(), kBob)->muted);
    ASSERT_TRUE(chooseAction(listA(), kBob, QStringLiteral("Stummschaltung aufheben")));
    ASSERT_TRUE(chooseAction(listA(), kBob, QStringLiteral("Archivieren")));
    // Archived: only the "Archiviert" row, and the archive view behind it.
    ASSERT_TRUE(waitUntil([this] { return !rowOf(listA(), kBob).has_value(); }));
    ASSERT_EQ(listA()->model().rows().size(), 1);
    EXPECT_EQ(listA()->model().rows().first().kind, ConversationRow::Kind::archivedShelf);
    EXPECT_EQ(listA()->model().rows().first().archivedCount, 1);

    restartA();
    ASSERT_TRUE(waitUntil([this] { return !listA()->model().rows().isEmpty(); }));
    EXPECT_EQ(listA()->model().rows().first().kind, ConversationRow::Kind::archivedShelf);
    listA()->activateRow(0);
    ASSERT_TRUE(listA()->archiveView());
    EXPECT_EQ(listA()->model().rows().first().kind, ConversationRow::Kind::leaveArchive);
    ASSERT_TRUE(rowOf(listA(), kBob).has_value());
    EXPECT_FALSE(rowOf(listA(), kBob)->pinned);  // archiving unpinned it
    EXPECT_FALSE(rowOf(listA(), kBob)->muted);

    // Delete through the row's dialog.
    listA()->requestDelete(kBob);
    auto* dialog = a->window().findChild<ui::ModalOverlay*>(QStringLiteral("confirmDeleteDialog"));
    ASSERT_NE(dialog, nullptr);
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Löschen")) button->click();
    }
    ASSERT_TRUE(waitUntil([this] { return !a->chat().getConversation(kBob).has_value(); }));
    // The server is told as well.
    EXPECT_TRUE(env.server.waitForFrame(QStringLiteral("alice"), QStringLiteral("delete_conversation")).has_value());
}

TEST_F(TwoRootsTest, ADeletedConversationStaysDeletedAfterARestart) {
    bobWrites(QStringLiteral("eins"));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob).has_value(); }));
    waitTask(a->chat().deleteConversation(kBob));
    // The list follows the engine in the next turn of the event loop.
    ASSERT_TRUE(waitUntil([this] { return !rowOf(listA(), kBob).has_value(); }));

    // The server still holds the message and still lists the conversation: after a restart the
    // catch-up hands the message over again and the conversation list names the peer.
    const int catchUps = env.chat.catchUpRequests(QStringLiteral("alice"));
    restartA();
    ASSERT_TRUE(waitUntil([&] { return env.chat.catchUpRequests(QStringLiteral("alice")) > catchUps; }));
    a->chat().requestConversations();
    ASSERT_TRUE(env.server.waitForFrame(QStringLiteral("alice"), QStringLiteral("conversations")).has_value());
    // A later message comes behind both answers on the same connection: once it shows, both
    // were handled. Only the new message is there, counted once.
    bobWrites(QStringLiteral("zwei"));
    ASSERT_TRUE(waitUntil([this] {
        const auto c = a->chat().getConversation(kBob);
        return c && !c->messages().isEmpty() && c->messages().last().body() == QStringLiteral("zwei");
    }));
    const auto conversation = a->chat().getConversation(kBob);
    ASSERT_EQ(conversation->messages().size(), 1);
    EXPECT_EQ(conversation->unreadCount(), 1);
    // The list shows it from the next turn of the event loop on.
    ASSERT_TRUE(waitUntil([this] {
        const auto row = rowOf(listA(), kBob);
        return row && !row->conversation.messages().isEmpty() &&
               row->conversation.messages().last().body() == QStringLiteral("zwei");
    }));
    EXPECT_EQ(rowOf(listA(), kBob)->conversation.messages().size(), 1);

    // And once more on the same files: the store kept the deletion and the new message.
    restartA();
    ASSERT_TRUE(waitUntil([this] { return a->chat().getConversation(kBob).has_value(); }));
    EXPECT_EQ(a->chat().getConversation(kBob)->messages().size(), 1);
    EXPECT_EQ(a->chat().getConversation(kBob)->messages().first().body(), QStringLiteral("zwei"));
}

// A left-button drag to the left over `rect` of `viewport`, `distance` pixels long.
void swipeLeft(QWidget* viewport, const QRect& rect, int distance) {
    const QPoint start = rect.center() + QPoint(rect.width() / 4, 0);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    for (int dx = 10; dx <= distance; dx += 10) {
        QMouseEvent move(QEvent::MouseMove, start - QPoint(dx, 0), viewport->mapToGlobal(start - QPoint(dx, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start - QPoint(distance, 0));
}

// Clicks the visible button labelled `label` in `window`; false when there is none.
bool pressVisibleButton(QWidget& window, const QString& label) {
    for (QPushButton* b : window.findChildren<QPushButton*>()) {
        if (b->text() == label && b->isVisible()) {
            b->click();
            return true;
        }
    }
    return false;
}

TEST_F(TwoRootsTest, RightClickAndLongPressOpenTheSheetAndASwipeDeletesAfterTheQuestion) {
    bobWrites(QStringLiteral("Grüße 👋"));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob).has_value(); }));
    QWidget* viewport = listA()->view()->viewport();
    const QRect rect = listA()->view()->visualRect(listA()->model().index(0));
    // The sheet shown now (a closed one may wait for its deferred deletion).
    const auto openSheet = [this]() -> ConversationActionsSheet* {
        for (ConversationActionsSheet* s : a->window().findChildren<ConversationActionsSheet*>()) {
            if (s->isVisible()) return s;
        }
        return nullptr;
    };
    const auto sheetOpen = [&] { return openSheet() != nullptr; };
    const QStringList entries{QStringLiteral("Anheften"), QStringLiteral("Stumm: 8 Stunden"), QStringLiteral("Stumm: 1 Woche"),
                              QStringLiteral("Stumm: Immer"), QStringLiteral("Anklopfen (einmal am Tag)"),
                              QStringLiteral("Archivieren")};

    // A right click opens the sheet at the bottom of the window, titled with the name.
    QTest::mouseClick(viewport, Qt::RightButton, {}, rect.center());
    ASSERT_TRUE(waitUntil(sheetOpen));
    ConversationActionsSheet* sheet = openSheet();
    EXPECT_EQ(sheet->entryLabels(), entries);
    EXPECT_TRUE(sheet->choose(QStringLiteral("Anheften")));
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen() && rowOf(listA(), kBob)->pinned; }));

    // A long press opens the same sheet (now offering to unpin), and selects nothing.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(waitUntil(sheetOpen));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rect.center());
    EXPECT_FALSE(a->screen<MainScreen>()->selectedJid().has_value());
    sheet = openSheet();
    EXPECT_EQ(sheet->entryLabels().first(), QStringLiteral("Nicht mehr anheften"));
    EXPECT_TRUE(sheet->choose(QStringLiteral("Nicht mehr anheften")));
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen() && !rowOf(listA(), kBob)->pinned; }));

    // A short swipe springs back; a long one asks, "Abbrechen" keeps the row.
    const auto swipe = [&](int distance) { swipeLeft(viewport, rect, distance); };
    const auto pressInDialog = [this](const QString& label) { return pressVisibleButton(a->window(), label); };
    swipe(20);
    EXPECT_FALSE(pressInDialog(QStringLiteral("Abbrechen")));  // the question would be open at once
    swipe(rect.width() / 2);
    ASSERT_TRUE(waitUntil([&] { return pressInDialog(QStringLiteral("Abbrechen")); }));
    ASSERT_TRUE(waitUntil([this] {
        for (ui::ModalOverlay* o : a->window().findChildren<ui::ModalOverlay*>()) {
            if (o->isVisible()) return false;
        }
        return true;
    }));
    EXPECT_TRUE(a->chat().getConversation(kBob).has_value());
    swipe(rect.width() / 2);
    ASSERT_TRUE(waitUntil([&] { return pressInDialog(QStringLiteral("Löschen")); }));
    ASSERT_TRUE(waitUntil([this] { return !a->chat().getConversation(kBob).has_value(); }));
    EXPECT_TRUE(waitUntil([this] { return !rowOf(listA(), kBob).has_value(); }));
}

TEST_F(TwoRootsTest, ShortcutsOfTheShell) {
    bobWrites(QStringLiteral("eins"));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob).has_value(); }));
    MainShell* shell = a->router().shell();
    ASSERT_NE(shell, nullptr);
    // Ctrl+Down with nothing selected selects the newest conversation.
    QTest::keyClick(shell, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(a->screen<MainScreen>()->selectedJid(), kBob);
    // Ctrl+Shift+K does nothing; Ctrl+K opens the search dialog; Enter closes it.
    QTest::keyClick(shell, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shell->searchDialog(), nullptr);
    QTest::keyClick(shell, Qt::Key_K, Qt::ControlModifier);
    ASSERT_NE(shell->searchDialog(), nullptr);
    EXPECT_EQ(shell->searchDialog()->accessibleName(), QStringLiteral("Suchen"));
    auto* field = shell->searchDialog()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([shell] { return shell->searchDialog() == nullptr || !shell->searchDialog()->isVisible(); }));
    // Escape and a click outside close it as any dialog; the shell stays where it was.
    QTest::keyClick(shell, Qt::Key_K, Qt::ControlModifier);
    ASSERT_NE(shell->searchDialog(), nullptr);
    QTest::keyClick(shell->searchDialog()->findChild<QLineEdit*>(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([shell] { return shell->searchDialog() == nullptr || !shell->searchDialog()->isVisible(); }));
    QTest::keyClick(shell, Qt::Key_K, Qt::ControlModifier);
    ASSERT_NE(shell->searchDialog(), nullptr);
    QTest::mouseClick(shell->searchDialog(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(waitUntil([shell] { return shell->searchDialog() == nullptr || !shell->searchDialog()->isVisible(); }));
    EXPECT_EQ(a->screen<MainScreen>()->selectedJid(), kBob);
    // Ctrl+N: the new-chat dialog of the conversations tab (its button says "Neuer Chat (Ctrl+N)").
    QTest::keyClick(shell, Qt::Key_N, Qt::ControlModifier);
    ASSERT_NE(a->screen<MainScreen>()->newChatDialog(), nullptr);
    auto* name = a->screen<MainScreen>()->newChatDialog()->findChild<QLineEdit*>();
    name->setText(QStringLiteral("  Carol "));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(a->screen<MainScreen>()->selectedJid(), normalizeJid(QStringLiteral("carol")));
    // Ctrl+, goes to the settings tab; the rail follows.
    QTest::keyClick(shell, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(a->router().location(), QStringLiteral("/settings"));
    EXPECT_EQ(a->router().shell()->selectedIndex(), 2);
    // Ctrl+Q hides the window.
    QTest::keyClick(a->router().shell(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([this] { return !a->window().isVisible(); }));
}

// The rows fill the list's column and no more, however the list was built: after the settings
// tab and back, and after the window changes its width. The same for the contacts list.
TEST_F(TwoRootsTest, RowsFitTheColumnWithoutASidewaysScrollBar) {
    bobWrites(QStringLiteral("Hallo Alice"));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob).has_value(); }));
    const auto fitsIn = [](QListView* view) {
        const QRect row = view->visualRect(view->model()->index(0, 0));
        return view->isVisible() && !view->horizontalScrollBar()->isVisible() && row.width() == view->viewport()->width();
    };
    const struct {
        const char* tab;
        std::function<QListView*()> view;
    } lists[] = {
        {"/", [this] { return a->screen<MainScreen>() ? listA()->view() : nullptr; }},
        {"/contacts", [this] { return a->screen<ContactsScreen>() ? a->screen<ContactsScreen>()->view() : nullptr; }},
    };
    for (const auto& list : lists) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(list.tab) + " " + std::to_string(round));
            a->router().go(QStringLiteral("/settings"));
            a->router().go(QString::fromLatin1(list.tab));
            ASSERT_TRUE(waitUntil([&] { return list.view() && list.view()->model()->rowCount() > 0; }));
            EXPECT_TRUE(waitUntil([&] { return fitsIn(list.view()); }));
            a->window().resize(a->window().width() + 300, a->window().height());
            EXPECT_TRUE(waitUntil([&] { return fitsIn(list.view()); }));
            a->window().resize(a->window().width() - 300, a->window().height());
            EXPECT_TRUE(waitUntil([&] { return fitsIn(list.view()); }));
        }
    }
}

// The rows are entries of the keyboard: the list takes the focus, the arrow keys move, Enter
// opens, the menu key opens the actions sheet, Entf asks before deleting.
TEST_F(TwoRootsTest, RowsAreReachedAndUsedByKeyboard) {
    bobWrites(QStringLiteral("eins"));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob).has_value(); }));
    QListView* view = listA()->view();
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
    a->window().activateWindow();
    QApplication::setActiveWindow(&a->window());
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([view] { return view->currentIndex().isValid(); }));
    EXPECT_EQ(view->currentIndex().data(ConversationListModel::JidRole).toString(), kBob);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(a->screen<MainScreen>()->selectedJid(), kBob);
    QTest::keyClick(view, Qt::Key_Menu);
    const auto sheetOpen = [this] {
        for (ConversationActionsSheet* s : a->window().findChildren<ConversationActionsSheet*>()) {
            if (s->isVisible()) return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(sheetOpen));
    ASSERT_NE(listA()->actionsSheet(), nullptr);
    EXPECT_TRUE(listA()->actionsSheet()->choose(QStringLiteral("Anheften")));
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen() && rowOf(listA(), kBob)->pinned; }));
    view->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([this] { return a->window().findChild<QWidget*>(QStringLiteral("confirmDeleteDialog")) != nullptr; }));
}

TEST_F(TwoRootsTest, ContactsTabOpensTheConversation) {
    bobWrites(QStringLiteral("eins"));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob).has_value(); }));
    a->router().shell()->railButtons().at(1)->click();
    ASSERT_TRUE(waitUntil([this] { return a->screen<ContactsScreen>() != nullptr; }));
    ContactsScreen* contacts = a->screen<ContactsScreen>();
    EXPECT_EQ(a->router().shell()->selectedIndex(), 1);
    ASSERT_EQ(contacts->model().rows().size(), 1);
    contacts->openContact(kBob);
    ASSERT_TRUE(waitUntil([this] { return a->screen<MainScreen>() != nullptr; }));
    EXPECT_EQ(a->screen<MainScreen>()->selectedJid(), kBob);
    ASSERT_TRUE(waitUntil([this] { return a->chat().currentChatJid() == kBob; }));
}

// The contacts lie in the library's opaque panel; a swipe to the left asks the row's question,
// and its "Löschen" deletes the conversation.
TEST_F(TwoRootsTest, ContactsLieInAPanelAndASwipeDeletesAfterTheQuestion) {
    bobWrites(QStringLiteral("eins"));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob).has_value(); }));
    a->router().shell()->railButtons().at(1)->click();
    ASSERT_TRUE(waitUntil([this] { return a->screen<ContactsScreen>() != nullptr; }));
    ContactsScreen* contacts = a->screen<ContactsScreen>();
    auto* panel = qobject_cast<ui::GlassPanel*>(contacts->panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->options().blur);
    EXPECT_TRUE(panel->isAncestorOf(contacts->view()));
    ASSERT_TRUE(waitUntil([contacts] { return contacts->model().rows().size() == 1 && contacts->view()->isVisible(); }));
    QWidget* viewport = contacts->view()->viewport();
    const QRect rect = contacts->view()->visualRect(contacts->model().index(0));
    swipeLeft(viewport, rect, rect.width() / 2);
    ASSERT_TRUE(waitUntil([this] { return pressVisibleButton(a->window(), QStringLiteral("Löschen")); }));
    ASSERT_TRUE(waitUntil([this] { return !a->chat().getConversation(kBob).has_value(); }));
    EXPECT_TRUE(waitUntil([contacts] { return contacts->model().rows().isEmpty(); }));
    // Nothing opened: the contacts tab is still shown.
    EXPECT_EQ(a->router().location(), QStringLiteral("/contacts"));
}

TEST_F(TwoRootsTest, ContactsTabOpensTheConversationByKeyboard) {
    bobWrites(QStringLiteral("eins"));
    ASSERT_TRUE(waitUntil([this] { return rowOf(listA(), kBob).has_value(); }));
    a->router().shell()->railButtons().at(1)->click();
    ASSERT_TRUE(waitUntil([this] { return a->screen<ContactsScreen>() != nullptr; }));
    ContactsScreen* contacts = a->screen<ContactsScreen>();
    ASSERT_TRUE(waitUntil([&] { return contacts->model().rows().size() == 1; }));
    QListView* view = contacts->view();
    // The list is a tab stop whose entries a screen reader meets as list items with their label.
    EXPECT_TRUE(view->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* entry = nullptr;
    for (int i = 0; i < list->childCount() && !entry; ++i) {
        QAccessibleInterface* c = list->child(i);
        if (c && c->role() == QAccessible::ListItem) entry = c;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->text(QAccessible::Name).isEmpty());
    // Focus lands on the first contact; Enter opens it.
    view->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return view->currentIndex().isValid(); }));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return a->screen<MainScreen>() != nullptr; }));
    EXPECT_EQ(a->screen<MainScreen>()->selectedJid(), kBob);
}

}  // namespace
}  // namespace brenvoly::testing
