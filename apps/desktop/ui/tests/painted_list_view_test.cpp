// The painted lists as a reader meets them with the mouse and the keys: a click opens the entry it
// hits wherever the list was scrolled to, the keys that open nothing go on to the window, rows
// are laid out again when only the width changes, End reaches the last entry while the others are
// still being measured, and an entry taller than what a 16-bit height holds is read to its end.
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

#include "desktop/ui/inquiry_list.h"
#include "desktop/ui/real_contact_list.h"
#include "desktop/ui/support_thread_view.h"
#include "desktop/ui/support_ticket_list.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

QList<SupportTicketRow> tickets(int count) {
    QList<SupportTicketRow> rows;
    for (int i = 0; i < count; ++i) {
        rows.append({QStringLiteral("T-%1").arg(i), QStringLiteral("Betreff %1").arg(i), QStringLiteral("Offen  ·  1 Nachricht"), 0xff00ff00});
    }
    return rows;
}

QList<SupportMessageRow> messages(int count, const std::function<QString(int)>& body) {
    QList<SupportMessageRow> rows;
    for (int i = 0; i < count; ++i) rows.append({body(i), QStringLiteral("Support · 07.03. 09:05"), i % 2 == 0});
    return rows;
}

QList<RealContact> contacts(const QStringList& names) {
    QList<RealContact> out;
    for (const QString& name : names) {
        RealContact c;
        c.contactUsername = name;
        c.verifiedAt = QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC);
        out.append(c);
    }
    return out;
}

// A window with a text field (where the focus starts) above a list.
struct Window {
    QWidget window;
    QLineEdit* field = new QLineEdit;
    explicit Window(QWidget* list, QSize size = {420, 320}) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(field);
        column->addWidget(list, 1);
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        field->setFocus();
        QCoreApplication::processEvents();
    }
};

// Scrolls `list` to its end with the wheel, as a reader does.
void wheelToTheEnd(QAbstractItemView* list) {
    QScrollBar* bar = list->verticalScrollBar();
    for (int i = 0; i < 2000 && (bar->value() < bar->maximum() || bar->maximum() == 0); ++i) {
        const QPointF at = list->viewport()->rect().center();
        QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
        QCoreApplication::processEvents();
    }
}

struct ClickCase {
    const char* name;
    std::function<QAbstractItemView*()> make;
    int row;  // the row clicked, near the end
};

// With the list scrolled to its end by the wheel and the focus elsewhere, one click makes the row
// it hits the current one, without moving the list; a list that opens entries opens that one.
TEST(PaintedListViewTest, AClickIntoAScrolledListTakesTheRowItHits) {
    const std::vector<ClickCase> cases = {
        {"tickets", [] { auto* l = new SupportTicketList; l->setRows(tickets(60)); return l; }, 55},
        {"thread", [] { auto* l = new SupportThreadView; l->setRows(messages(60, [](int i) { return QStringLiteral("Nachricht %1").arg(i); })); return l; }, 57},
        {"contacts", [] {
             QStringList names;
             for (int i = 0; i < 60; ++i) names << QStringLiteral("kontakt_%1").arg(i);
             auto* l = new RealContactList;
             l->setContacts(contacts(names));
             return l;
         }, 56},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        QAbstractItemView* list = c.make();
        Window w(list, {420, 640});
        QSignalSpy opened(list, SIGNAL(opened(int)));
        wheelToTheEnd(list);
        ASSERT_GT(list->verticalScrollBar()->value(), 0);
        ASSERT_FALSE(list->currentIndex().isValid());
        ASSERT_TRUE(w.field->hasFocus());
        const int scrolled = list->verticalScrollBar()->value();
        const QRect hit = list->visualRect(list->model()->index(c.row, 0));
        ASSERT_TRUE(list->viewport()->rect().contains(hit.center()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, hit.center());
        EXPECT_EQ(list->currentIndex().row(), c.row);
        EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
        if (auto* ticketList = qobject_cast<SupportTicketList*>(list)) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.first().at(0).toInt(), c.row);
            EXPECT_EQ(ticketList->currentTicket(), QStringLiteral("T-%1").arg(c.row));
        } else {
            EXPECT_EQ(opened.size(), 0);
        }
    }
}

// Keys a window takes from a list that does not use them.
class KeyWindow : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

// Enter and Space open the current ticket; in a list that opens nothing they go on to the
// window (to its default button, say).
TEST(PaintedListViewTest, EnterAndSpaceGoOnToTheWindowWhereTheListOpensNothing) {
    for (bool opens : {false, true}) {
        SCOPED_TRACE(opens);
        KeyWindow window;
        auto* column = new QVBoxLayout(&window);
        QAbstractItemView* list = nullptr;
        if (opens) {
            auto* l = new SupportTicketList;
            l->setRows(tickets(5));
            list = l;
        } else {
            auto* l = new SupportThreadView;
            l->setRows(messages(5, [](int i) { return QStringLiteral("Nachricht %1").arg(i); }));
            list = l;
        }
        column->addWidget(list);
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        list->setFocus(Qt::TabFocusReason);
        QSignalSpy opened(list, SIGNAL(opened(int)));
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(list, key);
        if (opens) {
            EXPECT_EQ(opened.size(), 3);
            EXPECT_TRUE(window.keys.isEmpty());
        } else {
            EXPECT_EQ(window.keys, (QList<int>{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}));
        }
    }
}

// A thread narrowed in width only: every bubble is laid out again, its row holds it whole and
// ends before the next row begins.
TEST(PaintedListViewTest, ANarrowerThreadLaysItsBubblesOutAgain) {
    auto* thread = new SupportThreadView;
    thread->setRows(messages(60, [](int i) {
        return QStringLiteral("Nachricht %1: ").arg(i) + QStringLiteral("Grüße aus Köln und vom Rhein. ").repeated(1 + i % 7);
    }));
    Window w(thread, {520, 700});
    const auto measured = [thread] { return thread->bubbleDelegate()->measuredRows(thread->viewport()->width()); };
    ASSERT_TRUE(waitUntil([&] { return measured() == 60; }));
    w.window.resize(380, 700);
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return measured() == 60; }));
    const int width = thread->viewport()->width();
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const QRect rect = thread->visualRect(thread->model()->index(i, 0));
        EXPECT_EQ(rect.width(), width);
        const SupportBubbleGeometry g = SupportMessageDelegate::geometry(thread->rows().at(i), rect);
        EXPECT_TRUE(rect.contains(g.bubble));
        if (i + 1 < 60) {
            EXPECT_LT(rect.bottom(), thread->visualRect(thread->model()->index(i + 1, 0)).top());
        }
    }
}

// End right after a long thread was given: the last message shows, to its end, though most
// bubbles are not measured yet.
TEST(PaintedListViewTest, EndReachesTheLastMessageWhileTheThreadIsMeasured) {
    constexpr int kMessages = 5000;
    auto* thread = new SupportThreadView;
    thread->setRows(messages(kMessages, [](int i) { return QStringLiteral("Nachricht %1: Grüße aus Köln").arg(i); }));
    Window w(thread);
    thread->setFocus(Qt::TabFocusReason);
    QTest::keyClick(thread, Qt::Key_End);
    EXPECT_EQ(thread->currentIndex().row(), kMessages - 1);
    const QRect last = thread->visualRect(thread->model()->index(kMessages - 1, 0));
    EXPECT_TRUE(thread->viewport()->rect().contains(last.adjusted(0, 0, 0, -8))) << last.top() << " " << last.bottom();
    // It stays there while the rest is measured.
    ASSERT_TRUE(waitUntil([&] { return thread->bubbleDelegate()->measuredRows(thread->viewport()->width()) == kMessages; }, 60000));
    const QRect after = thread->visualRect(thread->model()->index(kMessages - 1, 0));
    EXPECT_EQ(after.bottom(), thread->viewport()->rect().bottom());
}

struct TallCase {
    const char* name;
    std::function<QAbstractItemView*()> make;
    std::function<int(int width)> height;  // the first entry's height, laid out in full
};

// An entry higher than 32,767 pixels (a row of a plain list view is cut there) takes its full
// height, and the keys read it to its end before they move on to the next entry.
TEST(PaintedListViewTest, AnEntryOfAnyHeightIsReadWholeByKeyboard) {
    const QString inquiryText = QStringLiteral("x\n").repeated(2047) + QStringLiteral("x");
    const QString bubbleText = QStringLiteral("x\n").repeated(2499) + QStringLiteral("Ende");
    const std::vector<TallCase> cases = {
        {"inquiry",
         [&] {
             auto* l = new InquiryList;
             l->setInquiries({Inquiry{inquiryText, QStringLiteral("2025-03-05T10:00:00Z")}, Inquiry{QStringLiteral("Danach"), {}}});
             return l;
         },
         [&](int width) { return InquiryDelegate::boxHeight(Inquiry{inquiryText, QStringLiteral("2025-03-05T10:00:00Z")}, width); }},
        {"message",
         [&] {
             auto* l = new SupportThreadView;
             l->setRows({SupportMessageRow{bubbleText, QStringLiteral("Du · 07.03. 09:05"), false},
                         SupportMessageRow{QStringLiteral("Danach"), QStringLiteral("Support · 07.03. 09:06"), true}});
             return l;
         },
         [&](int width) {
             return SupportMessageDelegate::geometry(SupportMessageRow{bubbleText, QString(), false}, QRect(0, 0, width, 0)).bubble.height();
         }},
    };
    for (const TallCase& c : cases) {
        SCOPED_TRACE(c.name);
        QAbstractItemView* list = c.make();
        Window w(list, {480, 420});
        list->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(list->currentIndex().row(), 0);
        const QModelIndex first = list->model()->index(0, 0);
        const int wanted = c.height(list->viewport()->width());
        ASSERT_GT(wanted, 32767);
        // Measured within a few turns of the window (on a slow machine, more).
        const PaintedRowDelegate* d = static_cast<PaintedListView*>(list)->rowDelegate();
        EXPECT_TRUE(waitUntil([&] { return d->isMeasured(0); }, 60000));
        EXPECT_GE(list->visualRect(first).height(), wanted);
        // Page Down reads through the entry: its end comes into sight while it is current.
        bool endSeen = false;
        for (int i = 0; i < 1000 && list->currentIndex().row() == 0; ++i) {
            const QRect entry = list->visualRect(first);
            endSeen = endSeen || (entry.bottom() <= list->viewport()->rect().bottom() && entry.bottom() >= 0);
            QTest::keyClick(list, Qt::Key_PageDown);
        }
        EXPECT_TRUE(endSeen);
        EXPECT_EQ(list->currentIndex().row(), 1);
    }
}

// What opening a thread of long emoji bubbles measures before the window answers: the bubbles in
// sight, and the rest a slice at a time later, not a batch of them. (The window's showing turns the
// event loop a few times, each of which may measure a slice: the bound leaves room for those.)
TEST(PaintedListViewTest, OpeningAThreadMeasuresTheBubblesInSight) {
    const QString emoji = QStringLiteral("👍🏽").repeated(1250);
    auto* thread = new SupportThreadView;
    thread->setRows(messages(200, [&](int) { return emoji; }));
    Window w(thread, {520, 420});
    thread->grab();
    // A bubble this long is itself measured over a few slices (on a slow machine, many).
    EXPECT_TRUE(waitUntil([&] { return thread->bubbleDelegate()->measuredRows(thread->viewport()->width()) >= 1; }, 60000));
    const int measured = thread->bubbleDelegate()->measuredRows(thread->viewport()->width());
    EXPECT_GE(measured, 1);
    EXPECT_LE(measured, 20);
}

// One bubble or inquiry too costly for a slice does not hold the window for its whole length: with
// no time left, each call measures (or makes ready to paint) one piece more of it, until it is
// whole, at the height it has measured in one go.
TEST(PaintedListViewTest, ACostlyEntryIsMeasuredAPieceATurn) {
    const QString emoji = QStringLiteral("👍🏽").repeated(1250);
    const int width = 520;
    SupportThreadView thread;
    thread.setRows(messages(1, [&](int) { return emoji; }));
    InquiryList inquiries;
    inquiries.setInquiries({Inquiry{emoji, QStringLiteral("2025-03-05T10:00:00Z")}});
    struct Case {
        const char* name;
        PaintedRowDelegate* delegate;
        int whole;
    };
    const Case cases[] = {
        {"thread", thread.rowDelegate(),
         SupportMessageDelegate::geometry(thread.rows().at(0), QRect(0, 0, width, 0)).bubble.height()},
        {"inquiries", inquiries.rowDelegate(), InquiryDelegate::boxHeight(inquiries.inquiries().inquiry(0), width)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintedRowDelegate* d = c.delegate;
        d->setWidth(width);
        ASSERT_EQ(d->rowCount(), 1);
        int calls = 0;
        while (!d->isMeasured(0) && calls < 1000) {
            d->measure(0, QDeadlineTimer(0));
            ++calls;
        }
        EXPECT_TRUE(d->isMeasured(0));
        EXPECT_GE(calls, 5);
        // The bubble's height with the gap below it, the box's with its own.
        EXPECT_GE(d->height(0), c.whole);
        EXPECT_LE(d->height(0), c.whole + 8);

        // Laid out again for painting at another width, also a piece a call.
        const QModelIndex index = d->watched()->index(0, 0);
        int prepared = 1;
        while (!d->prepareRow(index, width - 100, QDeadlineTimer(0)) && prepared < 1000) ++prepared;
        EXPECT_GE(prepared, 5);
        EXPECT_LT(prepared, 1000);
    }
}

// The contact list keeps its current entry on the same person when a new one is sorted in above.
TEST(PaintedListViewTest, TheCurrentContactStaysWhenANewOneComesFirst) {
    auto* list = new RealContactList;
    list->setContacts(contacts({QStringLiteral("ben"), QStringLiteral("karl"), QStringLiteral("lea")}));
    Window w(list);
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(1, 0));
    list->setContacts(contacts({QStringLiteral("mo"), QStringLiteral("ben"), QStringLiteral("karl"), QStringLiteral("lea")}));
    ASSERT_TRUE(list->currentIndex().isValid());
    EXPECT_EQ(list->currentIndex().data(Qt::DisplayRole).toString(), QStringLiteral("karl"));
    list->setContacts(contacts({QStringLiteral("mo"), QStringLiteral("ben"), QStringLiteral("lea")}));
    EXPECT_EQ(list->currentIndex().row(), 2);
}

}  // namespace
}  // namespace brenvoly::testing
