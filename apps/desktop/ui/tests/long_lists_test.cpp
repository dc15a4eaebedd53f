// Lists of any length from the server, with real widgets against the loopback test server: the
// real contacts of "Meine Kontakte", the support tickets and one ticket's messages. A thousand
// entries build no widget each, every entry is reached with the keyboard and read by screen
// readers, and a support message as long as the box takes shows whole.
#include <QAccessible>
#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QSet>
#include <QTabBar>
#include <QTimeZone>
#include <QTest>
#include <gtest/gtest.h>

#include "desktop/ui/real_contact_screen.h"
#include "desktop/ui/support_dialog.h"
#include "desktop/ui/support_thread_view.h"
#include "feature_world.h"
#include "shared/util/json_util.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

constexpr int kEntries = 1000;
// Widgets a page of one of these lists holds besides the list itself (bars, buttons, inputs):
// far fewer than one per entry.
constexpr int kFewWidgets = 80;

class LongListsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    std::unique_ptr<FeatureWorld> world(const QString& user) {
        auto w = std::make_unique<FeatureWorld>(server, rest, user);
        w->window().resize(1200, 800);
        w->window().show();
        return w;
    }
    SupportDialog* openSupport(FeatureWorld& w) {
        w.go(QStringLiteral("/calendar"));
        SupportDialog* dialog = SupportDialog::open(&w.window(), w.supportEndpoint());
        return waitUntil([dialog] { return !dialog->loading(); }) ? dialog : nullptr;
    }
    TestServer server;
    TestRestApi rest{server};
};

QString contactName(int i) { return QStringLiteral("kontakt_%1_ä").arg(i, 4, 10, QLatin1Char('0')); }

Json ticket(const QString& id, const QString& subject, Json messages = Json::array()) {
    return Json::object({{"id", json::toStd(id)}, {"subject", json::toStd(subject)}, {"status", "in_progress"},
                         {"updated_at", "2025-03-07T09:05:00Z"}, {"messages", std::move(messages)}});
}

// The entries of lists that a screen reader meets under `root`: every list item of the tree.
QList<QAccessibleInterface*> listItems(QWidget* root) {
    QList<QAccessibleInterface*> out;
    QList<QAccessibleInterface*> todo{QAccessible::queryAccessibleInterface(root)};
    QSet<QAccessibleInterface*> seen;
    while (!todo.isEmpty() && seen.size() < 100000) {
        QAccessibleInterface* iface = todo.takeFirst();
        if (!iface || !iface->isValid() || seen.contains(iface)) continue;
        seen.insert(iface);
        if (iface->role() == QAccessible::ListItem) out.append(iface);
        for (int i = 0; i < iface->childCount(); ++i) todo.append(iface->child(i));
    }
    return out;
}

// The entry a screen reader is on: the focused widget's focused child, else the widget.
QAccessibleInterface* focusedEntry() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return nullptr;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(focus);
    QAccessibleInterface* child = iface ? iface->focusChild() : nullptr;
    return child ? child : iface;
}

// A paint device that keeps the texts painted on it, in the order they were painted.
class TextRecorder : public QPaintDevice {
public:
    QStringList texts() const { return engine_.texts; }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return 4000;
            case PdmHeight: return 1000000;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
            default: return 0;
        }
    }

private:
    struct Engine : QPaintEngine {
        QStringList texts;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
    };
    mutable Engine engine_;
};

// What the bubble of `row` paints, as one text without blanks: its body, then its signature.
QString paintedText(SupportThreadView* thread, int row) {
    TextRecorder device;
    QPainter painter(&device);
    QStyleOptionViewItem option;
    const QModelIndex index = thread->model()->index(row, 0);
    // Measured within a few turns of the window (on a slow machine, more).
    EXPECT_TRUE(waitUntil([&] { return thread->bubbleDelegate()->isMeasured(row); }, 60000));
    option.rect = QRect(0, 0, thread->viewport()->width(), thread->visualRect(index).height());
    // Made ready to paint whole, as the list does before it paints a row.
    thread->bubbleDelegate()->prepareRow(index, option.rect.width(), QDeadlineTimer(QDeadlineTimer::Forever));
    thread->itemDelegate()->paint(&painter, option, index);
    painter.end();
    QString text = device.texts().join(QString());
    return text.remove(QLatin1Char(' ')).remove(QChar::LineSeparator);
}

TEST_F(LongListsTest, AThousandRealContactsAreOneListThatEveryKeyAndReaderReaches) {
    // The newest first: one a minute, all on one day.
    const QDateTime latest(QDate(2025, 3, 5), QTime(23, 59), QTimeZone::utc());
    for (int i = 0; i < kEntries; ++i) {
        Json entry = Json::object({{"contact_username", json::toStd(contactName(i))},
                                   {"verified_at", json::toStd(latest.addSecs(-60 * i).toString(Qt::ISODate))},
                                   {"verification_method", i % 2 ? "shake" : "qr"}});
        if (i % 3 == 0) entry["duration_minutes"] = i;
        rest.addRealContactEntry(QStringLiteral("anna"), entry);
    }
    auto anna = world(QStringLiteral("anna"));
    auto* screen = new RealContactScreen(anna->router());
    anna->router().pushPage(screen, QStringLiteral("/real-contact"));
    screen->tabs()->setCurrentIndex(2);
    ASSERT_TRUE(waitUntil([&] { return screen->tab<ContactsListTab>() && screen->tab<ContactsListTab>()->shownContacts().size() == kEntries; }));
    QCoreApplication::processEvents();
    auto* tab = screen->tab<ContactsListTab>();
    EXPECT_LT(tab->findChildren<QWidget*>().size(), kFewWidgets);

    // A screen reader reads every contact: its name and date, then the rest of its row.
    const QList<QAccessibleInterface*> items = listItems(tab);
    ASSERT_EQ(items.size(), kEntries);
    QSet<QString> names;
    for (QAccessibleInterface* item : items) names.insert(item->text(QAccessible::Name));
    for (int i : {0, 1, 3, 500, kEntries - 1}) {
        SCOPED_TRACE(i);
        const QString name = contactName(i) + QStringLiteral(", 05. März 2025");
        EXPECT_TRUE(names.contains(name));
    }
    const auto described = [&](const QString& start) {
        for (QAccessibleInterface* item : items) {
            if (item->text(QAccessible::Name).startsWith(start)) return item->text(QAccessible::Description);
        }
        return QString();
    };
    EXPECT_EQ(described(contactName(3)), QStringLiteral("📅 05. März 2025, ⏱ 3 Min., 🤝"));
    EXPECT_EQ(described(contactName(4)), QStringLiteral("📅 05. März 2025, 📷"));

    // Tab reaches the list; the keys go from the first contact to the last.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&anna->window()));
    screen->tabs()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(screen->tabs(), Qt::Key_Tab);
    QAccessibleInterface* entry = focusedEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->text(QAccessible::Name).startsWith(contactName(0)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(focusedEntry()->text(QAccessible::Name).startsWith(contactName(1)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_TRUE(focusedEntry()->text(QAccessible::Name).startsWith(contactName(kEntries - 1)));
}

TEST_F(LongListsTest, AThousandTicketsAreOneListAndTheKeyboardOpensAnyOfThem) {
    QList<Json> tickets;
    for (int i = 0; i < kEntries; ++i) tickets.append(ticket(QStringLiteral("T-%1").arg(i), QStringLiteral("Anfrage Nummer %1").arg(i)));
    rest.setTickets(QStringLiteral("anna"), tickets);
    auto anna = world(QStringLiteral("anna"));
    SupportDialog* d = openSupport(*anna);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->tickets().size(), kEntries);
    EXPECT_LT(d->findChildren<QWidget*>().size(), kFewWidgets);
    const QList<QAccessibleInterface*> items = listItems(d);
    ASSERT_EQ(items.size(), kEntries);
    EXPECT_EQ(items.at(kEntries - 1)->text(QAccessible::Name),
              QStringLiteral("Anfrage Nummer %1, In Arbeit  ·  0 Nachrichten  ·  ").arg(kEntries - 1) +
                  formatSupportTimestamp(Json("2025-03-07T09:05:00Z")));

    // From "Neue Anfrage", Tab reaches the tickets; two down and Enter open the third.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d->window()));
    d->newTicketButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d->newTicketButton(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(d->selection(), QStringLiteral("T-2"));
    // Back on the list, the reader stands on the ticket just left; End and Space open the last.
    QTest::keyClick(d->backButton(), Qt::Key_Space);
    ASSERT_FALSE(d->selection().has_value());
    ASSERT_NE(focusedEntry(), nullptr);
    EXPECT_TRUE(focusedEntry()->text(QAccessible::Name).startsWith(QStringLiteral("Anfrage Nummer 2,")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(d->selection(), QStringLiteral("T-%1").arg(kEntries - 1));
}

TEST_F(LongListsTest, AThreadOfAThousandMessagesIsOneListThatReadersReadWhole) {
    Json messages = Json::array();
    for (int i = 0; i < kEntries; ++i) {
        messages.push_back(Json::object({{"sender", i % 2 ? "admin" : "user"},
                                         {"body", json::toStd(QStringLiteral("Nachricht %1: Grüße aus Köln").arg(i))},
                                         {"created_at", "2025-03-07T09:05:00Z"}}));
    }
    rest.setTickets(QStringLiteral("anna"), {ticket(QStringLiteral("T-1"), QStringLiteral("Lange Unterhaltung"), messages)});
    auto anna = world(QStringLiteral("anna"));
    SupportDialog* d = openSupport(*anna);
    ASSERT_NE(d, nullptr);
    d->select(QStringLiteral("T-1"));
    // The first frame measures about a screenful of bubbles, not the thread: the rest is measured
    // in small batches while the window goes on answering. (The frame comes in a turn of its own,
    // after what was posted before it, as a window's frame does.)
    auto* thread = d->findChild<SupportThreadView*>();
    ASSERT_NE(thread, nullptr);
    QCoreApplication::sendPostedEvents();
    d->grab();
    const auto measured = [thread] { return thread->bubbleDelegate()->measuredRows(thread->viewport()->width()); };
    EXPECT_GT(measured(), 0);
    EXPECT_LE(measured(), 64);
    EXPECT_TRUE(waitUntil([&] { return measured() == kEntries; }));
    QCoreApplication::processEvents();
    EXPECT_LT(d->findChildren<QWidget*>().size(), kFewWidgets);
    const QList<QAccessibleInterface*> items = listItems(d);
    ASSERT_EQ(items.size(), kEntries);
    const QString time = formatSupportTimestamp(Json("2025-03-07T09:05:00Z"));
    for (int i : {0, 1, kEntries - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items.at(i)->text(QAccessible::Name), QStringLiteral("Nachricht %1: Grüße aus Köln").arg(i));
        EXPECT_EQ(items.at(i)->text(QAccessible::Description), (i % 2 ? QStringLiteral("Support · ") : QStringLiteral("Du · ")) + time);
    }
}

// What the message box takes shows whole in the thread: a message the user wrote, and an answer of
// the team of that length. A longer text from the server shows its start.
TEST_F(LongListsTest, AMessageAsLongAsTheBoxTakesShowsWhole) {
    const QString full = QString(4990, QChar(0x00E4)) + QStringLiteral(" Ende.");  // 4996 units
    ASSERT_LE(full.size(), 5000);
    const QString tooLong = QString(6000, QLatin1Char('x'));
    rest.setTickets(QStringLiteral("anna"),
                    {ticket(QStringLiteral("T-1"), QStringLiteral("Lang"),
                            Json::array({Json::object({{"sender", "admin"}, {"body", json::toStd(full)}}),
                                         Json::object({{"sender", "admin"}, {"body", json::toStd(tooLong)}})}))});
    auto anna = world(QStringLiteral("anna"));
    SupportDialog* d = openSupport(*anna);
    ASSERT_NE(d, nullptr);
    d->select(QStringLiteral("T-1"));
    // The user's answer: the box takes 5,000 characters, as the form's message box does.
    d->replyInput()->setPlainText(QString(5100, QChar(0x00F6)));
    EXPECT_EQ(d->replyInput()->toPlainText().size(), 5000);
    d->sendReplyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return d->tickets().size() == 1 && d->tickets().at(0)["messages"].size() == 3 && !d->busy(); }));
    QCoreApplication::processEvents();
    QStringList read;
    for (QAccessibleInterface* item : listItems(d)) read.append(item->text(QAccessible::Name));
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read.at(0), full);
    EXPECT_EQ(read.at(1), tooLong.left(5000) + QChar(0x2026));
    EXPECT_EQ(read.at(2), QString(5000, QChar(0x00F6)));
    // What the bubbles paint: every character of the body, then the signature.
    auto* thread = d->findChild<SupportThreadView*>();
    ASSERT_NE(thread, nullptr);
    const QStringList bodies = {full, tooLong.left(5000) + QChar(0x2026), QString(5000, QChar(0x00F6))};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QString signature = thread->rows().at(row).signature;
        ASSERT_FALSE(signature.isEmpty());
        EXPECT_EQ(paintedText(thread, row), QString(bodies.at(row) + signature).remove(QLatin1Char(' ')));
    }
}

}  // namespace
}  // namespace brenvoly::testing
