// The conversation list's model: each rebuild is reported row by row (inserts, removals, moves,
// data changes), never as a reset, and the model stays consistent under Qt's model tester.
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QHelpEvent>
#include <QListView>
#include <QPixmap>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <gtest/gtest.h>

#include "brenvoly_ui/chat/conversation_list_item.h"
#include "brenvoly_ui/common/long_press_detector.h"
#include "desktop/ui/conversation_list.h"
#include "support/hostile_texts.h"
#include "support/ui/shown_tool_tip.h"

// Qt's hook table: every QObject built calls the hook at index 3 (QHooks::AddQObject).
QT_BEGIN_NAMESPACE
extern quintptr Q_CORE_EXPORT qtHookData[];
QT_END_NAMESPACE

namespace brenvoly {
namespace {

ConversationRow row(const QString& user, int unread = 0, bool pinned = false) {
    ConversationRow r;
    r.conversation = Conversation(user + QStringLiteral("@brenvoly.de"), QString(), {},
                                  QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC), unread);
    r.pinned = pinned;
    return r;
}

ConversationRow shelf(int count, int unread) {
    ConversationRow r;
    r.kind = ConversationRow::Kind::archivedShelf;
    r.archivedCount = count;
    r.archivedUnread = unread;
    return r;
}

QStringList jids(const ConversationListModel& m) {
    QStringList out;
    for (const ConversationRow& r : m.rows()) {
        out << (r.kind == ConversationRow::Kind::conversation ? r.conversation.jid().section(QLatin1Char('@'), 0, 0)
                                                              : QStringLiteral("#shelf"));
    }
    return out;
}

struct Spies {
    explicit Spies(ConversationListModel& m)
        : reset(&m, &QAbstractItemModel::modelReset),
          inserted(&m, &QAbstractItemModel::rowsInserted),
          removed(&m, &QAbstractItemModel::rowsRemoved),
          moved(&m, &QAbstractItemModel::rowsMoved),
          changed(&m, &QAbstractItemModel::dataChanged) {}
    void clear() {
        for (QSignalSpy* s : {&reset, &inserted, &removed, &moved, &changed}) s->clear();
    }
    QSignalSpy reset, inserted, removed, moved, changed;
};

TEST(ConversationListModel, ReportsEachChangeRowByRow) {
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Spies spy(model);

    model.setRows({row("anna"), row("bert"), row("cleo")});
    EXPECT_EQ(jids(model), (QStringList{"anna", "bert", "cleo"}));
    EXPECT_EQ(spy.inserted.size(), 3);
    spy.clear();

    // The same rows again: nothing to report.
    model.setRows({row("anna"), row("bert"), row("cleo")});
    EXPECT_EQ(spy.inserted.size() + spy.removed.size() + spy.moved.size() + spy.changed.size(), 0);

    // A new message for cleo moves her to the top and changes her row; nothing else is touched.
    model.setRows({row("cleo", 1), row("anna"), row("bert")});
    EXPECT_EQ(jids(model), (QStringList{"cleo", "anna", "bert"}));
    EXPECT_EQ(spy.moved.size(), 1);
    ASSERT_EQ(spy.changed.size(), 1);
    EXPECT_EQ(spy.changed.first().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(model.index(0).data(ConversationListModel::UnreadRole).toInt(), 1);
    EXPECT_EQ(spy.inserted.size() + spy.removed.size(), 0);
    spy.clear();

    // Anna archived: her row goes, the shelf row comes in on top.
    model.setRows({shelf(1, 0), row("cleo", 1), row("bert")});
    EXPECT_EQ(jids(model), (QStringList{"#shelf", "cleo", "bert"}));
    EXPECT_EQ(spy.removed.size(), 1);
    EXPECT_EQ(spy.inserted.size(), 1);
    EXPECT_EQ(spy.changed.size(), 0);
    spy.clear();

    // The shelf's count changes in place; bert is pinned (changed) and moves above cleo.
    model.setRows({shelf(2, 3), row("bert", 0, true), row("cleo", 1), row("dora")});
    EXPECT_EQ(jids(model), (QStringList{"#shelf", "bert", "cleo", "dora"}));
    EXPECT_EQ(spy.changed.size(), 2);
    EXPECT_EQ(spy.moved.size(), 1);
    EXPECT_EQ(spy.inserted.size(), 1);

    // Everything gone: only removals.
    spy.clear();
    model.setRows({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(spy.removed.size(), 4);
    EXPECT_EQ(spy.reset.size(), 0);
}

TEST(ConversationListModel, ArbitraryReorderingsEndInTheNewOrder) {
    // A table of before and after orders, each checked with the model tester running.
    const QList<std::pair<QStringList, QStringList>> cases = {
        {{"a", "b", "c", "d"}, {"d", "c", "b", "a"}},
        {{"a", "b", "c"}, {"c", "x", "a"}},
        {{}, {"a", "b"}},
        {{"a"}, {"b"}},
        {{"a", "b", "c", "d", "e"}, {"b", "e", "f", "a"}},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before.join(',').toStdString() + " -> " + after.join(',').toStdString());
        ConversationListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QList<ConversationRow> rows;
        for (const QString& u : before) rows << row(u);
        model.setRows(rows);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        rows.clear();
        for (const QString& u : after) rows << row(u);
        model.setRows(rows);
        EXPECT_EQ(jids(model), after);
        EXPECT_EQ(reset.size(), 0);
    }
}

// A new order of many rows: one layout change instead of a move per row, and every row keeps
// its identity through it (the view's current row follows its conversation). Orders mixed with
// new and gone rows, with few and with many rows moving, end right under the model tester.
TEST(ConversationListModel, ANewOrderOfManyRowsIsOneLayoutChange) {
    const auto names = [](int from, int to, int step) {
        QStringList out;
        for (int i = from; i != to; i += step) out << QStringLiteral("u%1").arg(i);
        return out;
    };
    const auto rowsOf = [](const QStringList& users) {
        QList<ConversationRow> rows;
        for (const QString& u : users) rows << row(u);
        return rows;
    };
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QListView view;
    view.setItemDelegate(new ConversationRowDelegate(&view));
    view.setModel(&model);
    model.setRows(rowsOf(names(0, 1000, 1)));
    view.setCurrentIndex(model.index(10));
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    Spies spy(model);

    model.setRows(rowsOf(names(999, -1, -1)));
    EXPECT_EQ(jids(model), names(999, -1, -1));
    EXPECT_EQ(layouts.size(), 1);
    EXPECT_EQ(spy.moved.size() + spy.inserted.size() + spy.removed.size() + spy.reset.size(), 0);
    EXPECT_EQ(view.currentIndex().row(), 989);
    EXPECT_EQ(view.currentIndex().data(ConversationListModel::JidRole).toString(), QStringLiteral("u10@brenvoly.de"));

    // One row to the top is one move, as before.
    layouts.clear();
    spy.clear();
    QStringList order = names(999, -1, -1);
    order.move(500, 0);
    model.setRows(rowsOf(order));
    EXPECT_EQ(jids(model), order);
    EXPECT_EQ(spy.moved.size(), 1);
    EXPECT_EQ(layouts.size(), 0);

    // Shuffles with rows coming and going.
    QRandomGenerator random(35);
    for (int round = 0; round < 12; ++round) {
        QStringList next = order;
        const int gone = int(random.bounded(20));
        for (int i = 0; i < gone; ++i) next.removeAt(random.bounded(int(next.size())));
        const int shuffled = round % 2 == 0 ? int(random.bounded(6)) : 300;
        for (int i = 0; i < shuffled; ++i) next.move(random.bounded(int(next.size())), random.bounded(int(next.size())));
        const int added = int(random.bounded(20));
        for (int i = 0; i < added; ++i) {
            next.insert(random.bounded(int(next.size()) + 1), QStringLiteral("n%1-%2").arg(round).arg(i));
        }
        SCOPED_TRACE(round);
        spy.clear();
        model.setRows(rowsOf(next));
        EXPECT_EQ(jids(model), next);
        EXPECT_EQ(spy.reset.size(), 0);
        order = next;
    }
}

// Counts the QObjects built while it lives.
class ObjectCount {
public:
    ObjectCount() {
        previous_ = qtHookData[3];
        count_ = 0;
        qtHookData[3] = reinterpret_cast<quintptr>(&added);
    }
    ~ObjectCount() { qtHookData[3] = previous_; }
    int count() const { return count_; }

private:
    static void added(QObject* object) {
        ++count_;
        if (auto chained = reinterpret_cast<void (*)(QObject*)>(previous_)) chained(object);
    }
    static inline int count_ = 0;
    static inline quintptr previous_ = 0;
};

// A screen reader reads a painted row by its label and then the marks the row shows beside the
// name, from the row's description.
TEST(ConversationListModel, ScreenReadersReadTheMarksOfARow) {
    ConversationListModel model;
    ConversationRow marked = row(QStringLiteral("anna"), 0, true);
    marked.muted = true;
    marked.badges.trustEmoji = QStringLiteral("🛡️");
    marked.badges.moodSongLabel = QStringLiteral("Song 2");
    marked.badges.availability = QStringLiteral("abends");
    ConversationRow always = row(QStringLiteral("ben"));
    always.badges.availability = QStringLiteral("always");  // not shown, so not read
    model.setRows({marked, always, shelf(3, 1)});
    QListView view;
    view.setItemDelegate(new ConversationRowDelegate(&view));
    view.setModel(&model);
    view.resize(420, 400);
    view.show();
    QCoreApplication::processEvents();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(list, nullptr);
    const QStringList expected = {QStringLiteral("Vertrauensstufe 🛡️, 🎵 Song 2, abends, Stummgeschaltet, Angeheftet"),
                                  QString(), QString()};
    ASSERT_EQ(list->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(model.index(i).data(Qt::AccessibleDescriptionRole).toString(), expected.at(i)) << i;
        EXPECT_EQ(list->child(i)->text(QAccessible::Name), model.index(i).data(Qt::AccessibleTextRole).toString()) << i;
        EXPECT_EQ(list->child(i)->text(QAccessible::Description), expected.at(i)) << i;
    }
}

TEST(ConversationRowDelegate, PaintsHostileRowsWithoutBuildingWidgets) {
    ConversationListModel model;
    QList<ConversationRow> rows;
    rows << shelf(3, 1);
    int n = 0;
    for (const auto& hostile : testing::hostileTexts()) {
        ConversationRow r = row(QStringLiteral("p%1").arg(n++), 5, true);
        // The name and the last message both come from outside.
        r.conversation = Conversation(r.conversation.jid(), hostile.text,
                                      {Message(QStringLiteral("m"), r.conversation.jid(), QStringLiteral("me@brenvoly.de"),
                                               hostile.text, MessageType::text, r.conversation.lastActivity(),
                                               MessageStatus::delivered)},
                                      r.conversation.lastActivity(), 5);
        r.muted = true;
        r.online = true;
        r.badges.trustEmoji = QStringLiteral("🛡️");
        rows << r;
    }
    model.setRows(rows);
    QListView view;
    auto* delegate = new ConversationRowDelegate(&view);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.resize(420, 900);
    view.show();
    QCoreApplication::processEvents();
    QPixmap canvas(view.viewport()->size());
    {
        ObjectCount built;
        view.viewport()->render(&canvas);
        EXPECT_EQ(built.count(), 0);
    }
    // What a screen reader reads of a row is bounded like the row itself.
    for (int i = 1; i < model.rowCount(); ++i) {
        const QString label = model.index(i).data(Qt::AccessibleTextRole).toString();
        EXPECT_LE(label.size(), 2 * kShownLineMaxUnits + 100) << i;
        EXPECT_FALSE(label.contains(QLatin1Char('\n'))) << i;
    }

    // The row's marks name themselves through the view's tooltips.
    const QModelIndex first = model.index(1);
    QStyleOptionViewItem option;
    option.rect = view.visualRect(first);
    const QList<ConversationRowPart> parts =
        conversationRowParts(option.rect, model.rows().at(1).conversation, ConversationRowDelegate::lookOf(model.rows().at(1), option));
    QStringList tips;
    for (const ConversationRowPart& part : parts) {
        tips << part.toolTip;
        const QPoint at = part.rect.center().toPoint();
        QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view.viewport(), &help);
        EXPECT_EQ(QToolTip::text(), part.toolTip);
    }
    EXPECT_EQ(tips, (QStringList{"Vertrauensstufe", "Stummgeschaltet", "Angeheftet"}));
    QToolTip::hideText();
}

// The delete button of a selected row names the chat in its tool tip: a name from the server that
// looks like markup shows literally, and a picture it names is never loaded.
TEST(ConversationRowDelegate, DeleteButtonToolTipShowsTheNameLiterally) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QColor pictureColor(17, 234, 201);  // a colour the theme never paints
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(pictureColor);
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(path));
    const QStringList names{QStringLiteral("<img src=\"") + QUrl::fromLocalFile(path).toString() + QStringLiteral("\">"),
                            QStringLiteral("<b>x</b>")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ConversationRow r = row(QStringLiteral("peer"));
        r.conversation = Conversation(r.conversation.jid(), name, {}, r.conversation.lastActivity());
        r.selected = true;  // the delete button shows
        ConversationListModel model;
        model.setRows({r});
        QListView view;
        view.setItemDelegate(new ConversationRowDelegate(&view));
        view.setModel(&model);
        view.resize(420, 300);
        view.show();
        QCoreApplication::processEvents();
        const QPoint at = QRectF(ConversationListItem::deleteButtonRect(view.visualRect(model.index(0)))).center().toPoint();
        const testing::ShownToolTip tip = testing::hoverForToolTip(view.window(), view.viewport()->mapTo(view.window(), at));
        ASSERT_TRUE(tip.visible);
        EXPECT_EQ(tip.shown.toStdString(), (QStringLiteral("Chat mit ") + name + QStringLiteral(" löschen")).toStdString());
        EXPECT_TRUE(tip.resources.isEmpty()) << tip.resources.join(' ').toStdString();
        const QImage shown = testing::toolTipPicture();
        ASSERT_FALSE(shown.isNull());
        int picturePixels = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) picturePixels += shown.pixelColor(x, y).rgb() == pictureColor.rgb();
        }
        EXPECT_EQ(picturePixels, 0);
        testing::hideToolTipNow();
    }
}

}  // namespace
// The list the main screen shows and the gallery's list are one set-up: keys on the current row
// and clicks on a row run the owner's actions, and only on the rows that have them.
namespace {
// A window with a conversation view set up as the App's, whose actions are written down in `done`.
struct RowsWindow {
    QWidget window;
    QListView* view = new QListView(&window);
    ConversationListModel model;
    QStringList done;

    RowsWindow() {
        window.resize(480, 400);
        view->setGeometry(0, 0, 480, 400);
    }
    // Opening and the actions sheet; deleting too where `deletes`.
    ConversationRowDelegate* setUp(bool deletes) {
        ConversationRowActions actions;
        actions.activate = [this](int at) { done << QStringLiteral("open %1").arg(at); };
        if (deletes) actions.remove = [this](const QString& jid) { done << QStringLiteral("delete ") + jid; };
        actions.openActions = [this](const QString& jid) { done << QStringLiteral("actions ") + jid; };
        return setUpConversationRowsView(view, &model, std::move(actions));
    }
};
}  // namespace

TEST(ConversationRowsView, KeysAndClicksRunTheOwnersActions) {
    RowsWindow w;
    QWidget& window = w.window;
    QListView* view = w.view;
    ConversationListModel& model = w.model;
    QStringList& done = w.done;
    ConversationRowDelegate* delegate = w.setUp(true);
    EXPECT_EQ(view->itemDelegate(), delegate);
    EXPECT_EQ(view->accessibleName(), QStringLiteral("Unterhaltungen"));
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
    model.setRows({shelf(2, 1), row(QStringLiteral("anna")), row(QStringLiteral("ben"))});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view->setFocus(Qt::TabFocusReason);

    const QString anna = QStringLiteral("anna@brenvoly.de");
    struct Case {
        int row;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString expected;  // empty: nothing
    };
    const Case cases[] = {
        {1, Qt::Key_Return, Qt::NoModifier, QStringLiteral("open 1")},
        {1, Qt::Key_Enter, Qt::NoModifier, QStringLiteral("open 1")},
        {1, Qt::Key_Space, Qt::NoModifier, QStringLiteral("open 1")},
        {1, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("delete ") + anna},
        {1, Qt::Key_Menu, Qt::NoModifier, QStringLiteral("actions ") + anna},
        {1, Qt::Key_F10, Qt::ShiftModifier, QStringLiteral("actions ") + anna},
        {1, Qt::Key_F10, Qt::NoModifier, QString()},
        {0, Qt::Key_Return, Qt::NoModifier, QStringLiteral("open 0")},
        {0, Qt::Key_Delete, Qt::NoModifier, QString()},
        {0, Qt::Key_Menu, Qt::NoModifier, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("row %1, key %2").arg(c.row).arg(c.key).toStdString());
        view->setCurrentIndex(model.index(c.row));
        done.clear();
        QTest::keyClick(view, c.key, c.modifiers);
        EXPECT_EQ(done, c.expected.isEmpty() ? QStringList() : QStringList{c.expected});
    }
    // Clicks: a left click opens, a right click opens the actions, the delete button deletes.
    const QRect annaRect = view->visualRect(model.index(1));
    done.clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, annaRect.center() - QPoint(annaRect.width() / 4, 0));
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, annaRect.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ConversationRowDelegate::deleteButtonRect(annaRect).center());
    EXPECT_EQ(done, (QStringList{QStringLiteral("open 1"), QStringLiteral("actions ") + anna,
                                 QStringLiteral("delete ") + anna}));
}

// A click is a click: the row opens, and the press does not go on to count as a long one once the
// button is up again (the actions sheet would open over the chat a moment later).
TEST(ConversationRowsView, AClickedRowOpensWithoutItsActionsFollowing) {
    RowsWindow w;
    QWidget& window = w.window;
    QListView* view = w.view;
    ConversationListModel& model = w.model;
    QStringList& done = w.done;
    w.setUp(false);
    model.setRows({row(QStringLiteral("anna")), row(QStringLiteral("ben"))});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* detector = view->viewport()->findChild<ui::LongPressDetector*>();
    ASSERT_NE(detector, nullptr);
    QSignalSpy longPresses(detector, &ui::LongPressDetector::longPressed);

    const QRect benRect = view->visualRect(model.index(1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, benRect.center() - QPoint(benRect.width() / 4, 0));
    EXPECT_EQ(done, QStringList{QStringLiteral("open 1")});
    // Nothing is there to wait for: a press held that long would have been reported by then.
    EXPECT_FALSE(longPresses.wait(static_cast<int>(detector->delay().count()) * 4));
    EXPECT_EQ(done, QStringList{QStringLiteral("open 1")});
}

}  // namespace brenvoly
