// What a keyboard and a screen reader reach in the library's painted lists, overlays and headings:
// the media grid and file list of the contact panel and the archive tile move with the arrow keys
// and open with Enter, each entry a list item or button with its German name and an action; the
// focus returns to the control that opened a viewer or a dialog; Escape closes them; headings
// carry the heading role; a stack leaves its hidden pages (the selection bar while nothing is
// selected) out of the tree.
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "brenvoly_ui/auth/auth_card.h"
#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/contact_info_panel.h"
#include "brenvoly_ui/chat/conversation_list_item.h"
#include "brenvoly_ui/chat/image_lightbox.h"
#include "brenvoly_ui/chat/media_loader.h"
#include "brenvoly_ui/chat/selection_app_bar.h"
#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "chat_test_messages.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

using namespace testmsg;
using namespace ui;

class PictureLoader : public MediaLoader {
public:
    State state(const QString&) override { return State::loaded; }
    QPixmap pixmap(const QString&) const override {
        QPixmap pm(40, 30);
        pm.fill(Qt::darkCyan);
        return pm;
    }
};

// A shown, active window with one button that holds the focus.
struct FocusedWindow {
    QWidget widget;
    QPushButton* opener;
    FocusedWindow() {
        widget.resize(640, 520);
        auto* layout = new QVBoxLayout(&widget);
        opener = new QPushButton(QStringLiteral("Öffnen"), &widget);
        layout->addWidget(opener);
        widget.show();
        widget.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
        opener->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), opener);
    }
};

// Whether `gone` has gone, once the deletions asked for with deleteLater have run.
template <typename T>
bool deletedSoon(const QPointer<T>& gone) {
    return testing::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull();
    });
}

QAccessibleInterface* interfaceOf(QObject* o) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
    if (iface && !iface->isValid()) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
        iface = QAccessible::queryAccessibleInterface(o);
    }
    return iface;
}

// Every interface below `iface` that stands for a widget.
void collectWidgets(QAccessibleInterface* iface, QList<QObject*>& out, int depth = 0) {
    if (!iface || depth > 30) {
        return;
    }
    if (iface->object()) {
        out << iface->object();
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        collectWidgets(iface->child(i), out, depth + 1);
    }
}

bool paintsDifferentlyWithFocus(QWidget* w, QWidget* elsewhere) {
    elsewhere->setFocus(Qt::TabFocusReason);
    const QImage without = w->grab().toImage();
    w->setFocus(Qt::TabFocusReason);
    const QImage with = w->grab().toImage();
    return without != with;
}

ConversationMedia sampleMedia() {
    QList<Message> messages;
    for (int i = 0; i < 7; ++i) {
        messages << media(QStringLiteral("m%1").arg(i), "image", {{"fileUrl", QStringLiteral("/u/p%1.png").arg(i).toStdString()}}, at(9, i));
    }
    messages << media("f1", "file", {{"fileUrl", "/u/a.pdf"}, {"fileSize", 1536}}, at(10, 0));
    messages << media("f2", "file", {{"fileUrl", "/u/b.pdf"}, {"fileSize", 2048}}, at(10, 1));
    return collectConversationMedia(messages);
}

// A painted list whose entries say more than their names: what each shows besides.
class DescribedRows : public QWidget, public PaintedItems {
public:
    QWidget* paintedHost() override { return this; }
    QWidget* paintedSurface() override { return this; }
    int paintedCount() const override { return 2; }
    QString paintedName(int index) const override { return QStringLiteral("Zeile %1").arg(index); }
    QString paintedDescription(int index) const override { return index == 1 ? QStringLiteral("Angeheftet") : QString(); }
    QRect paintedRect(int index) const override { return {0, index * 20, width(), 20}; }
    void pressPainted(int) override {}
};

TEST(KeyboardAccessTest, PaintedEntriesCarryTheirDescription) {
    DescribedRows rows;
    rows.resize(200, 40);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&rows);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Zeile 0");
    EXPECT_EQ(list->child(0)->text(QAccessible::Description), "");
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "Zeile 1");
    EXPECT_EQ(list->child(1)->text(QAccessible::Description), "Angeheftet");
}

TEST(KeyboardAccessTest, MediaGridAndFileListMoveWithArrowsAndOpenWithEnter) {
    FocusedWindow window;
    PictureLoader loader;
    QStringList opened;
    ContactInfoCallbacks cb{[&](const QString& u) { opened << "media:" + u; }, [&](const QString& u) { opened << "file:" + u; },
                            {}, {}};
    auto* panel = new ContactInfoPanel("anna", "anna@brenvoly.de", true, "online", sampleMedia(),
                                       [](const QString& p) { return "https://m.test" + p; },
                                       [](std::int64_t n) { return QString::number(n) + " B"; }, &loader, cb, &window.widget);
    window.widget.layout()->addWidget(panel);
    auto* grid = qobject_cast<MediaGridView*>(panel->pages()->widget(0));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return grid->viewport()->width() > 300; }));
    const int cols = grid->columns();
    ASSERT_GE(cols, 3);

    // A tab stop; a list of seven named list items, each with an action.
    EXPECT_TRUE(grid->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* list = interfaceOf(grid);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Medien");
    ASSERT_EQ(list->childCount(), 7);
    for (int i = 0; i < 7; ++i) {
        QAccessibleInterface* cell = list->child(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::ListItem);
        EXPECT_TRUE(cell->text(QAccessible::Name).startsWith("Bild: p")) << cell->text(QAccessible::Name).toStdString();
        ASSERT_NE(cell->actionInterface(), nullptr);
        EXPECT_TRUE(cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        EXPECT_EQ(list->indexOfChild(cell), i);
        EXPECT_EQ(cell->parent(), list);
    }

    // The focus lands on the first cell and shows; arrows move, Enter opens the current cell.
    EXPECT_TRUE(paintsDifferentlyWithFocus(grid, window.opener));
    EXPECT_EQ(grid->currentPainted(), 0);
    EXPECT_TRUE(list->child(0)->state().focused);
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->currentPainted(), 1);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentPainted(), 1 + cols);
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(grid->currentPainted(), cols);
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(grid->currentPainted(), 0);
    QTest::keyClick(grid, Qt::Key_Up);  // stays at the first
    EXPECT_EQ(grid->currentPainted(), 0);
    QTest::keyClick(grid, Qt::Key_End);
    EXPECT_EQ(grid->currentPainted(), 6);
    EXPECT_TRUE(list->child(6)->state().focused);
    EXPECT_FALSE(list->child(0)->state().focused);
    const QString lastName = list->child(6)->text(QAccessible::Name);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(lastName.endsWith(opened.last().section('/', -1))) << opened.last().toStdString();
    // The screen reader's action opens a cell as well.
    list->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(grid->currentPainted(), 2);

    // The file list: Down, Enter.
    panel->tabs()->setCurrentIndex(1);
    auto* files = qobject_cast<MediaListView*>(panel->pages()->currentWidget());
    ASSERT_NE(files, nullptr);
    QAccessibleInterface* fileList = interfaceOf(files);
    ASSERT_EQ(fileList->childCount(), 2);
    EXPECT_EQ(fileList->text(QAccessible::Name), "Dateien");
    EXPECT_EQ(fileList->child(0)->text(QAccessible::Name), "b.pdf, 2048 B");  // newest first
    files->setFocus(Qt::TabFocusReason);
    QTest::keyClick(files, Qt::Key_Down);
    QTest::keyClick(files, Qt::Key_Space);
    EXPECT_EQ(opened.last(), "file:https://m.test/u/a.pdf");
}

TEST(KeyboardAccessTest, ArchiveTileIsAButtonThatEnterOpens) {
    FocusedWindow window;
    int taps = 0;
    auto* tile = new ArchivedShelfTile(4, 2, [&] { ++taps; }, &window.widget);
    window.widget.layout()->addWidget(tile);
    ASSERT_TRUE(testing::waitUntil([&] { return tile->isVisible() && tile->width() > 0; }));
    EXPECT_TRUE(tile->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* iface = interfaceOf(tile);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), "Archiviert, 4 Unterhaltungen, 2 ungelesen");
    ASSERT_NE(iface->actionInterface(), nullptr);
    EXPECT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(paintsDifferentlyWithFocus(tile, window.opener));
    QTest::keyClick(tile, Qt::Key_Return);
    EXPECT_EQ(taps, 1);
    QTest::keyClick(tile, Qt::Key_Space);
    EXPECT_EQ(taps, 2);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps, 3);
    // Tab reaches it from the button before it.
    window.opener->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window.opener, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tile);
}

TEST(KeyboardAccessTest, FocusReturnsAfterTheViewerAndDialogsCloseAndEscapeClosesThem) {
    FocusedWindow window;
    PictureLoader loader;

    // The picture viewer, shown over the window and closed by Escape.
    QPointer<ImageLightbox> box;
    box = new ImageLightbox("https://m.test/p.png", &loader, [&] { box->deleteLater(); }, &window.widget);
    box->setGeometry(window.widget.rect());
    box->show();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::focusWidget() == box.data(); }));
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(deletedSoon(box));
    EXPECT_EQ(QApplication::focusWidget(), window.opener);

    // The viewer as a page of a stack (as the chat shows it): the stack shows the page with the
    // opener again and drops the viewer.
    auto* stack = new QStackedWidget(&window.widget);
    window.widget.layout()->addWidget(stack);
    auto* page = new QWidget;
    auto* inner = new QPushButton(QStringLiteral("Bild öffnen"), page);
    stack->addWidget(page);
    ASSERT_TRUE(testing::waitUntil([&] { return inner->isVisible(); }));
    inner->setFocus(Qt::TabFocusReason);
    box = new ImageLightbox("https://m.test/p.png", &loader, [&] {
        stack->setCurrentWidget(page);
        stack->removeWidget(box);
        box->deleteLater();
    });
    stack->addWidget(box);
    stack->setCurrentWidget(box);
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::focusWidget() == box.data(); }));
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(deletedSoon(box));
    EXPECT_EQ(QApplication::focusWidget(), inner);

    // A dialog, a bottom sheet and a dialog that waits for an answer: Escape closes each (the
    // last as its "Abbrechen" does, without deleting), the focus comes back to the opener.
    window.opener->setFocus(Qt::TabFocusReason);
    int deletions = 0;
    const struct {
        const char* name;
        std::function<ModalOverlay*()> open;
    } overlays[] = {
        {"chat deletion, not closed by a click outside",
         [&]() -> ModalOverlay* {
             const Conversation anna("anna@brenvoly.de", "Anna", {}, QDateTime::currentDateTime());
             ModalOverlay* overlay = confirmDeleteConversation(window.opener, anna, [&] { ++deletions; });
             EXPECT_FALSE(overlay->isDismissible());
             return overlay;
         }},
        {"glass dialog",
         [&]() -> ModalOverlay* {
             auto* dialog = new GlassDialog(QStringLiteral("Löschen?"), new QLabel(QStringLiteral("Wirklich?")),
                                            {GlassDialog::actionButton(QStringLiteral("Löschen"), GlassDialog::destructiveButtonStyle(), true)});
             auto* overlay = new OverlayDialog(window.opener, dialog);
             overlay->open();
             return overlay;
         }},
        {"bottom sheet",
         [&]() -> ModalOverlay* {
             auto* content = new QWidget;
             auto* layout = new QVBoxLayout(content);
             layout->addWidget(new QPushButton(QStringLiteral("Anheften")));
             auto* sheet = new BottomSheet(window.opener, content);
             sheet->open();
             return sheet;
         }},
    };
    for (const auto& c : overlays) {
        SCOPED_TRACE(c.name);
        QPointer<ModalOverlay> overlay = c.open();
        ASSERT_TRUE(overlay);
        EXPECT_TRUE(overlay->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == overlay);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(deletedSoon(overlay));
        EXPECT_EQ(QApplication::focusWidget(), window.opener);
    }
    EXPECT_EQ(deletions, 0);
}

TEST(KeyboardAccessTest, TitlesOfDialogsCardsAndPanelsAreHeadings) {
    PictureLoader loader;
    GlassDialog dialog(QStringLiteral("Chat löschen?"), new QLabel(QStringLiteral("Wirklich?")), {});
    AuthCard card(QStringLiteral("Anmelden"), {});
    ContactInfoPanel panel("Anna", "anna@brenvoly.de", false, "", {}, {}, {}, &loader, ContactInfoCallbacks{});
    const struct {
        QWidget* root;
        QString heading;
    } cases[] = {{&dialog, "Chat löschen?"}, {&card, "Anmelden"}, {&panel, "Anna"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading.toStdString());
        QStringList headings;
        for (QLabel* label : c.root->findChildren<QLabel*>()) {
            QAccessibleInterface* iface = interfaceOf(label);
            if (iface && iface->role() == QAccessible::Heading) {
                headings << iface->text(QAccessible::Name);
            }
        }
        EXPECT_EQ(headings, QStringList{c.heading});
    }
    auto* plain = new QLabel(QStringLiteral("Text"));
    markHeading(plain);
    EXPECT_EQ(interfaceOf(plain)->role(), QAccessible::Heading);
    EXPECT_EQ(interfaceOf(plain)->text(QAccessible::Name), "Text");
    delete plain;
}

TEST(KeyboardAccessTest, HiddenSelectionBarIsNotInTheTree) {
    // The chat's top bar: the header, and the selection bar that replaces it while messages are
    // selected.
    QWidget window;
    window.resize(500, 200);
    auto* layout = new QVBoxLayout(&window);
    auto* top = new QStackedWidget(&window);
    auto* header = new QPushButton(QStringLiteral("Anna"));
    auto* bar = new SelectionAppBar(0, SelectionCapabilities::none(), {});
    top->addWidget(header);
    top->addWidget(bar);
    layout->addWidget(top);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto treeHas = [&](QObject* o) {
        QList<QObject*> objects;
        collectWidgets(interfaceOf(&window), objects);
        return objects.contains(o);
    };
    EXPECT_TRUE(treeHas(header));
    for (QObject* b : {static_cast<QObject*>(bar), static_cast<QObject*>(bar->clearButton()),
                       static_cast<QObject*>(bar->copyButton()), static_cast<QObject*>(bar->forwardButton()),
                       static_cast<QObject*>(bar->deleteButton())}) {
        EXPECT_FALSE(treeHas(b)) << b->metaObject()->className();
    }
    // Selecting shows the bar and its buttons, and hides the header.
    bar->update(2, SelectionCapabilities::none());
    top->setCurrentWidget(bar);
    EXPECT_TRUE(treeHas(bar->deleteButton()));
    EXPECT_TRUE(treeHas(bar->clearButton()));
    EXPECT_FALSE(treeHas(header));

    // A plain container leaves a hidden child out too.
    auto* box = new QWidget(&window);
    auto* shown = new QPushButton(QStringLiteral("Sichtbar"), box);
    auto* hidden = new QPushButton(QStringLiteral("Versteckt"), box);
    hidden->hide();
    layout->addWidget(box);
    box->show();
    EXPECT_TRUE(treeHas(shown));
    EXPECT_FALSE(treeHas(hidden));
}

}  // namespace
}  // namespace brenvoly
