// The painted lists as a reader meets them with the mouse and the keys: a list of rows whose
// height is guessed far off settles once they are measured, a click opens the entry it hits
// wherever the list was scrolled to, the keys that open nothing go on to the window, rows are laid
// out again when only the width changes, End reaches the last entry while the others are still
// being measured, an entry taller than what a 16-bit height holds is read to its end, and the
// reader's place stays where it is when rows come or go above it or the rows are given again.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

#include "desktop/ui/inquiry_list.h"
#include "desktop/ui/real_contact_list.h"
#include "desktop/ui/support_thread_view.h"
#include "desktop/ui/support_ticket_list.h"
#include "list_settling.h"
#include "support/hostile_texts.h"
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

// ---- A list settles --------------------------------------------------------------------------

// Every row of `list` measured at its width.
bool allMeasured(const PaintedListView* list) {
    const PaintedRowDelegate* d = list->rowDelegate();
    return d->rowCount() == list->model()->rowCount() && d->measuredRows(list->viewport()->width()) == d->rowCount();
}

// The rows of `model`, guessed and measured by `d` at a row width of `width`.
struct Heights {
    qint64 guessed = 0;
    qint64 measured = 0;
};
Heights heightsOf(const PaintedRowDelegate& d, const QAbstractItemModel& model, int width) {
    Heights h;
    for (int row = 0; row < model.rowCount(); ++row) {
        h.guessed += d.estimateRow(model.index(row, 0), width);
        h.measured += d.measureRow(model.index(row, 0), width);
    }
    return h;
}

// One painted list of rows of one text in a window of its own.
struct SettleCase {
    std::string name;
    std::unique_ptr<QWidget> window;
    PaintedListView* list = nullptr;
};

// `list` at a fixed size in a window of its own.
SettleCase shownAlone(const std::string& name, PaintedListView* list, QSize size) {
    SettleCase c{name, std::make_unique<QWidget>(), list};
    auto* column = new QVBoxLayout(c.window.get());
    list->setFixedSize(size);
    column->addWidget(list);
    c.window->show();
    return c;
}

// The rows of each painted list whose texts hold far more units than they show (the guess of
// their height is far too high): once the rows are measured, the list settles. For a second and
// more no scroll bar comes or goes and nothing is resized or painted again, and the bar shows
// where the rows overflow the list. Each list with a few rows that fit once measured (though the
// guess overflows the list), and with many that overflow it; the inquiries in a page that scrolls,
// as the settings show them, the list as high as its boxes.
TEST(PaintedListViewTest, ListsOfOverGuessedTextsSettle) {
    constexpr int kWidth = 420;
    const QString time = QStringLiteral("2025-03-05T10:00:00Z");
    for (const HostileText& text : overGuessedTexts()) {
        SCOPED_TRACE(text.name);
        std::vector<SettleCase> cases;
        for (bool many : {false, true}) {
            const std::string rows = many ? " (many)" : " (few)";
            // Tickets and contacts: one line per text, so the rows are as high as guessed.
            {
                auto* tickets = new SupportTicketList;
                QList<SupportTicketRow> ticketRows;
                for (int i = 0; i < (many ? 40 : 3); ++i) ticketRows.append({QString::number(i), text.text, text.text, 0xff00ff00});
                tickets->setRows(ticketRows);
                const int high = many ? 300 : 3 * SupportTicketDelegate::rowHeight();
                cases.push_back(shownAlone("tickets" + rows, tickets, {kWidth, high}));
            }
            {
                auto* contactList = new RealContactList;
                QList<RealContact> people;
                for (int i = 0; i < (many ? 40 : 3); ++i) {
                    RealContact c;
                    c.contactUsername = text.text + QString::number(i);
                    c.verifiedAt = QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC);
                    c.approximateLocation = text.text;
                    c.durationMinutes = 45;
                    people.append(c);
                }
                contactList->setContacts(people);
                int high = 300;
                if (!many) {
                    high = 0;
                    for (const RealContactRow& r : contactList->contactModel().rows()) high += RealContactRowDelegate::rowHeight(r);
                }
                cases.push_back(shownAlone("contacts" + rows, contactList, {kWidth, high}));
            }
            // A thread: a few bubbles that fit once measured, with the bar and without it.
            {
                auto* thread = new SupportThreadView;
                thread->setRows(messages(many ? 30 : 3, [&](int) { return text.text; }));
                int high = 400;
                if (!many) {
                    const int bar = thread->verticalScrollBar()->sizeHint().width();
                    SupportMessageDelegate probe;
                    const Heights wide = heightsOf(probe, *thread->model(), kWidth);
                    const Heights narrow = heightsOf(probe, *thread->model(), kWidth - bar);
                    const qint64 measured = std::max(wide.measured, narrow.measured);
                    const qint64 guessed = std::min(wide.guessed, narrow.guessed);
                    ASSERT_GT(guessed, measured + 40) << "not over-guessed";
                    high = int((measured + guessed) / 2);
                }
                cases.push_back(shownAlone("thread" + rows, thread, {kWidth, high}));
            }
            // The inquiries in a page: as many as fit once measured (though the guess overflows the
            // highest the list stands), or many more.
            {
                auto* inquiryList = new InquiryList;
                SettleCase c{"inquiries" + rows, std::make_unique<QWidget>(), inquiryList};
                auto* page = new QScrollArea;
                page->setWidgetResizable(true);
                page->setFrameShape(QFrame::NoFrame);
                auto* content = new QWidget;
                auto* column = new QVBoxLayout(content);
                column->addWidget(new QLabel(QStringLiteral("Rückfragen vom Admin")));
                column->addWidget(inquiryList);
                column->addStretch();
                page->setWidget(content);
                auto* outer = new QVBoxLayout(c.window.get());
                outer->addWidget(page);
                c.window->resize(kWidth + 60, 700);
                c.window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window.get()));
                const int width = c.list->width();
                const int bar = c.list->verticalScrollBar()->sizeHint().width();
                InquiryListModel one;
                one.setInquiries({Inquiry{text.text, time}});
                InquiryDelegate probe;
                const Heights wide = heightsOf(probe, one, width);
                const Heights narrow = heightsOf(probe, one, width - bar);
                const qint64 measured = std::max(wide.measured, narrow.measured);
                const qint64 guessed = std::min(wide.guessed, narrow.guessed);
                int count = 12;
                if (!many) {
                    count = std::max<int>(1, int((InquiryList::kMaxShownHeight - 20) / measured));
                    ASSERT_GT(count * guessed, InquiryList::kMaxShownHeight) << "not over-guessed";
                }
                inquiryList->setInquiries(QList<Inquiry>(count, Inquiry{text.text, time}));
                cases.push_back(std::move(c));
            }
        }
        ListSettling settling;
        for (SettleCase& c : cases) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window.get()));
            settling.watch(c.list);
        }
        for (SettleCase& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(waitUntil([&] { return allMeasured(c.list); }));
        }
        EXPECT_TRUE(settling.waitUntilQuiet());
        settling.watchFor(1200);
        for (SettleCase& c : cases) {
            SCOPED_TRACE(c.name);
            const ListSettling::Counts& counted = settling.counts(c.list);
            EXPECT_EQ(counted.barShown + counted.barHidden, 0) << settling.describe(c.list);
            EXPECT_EQ(counted.resized, 0) << settling.describe(c.list);
            EXPECT_EQ(counted.painted, 0) << settling.describe(c.list);
            EXPECT_TRUE(allMeasured(c.list));
            const qint64 total = c.list->rowDelegate()->totalHeight();
            EXPECT_EQ(c.list->verticalScrollBar()->isVisible(), total > c.list->viewport()->height())
                << total << " px of rows, " << c.list->viewport()->height() << " px shown";
        }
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
// it ends the gap between two bubbles before the next row begins (its row is as high as the bubble
// laid out at the new width makes it).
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
            const QRect next = thread->visualRect(thread->model()->index(i + 1, 0));
            EXPECT_EQ(next.top() - g.bubble.bottom() - 1, SupportMessageDelegate::kBubbleGap);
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
// sight, and the rest a slice at a time later, from the top, not a batch of them. (The window's
// showing turns the event loop a few times, each of which may measure a slice: the bound leaves
// room for those.) The thread starts with short bubbles, so that a few are in sight.
TEST(PaintedListViewTest, OpeningAThreadMeasuresTheBubblesInSight) {
    const QString emoji = QStringLiteral("👍🏽").repeated(1250);
    auto* thread = new SupportThreadView;
    thread->setRows(messages(200, [&](int i) { return i < 4 ? QStringLiteral("Hallo %1").arg(i) : emoji; }));
    Window w(thread, {520, 420});
    thread->grab();
    const PaintedRowDelegate* d = thread->rowDelegate();
    // The bubbles that begin within the list's height, as far as they are known.
    const auto inSight = [&] {
        int rows = 0;
        while (rows < d->rowCount() && d->top(rows) < thread->verticalScrollBar()->value() + thread->viewport()->height()) ++rows;
        return rows;
    };
    // A long bubble is itself measured over a few slices (on a slow machine, many).
    EXPECT_TRUE(waitUntil(
        [&] {
            const int shown = inSight();
            for (int row = 0; row < shown; ++row) {
                if (!d->isMeasured(row)) return false;
            }
            return shown > 0 && d->measuredRows(thread->viewport()->width()) > 0;
        },
        60000));
    const int shown = inSight();
    EXPECT_GE(shown, 5);
    const int measured = d->measuredRows(thread->viewport()->width());
    EXPECT_GE(measured, shown);
    EXPECT_LE(measured, 20);
    // The measured ones are the bubbles in sight and those right after them, none further down.
    for (int row = 0; row < measured; ++row) EXPECT_TRUE(d->isMeasured(row)) << row;
}

// One bubble or inquiry too costly for a slice does not hold the window for its whole length: with
// no time left, each call measures (or makes ready to paint) one piece more of it, until it is
// whole, at the height its text laid out whole, in one go, makes it.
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
         SupportMessageDelegate::geometry(thread.rows().at(0), QRect(0, 0, width, 0)).bubble.height() + SupportMessageDelegate::kBubbleGap},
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
        EXPECT_EQ(d->height(0), c.whole);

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

// A refresh of the contacts leaves the list where the reader scrolled it: the current contact stays
// current, and the list does not go back to it.
TEST(PaintedListViewTest, ARefreshOfTheContactsLeavesTheListWhereItWas) {
    QStringList names;
    for (int i = 0; i < 60; ++i) names << QStringLiteral("kontakt_%1").arg(i, 2, 10, QLatin1Char('0'));
    auto* list = new RealContactList;
    list->setContacts(contacts(names));
    Window w(list, {420, 480});
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(2, 0));
    wheelToTheEnd(list);
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    list->setContacts(contacts(names));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->currentIndex().data(Qt::DisplayRole).toString(), QStringLiteral("kontakt_02"));
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
}

// Inquiries that come or go above the one the reader is at leave it where it is on screen: the
// list moves by their height. The place is the inquiry at the top of the list when the wheel put
// it there, the current one when the keys did.
TEST(PaintedListViewTest, RowsThatComeOrGoAboveTheReadersPlaceLeaveItWhereItIs) {
    const QString time = QStringLiteral("2025-03-05T10:00:00Z");
    QList<Inquiry> inquiries;
    for (int i = 0; i < 40; ++i) {
        inquiries.append({QStringLiteral("Frage %1: ").arg(i) + QStringLiteral("Bitte zeig uns deinen Ausweis. ").repeated(1 + i % 4), time});
    }
    const Inquiry added{QStringLiteral("Eine neue Frage, ganz oben: ") + QStringLiteral("Wo wohnst du? ").repeated(9), time};
    struct Case {
        const char* name;
        bool byKeys;
        std::function<QList<Inquiry>()> next;
        int moved;  // how far the rows of the place move down (up when negative)
    };
    const std::vector<Case> cases = {
        {"one comes first, wheel", false, [&] { return QList<Inquiry>{added} + inquiries; }, 1},
        {"one comes first, keys", true, [&] { return QList<Inquiry>{added} + inquiries; }, 1},
        {"two go from the top, wheel", false, [&] { return inquiries.mid(2); }, -2},
        {"two go from the top, keys", true, [&] { return inquiries.mid(2); }, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* list = new InquiryList;
        list->setInquiries(inquiries);
        Window w(list, {480, 520});
        ASSERT_TRUE(waitUntil([&] { return allMeasured(list); }));
        int place = 0;
        if (c.byKeys) {
            list->setFocus(Qt::TabFocusReason);
            for (int i = 0; i < 20; ++i) QTest::keyClick(list, Qt::Key_Down);
            place = list->currentIndex().row();
            ASSERT_EQ(place, 20);
        } else {
            for (int i = 0; i < 12; ++i) {
                const QPointF at = list->viewport()->rect().center();
                QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(list->viewport(), &wheel);
            }
            place = list->indexAt(QPoint(10, 1)).row();
            ASSERT_GT(place, 2);
        }
        const int at = list->visualRect(list->model()->index(place, 0)).top();
        ASSERT_GT(list->verticalScrollBar()->value(), 0);
        list->setInquiries(c.next());
        ASSERT_TRUE(waitUntil([&] { return allMeasured(list); }));
        QCoreApplication::processEvents();
        const QModelIndex same = list->model()->index(place + c.moved, 0);
        EXPECT_EQ(same.data(InquiryListModel::MessageRole).toString(), inquiries.at(place).message);
        EXPECT_EQ(list->visualRect(same).top(), at);
        if (c.byKeys) EXPECT_EQ(list->currentIndex(), same);
    }
}

// Rows that are guessed much higher than they measure: a list of them overflows when guessed and
// fits when measured. The delegate notes the deadline of each call.
class GuessedHighDelegate : public PaintedRowDelegate {
public:
    using PaintedRowDelegate::PaintedRowDelegate;
    static constexpr int kMeasured = 12;
    mutable QList<qint64> deadlines;

    int measureRow(const QModelIndex&, int) const override { return kMeasured; }
    std::optional<int> measureRowUntil(const QModelIndex&, int, const QDeadlineTimer& until) const override {
        deadlines.append(until.deadlineNSecs());
        return kMeasured;
    }
    bool prepareRow(const QModelIndex&, int, const QDeadlineTimer& until) const override {
        deadlines.append(until.deadlineNSecs());
        return true;
    }
    int estimateRow(const QModelIndex&, int) const override { return 100; }
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};

// The list measures and paints within one slice a turn of the event loop, also in the turn in which
// its scroll bar comes: showing the bar lays the list out at once and runs no call posted
// before it (such as the one that ends the turn's slice).
TEST(PaintedListViewTest, TheTurnInWhichTheBarComesHasOneSlice) {
    QStringListModel model;
    auto* list = new PaintedListView;
    list->setModel(&model);
    auto* delegate = new GuessedHighDelegate(list);
    list->setRowDelegate(delegate);
    // 25 rows and a part of the 26th show: once measured, they overflow the list.
    list->setFixedHeight(25 * GuessedHighDelegate::kMeasured + 5);
    Window w(list, {300, 600});
    ASSERT_FALSE(list->verticalScrollBar()->isVisible());

    model.setStringList(QStringList(50, QStringLiteral("Zeile")));
    // The turn's slice begins with the first row, measured for its place.
    list->visualRect(model.index(0, 0));
    ASSERT_EQ(delegate->deadlines.size(), 1);
    bool ran = false;
    QTimer::singleShot(0, list, [&] { ran = true; });
    list->repaint();
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(ran);
    EXPECT_GT(delegate->deadlines.size(), 25);
    for (qint64 deadline : delegate->deadlines) EXPECT_EQ(deadline, delegate->deadlines.first());
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace brenvoly::testing
