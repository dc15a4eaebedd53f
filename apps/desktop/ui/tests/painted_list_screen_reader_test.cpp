// The painted lists as a screen reader hears them: the list taking the focus and every key that
// moves the keyboard to another entry name that entry, as the list's accessible child of its row
// whose name is the row's text; a list that selects names the rows it selects and lets go.
//
// Qt hands these events on only while a screen reader's bridge is on. The offscreen platform has
// none; xcb has the AT-SPI bridge, which these tests turn on by starting the accessibility bus of
// their private session bus, as a screen reader starting would (ctest runs them so:
// desktop_ui_tests.screen_reader_on_xcb). The events are recorded instead of sent on.
#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "desktop/ui/inquiry_list.h"
#include "desktop/ui/real_contact_list.h"
#include "desktop/ui/support_thread_view.h"
#include "desktop/ui/support_ticket_list.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

// One event as a screen reader is told it: about which object, which child of it (-1: the object
// itself), and what that child says of itself at that moment.
struct Heard {
    QAccessible::Event type;
    const QObject* object;  // only compared: it may be gone when the event is looked at
    QString objectClass;
    int child;
    QString name;
    QAccessible::Role role;
    bool focused;
};

std::vector<Heard>* heardInto = nullptr;

void hear(QAccessibleEvent* event) {
    if (!heardInto) return;
    QAccessibleInterface* told = event->accessibleInterface();
    const QObject* object = event->object();
    heardInto->push_back({event->type(), object, object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("-"),
                          event->child(), told ? told->text(QAccessible::Name) : QString(),
                          told ? told->role() : QAccessible::NoRole, told && told->state().focused});
}

// A screen reader listening for the test's time: every event the widgets tell it recorded, once
// listening() has turned the platform's bridge on (or said why it cannot).
class ScreenReader {
public:
    ScreenReader() {
        heardInto = &heard_;
        previous_ = QAccessible::installUpdateHandler(&hear);
    }
    ~ScreenReader() {
        QAccessible::installUpdateHandler(previous_);
        heardInto = nullptr;
    }

    // Whether the bridge is on (started here when it is not yet); `why` says what is missing.
    static bool listening(QString* why) {
        if (QAccessible::isActive()) return true;
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            *why = QStringLiteral("the %1 platform has no screen-reader bridge (xcb under Xvfb has)").arg(QGuiApplication::platformName());
            return false;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            *why = QStringLiteral("no session bus (run under dbus-run-session)");
            return false;
        }
        // Qt's bridge follows the accessibility bus once it comes up; the variable has it connect
        // whether or not a screen reader has said it is there.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        const QDBusReply<void> started = bus.interface()->startService(QStringLiteral("org.a11y.Bus"));
        if (!started.isValid()) {
            *why = QStringLiteral("no accessibility bus: ") + started.error().message();
            return false;
        }
        if (!waitUntil([] { return QAccessible::isActive(); })) {
            *why = QStringLiteral("the screen-reader bridge did not come on (was the accessibility bus running before?)");
            return false;
        }
        return true;
    }

    std::size_t mark() const { return heard_.size(); }
    // What was told since `from` about `object`, of `type`.
    std::vector<Heard> since(std::size_t from, const QObject* object, QAccessible::Event type) const {
        std::vector<Heard> out;
        for (std::size_t i = from; i < heard_.size(); ++i) {
            if (heard_[i].object == object && heard_[i].type == type) out.push_back(heard_[i]);
        }
        return out;
    }
    // Everything told since `from`, for a failure message.
    std::string told(std::size_t from) const {
        std::string out;
        for (std::size_t i = from; i < heard_.size(); ++i) {
            const Heard& h = heard_[i];
            out += QStringLiteral("\n  0x%1 %2 child %3 \"%4\"")
                       .arg(int(h.type), 0, 16)
                       .arg(h.objectClass)
                       .arg(h.child)
                       .arg(h.name.left(60))
                       .toStdString();
        }
        return out;
    }

private:
    std::vector<Heard> heard_;
    QAccessible::UpdateHandler previous_ = nullptr;
};

struct ListCase {
    const char* name;
    std::function<QAbstractItemView*()> make;  // a list of 30 entries
};

const std::vector<ListCase>& fourLists() {
    static const std::vector<ListCase> cases = {
        {"tickets",
         [] {
             QList<SupportTicketRow> rows;
             for (int i = 0; i < 30; ++i) {
                 rows.append({QStringLiteral("T-%1").arg(i), QStringLiteral("Betreff %1").arg(i),
                              QStringLiteral("Offen  ·  %1 Nachrichten").arg(i + 1), 0xff00ff00});
             }
             auto* list = new SupportTicketList;
             list->setRows(rows);
             return list;
         }},
        {"thread",
         [] {
             QList<SupportMessageRow> rows;
             for (int i = 0; i < 30; ++i) {
                 rows.append({QStringLiteral("Nachricht %1: Grüße aus Köln.").arg(i), QStringLiteral("Support · 07.03. 09:05"), i % 2 == 0});
             }
             auto* list = new SupportThreadView;
             list->setRows(rows);
             return list;
         }},
        {"inquiries",
         [] {
             QList<Inquiry> rows;
             for (int i = 0; i < 30; ++i) rows.append({QStringLiteral("Frage %1: Wo habt ihr euch getroffen?").arg(i), QStringLiteral("2025-03-05T10:%1:00Z").arg(i, 2, 10, QLatin1Char('0'))});
             auto* list = new InquiryList;
             list->setInquiries(rows);
             return list;
         }},
        {"contacts",
         [] {
             QList<RealContact> rows;
             for (int i = 0; i < 30; ++i) {
                 RealContact c;
                 c.contactUsername = QStringLiteral("kontakt_%1").arg(i);
                 c.verifiedAt = QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC);
                 rows.append(c);
             }
             auto* list = new RealContactList;
             list->setContacts(rows);
             return list;
         }},
    };
    return cases;
}

// A window with a text field (where the focus starts) above the list.
struct Window {
    QWidget window;
    QLineEdit* field = new QLineEdit;
    QAbstractItemView* list;
    explicit Window(QAbstractItemView* shown) : list(shown) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(field);
        column->addWidget(list, 1);
        window.resize(420, 320);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        EXPECT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
        field->setFocus();
        QCoreApplication::processEvents();
    }
};

// The row `heard` names is the list's current one: the list's child of that row, a list item whose
// name is the row's text (the model's accessible text, which holds what the row shows).
void expectCurrentRow(const Heard& heard, const QAbstractItemView* list) {
    const QModelIndex current = list->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(heard.child, current.row());
    const QString text = current.data(Qt::AccessibleTextRole).toString();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(heard.name.toStdString(), text.toStdString());
    EXPECT_TRUE(heard.name.contains(current.data(Qt::DisplayRole).toString())) << heard.name.toStdString();
    EXPECT_EQ(heard.role, QAccessible::ListItem);
}

// Whether the last focus event about `list` since `from` names its current row.
bool lastFocusOnCurrentRow(const ScreenReader& reader, std::size_t from, const QAbstractItemView* list) {
    const std::vector<Heard> focus = reader.since(from, list, QAccessible::Focus);
    return !focus.empty() && focus.back().child == list->currentIndex().row();
}

// Tab into the list, keys through it, out and back in: each time the screen reader is told last
// of the row the keyboard is on, and a key that moves to another entry tells of that entry only.
void walkWithKeys(const ListCase& c) {
    Window w(c.make());
    ScreenReader reader;

    // Taking the focus: Qt tells of the list itself, then the list of its first entry in sight.
    std::size_t from = reader.mark();
    QTest::keyClick(w.field, Qt::Key_Tab);
    ASSERT_TRUE(w.list->hasFocus());
    EXPECT_TRUE(waitUntil([&] { return lastFocusOnCurrentRow(reader, from, w.list); }, 5000)) << reader.told(from);
    EXPECT_EQ(w.list->currentIndex().row(), 0);
    const std::vector<Heard> taking = reader.since(from, w.list, QAccessible::Focus);
    ASSERT_FALSE(taking.empty());
    expectCurrentRow(taking.back(), w.list);

    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_End, Qt::Key_Up, Qt::Key_PageUp, Qt::Key_Home}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        const int before = w.list->currentIndex().row();
        from = reader.mark();
        QTest::keyClick(w.list, key);
        ASSERT_NE(w.list->currentIndex().row(), before);
        const std::vector<Heard> focus = reader.since(from, w.list, QAccessible::Focus);
        ASSERT_FALSE(focus.empty()) << reader.told(from);
        for (const Heard& heard : focus) expectCurrentRow(heard, w.list);
        EXPECT_TRUE(focus.back().focused);
    }
    EXPECT_EQ(w.list->currentIndex().row(), 0);

    // Back in after a Tab away: the entry the keyboard was on is told again.
    QTest::keyClick(w.list, Qt::Key_Down);
    QTest::keyClick(w.list, Qt::Key_Down);
    QTest::keyClick(w.list, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(w.field->hasFocus());
    from = reader.mark();
    QTest::keyClick(w.field, Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return lastFocusOnCurrentRow(reader, from, w.list); }, 5000)) << reader.told(from);
    EXPECT_EQ(w.list->currentIndex().row(), 2);
    expectCurrentRow(reader.since(from, w.list, QAccessible::Focus).back(), w.list);
}

TEST(PaintedListScreenReader, EveryKeyNamesTheRowTheKeyboardIsOn) {
    if (QString why; !ScreenReader::listening(&why)) GTEST_SKIP() << why.toStdString();
    for (const ListCase& c : fourLists()) {
        SCOPED_TRACE(c.name);
        walkWithKeys(c);
    }
}

// A click into a list that has not the focus: the row clicked is told, once the list is.
TEST(PaintedListScreenReader, AClickNamesTheRowItHits) {
    if (QString why; !ScreenReader::listening(&why)) GTEST_SKIP() << why.toStdString();
    for (const ListCase& c : fourLists()) {
        SCOPED_TRACE(c.name);
        Window w(c.make());
        ScreenReader reader;
        const QRect hit = w.list->visualRect(w.list->model()->index(1, 0));
        ASSERT_TRUE(w.list->viewport()->rect().contains(hit.center()));
        const std::size_t from = reader.mark();
        QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, hit.center());
        ASSERT_EQ(w.list->currentIndex().row(), 1);
        ASSERT_TRUE(waitUntil([&] { return lastFocusOnCurrentRow(reader, from, w.list); }, 5000)) << reader.told(from);
        expectCurrentRow(reader.since(from, w.list, QAccessible::Focus).back(), w.list);
    }
}

// The four lists select nothing; one that selects its current entry names the row it selects and
// the row it lets go.
TEST(PaintedListScreenReader, ASelectingListNamesTheRowsItSelectsAndLetsGo) {
    if (QString why; !ScreenReader::listening(&why)) GTEST_SKIP() << why.toStdString();
    for (const ListCase& c : fourLists()) {
        SCOPED_TRACE(c.name);
        Window w(c.make());
        w.list->setSelectionMode(QAbstractItemView::SingleSelection);
        ScreenReader reader;
        w.list->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(waitUntil([&] { return lastFocusOnCurrentRow(reader, 0, w.list); }, 5000)) << reader.told(0);
        for (int row : {1, 2}) {
            const std::size_t from = reader.mark();
            QTest::keyClick(w.list, Qt::Key_Down);
            ASSERT_EQ(w.list->currentIndex().row(), row);
            const std::vector<Heard> added = reader.since(from, w.list, QAccessible::SelectionAdd);
            ASSERT_EQ(added.size(), 1u) << reader.told(from);
            expectCurrentRow(added.front(), w.list);
            const std::vector<Heard> removed = reader.since(from, w.list, QAccessible::SelectionRemove);
            ASSERT_EQ(removed.size(), row == 1 ? 0u : 1u) << reader.told(from);
            if (!removed.empty()) {
                EXPECT_EQ(removed.front().child, row - 1);
                EXPECT_EQ(removed.front().name.toStdString(), w.list->model()->index(row - 1, 0).data(Qt::AccessibleTextRole).toString().toStdString());
            }
        }
    }
}

}  // namespace
}  // namespace brenvoly::testing
