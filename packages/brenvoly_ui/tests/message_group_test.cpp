/*
 * Checks how buildChatEntries turns a flat message list into the rows of a chat: date separators,
 * messages with first and last flags, system notices and at most one unread divider. Many tests
 * compare the text forms of all rows at once, which covers kind, order and flags together; where
 * an instant, a count or a message id matters, a row is cast to its class. Local days depend on
 * the time zone, so the fixture sets Berlin for its tests and one test outside it sets its own
 * zone. The last test exercises the row classes directly, without building a list.
 */
#include "brenvoly_ui/chat/message_group.h"
#include "timeline_fixtures.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace brenvoly {
namespace {

using testing::localAt;
using testing::notice;
using testing::ScopedTimeZone;
using testing::textMessage;

const QString X = QStringLiteral("x@brenvoly.local");
const QString Y = QStringLiteral("y@brenvoly.local");

// Gives the text form of each row in list order, so that a missing, extra or misplaced row shows
// up in a comparison.
QStringList texts(const ChatEntryList& rows) {
    QStringList out;
    for (const auto& row : rows) {
        out << row->toString();
    }
    return out;
}

// Puts one row on each line of a std::string, which GoogleTest prints as readable text when a
// comparison fails; it has no such printer for Qt strings by default.
std::string joined(const QStringList& list) { return list.join(QStringLiteral("\n")).toStdString(); }

// GoogleTest creates a new fixture object for each test, so the zone is set before the test body
// starts and its holder is destroyed after it. Expected dates in these tests are Berlin wall time:
// UTC+1 in winter, UTC+2 in summer.
class MessageGroupTest : public ::testing::Test {
protected:
    ScopedTimeZone zone{"Europe/Berlin"};
};

TEST_F(MessageGroupTest, EmptyListYieldsNoRows) {
    EXPECT_TRUE(buildChatEntries({}, std::nullopt).isEmpty());
    // An unread id that matches nothing must not leave a divider standing alone in an empty chat.
    EXPECT_TRUE(buildChatEntries({}, QStringLiteral("a")).isEmpty());
}

TEST_F(MessageGroupTest, SingleMessageIsFirstAndLastAfterItsDateRow) {
    const ChatEntryList rows = buildChatEntries({textMessage("a", X, localAt(2025, 3, 1, 12))}, std::nullopt);
    EXPECT_EQ(joined(texts(rows)), joined({"DateSeparatorEntry(2025-03-01 00:00:00.000)",
                                           "MessageEntry(a, first: true, last: true)"}));
    // The cast below is unchecked, so the kind is asserted first.
    ASSERT_EQ(rows[0]->kind(), ChatEntry::Kind::dateSeparator);
    const auto& day = static_cast<const DateSeparatorEntry&>(*rows[0]).day();
    // The day is stored as the instant of local midnight. On 1 March Berlin is one hour ahead of
    // UTC, so that instant is 23:00 UTC on 28 February.
    EXPECT_EQ(day.toMSecsSinceEpoch(), QDateTime(QDate(2025, 2, 28), QTime(23, 0), QTimeZone::utc()).toMSecsSinceEpoch());
}

// Two messages; the second's start flag and the rows between them.
TEST_F(MessageGroupTest, GroupingRulesForTwoMessages) {
    const QDateTime noon = localAt(2025, 3, 1, 12);
    struct Case {
        const char* name;
        QString secondSender;
        QDateTime secondAt;
        bool firstIsNotice;
        QStringList rows;
    };
    const QString date = QStringLiteral("DateSeparatorEntry(2025-03-01 00:00:00.000)");
    // The group gap is 300'000 ms, five minutes, and is inclusive: exactly that distance continues
    // a group and one millisecond more ends it. It counts in both directions, so a second message
    // that is older by the same amount is treated alike. Wherever the second message starts a
    // group, the first one's last flag turns true with it.
    const std::vector<Case> cases = {
        {"same sender within a minute", X, noon.addSecs(60), false,
         {date, "MessageEntry(a, first: true, last: false)", "MessageEntry(b, first: false, last: true)"}},
        {"exactly the group gap continues", X, noon.addMSecs(300'000), false,
         {date, "MessageEntry(a, first: true, last: false)", "MessageEntry(b, first: false, last: true)"}},
        {"one ms over the gap starts a group", X, noon.addMSecs(300'001), false,
         {date, "MessageEntry(a, first: true, last: true)", "MessageEntry(b, first: true, last: true)"}},
        {"older by exactly the gap continues", X, noon.addMSecs(-300'000), false,
         {date, "MessageEntry(a, first: true, last: false)", "MessageEntry(b, first: false, last: true)"}},
        {"older by one ms over the gap starts", X, noon.addMSecs(-300'001), false,
         {date, "MessageEntry(a, first: true, last: true)", "MessageEntry(b, first: true, last: true)"}},
        {"another sender starts a group", Y, noon.addSecs(1), false,
         {date, "MessageEntry(a, first: true, last: true)", "MessageEntry(b, first: true, last: true)"}},
        {"sender compared as exact text", QStringLiteral("X@brenvoly.local"), noon.addSecs(1), false,
         {date, "MessageEntry(a, first: true, last: true)", "MessageEntry(b, first: true, last: true)"}},
        {"a notice before starts a group", X, noon.addSecs(1), true,
         {date, "SystemNoticeEntry(knock, \"hallo\")", "MessageEntry(b, first: true, last: true)"}},
    };
    for (const auto& c : cases) {
        // The notice has the same sender and lies only one second earlier, so sender and time
        // alone would continue the group. That the second message still starts one comes from the
        // notice.
        const Message a = c.firstIsNotice ? notice("a", X, noon, "knock", "hallo") : textMessage("a", X, noon);
        const Message b = textMessage("b", c.secondSender, c.secondAt);
        EXPECT_EQ(joined(texts(buildChatEntries({a, b}, std::nullopt))), joined(c.rows)) << c.name;
    }
}

TEST_F(MessageGroupTest, LocalMidnightBetweenTwoMessagesOneMinuteApart) {
    // Same sender and one minute apart, well within the five-minute gap: the change of day alone
    // splits the group here.
    const ChatEntryList rows = buildChatEntries(
        {textMessage("a", X, localAt(2025, 3, 1, 23, 59, 30)), textMessage("b", X, localAt(2025, 3, 2, 0, 0, 30))},
        std::nullopt);
    EXPECT_EQ(joined(texts(rows)), joined({"DateSeparatorEntry(2025-03-01 00:00:00.000)",
                                           "MessageEntry(a, first: true, last: true)",
                                           "DateSeparatorEntry(2025-03-02 00:00:00.000)",
                                           "MessageEntry(b, first: true, last: true)"}));
}

TEST_F(MessageGroupTest, DateRowsFollowListOrderNotSortedOrder) {
    const QDateTime d1 = localAt(2025, 3, 1, 12);
    const QDateTime d2 = localAt(2025, 3, 2, 12);
    // The third message returns to the first day. It gets a second separator for 1 March, because
    // the day is compared with the preceding message and not with the days already shown.
    const ChatEntryList rows = buildChatEntries(
        {textMessage("a", X, d1), textMessage("b", X, d2), textMessage("c", X, d1)}, std::nullopt);
    EXPECT_EQ(joined(texts(rows)), joined({"DateSeparatorEntry(2025-03-01 00:00:00.000)",
                                           "MessageEntry(a, first: true, last: true)",
                                           "DateSeparatorEntry(2025-03-02 00:00:00.000)",
                                           "MessageEntry(b, first: true, last: true)",
                                           "DateSeparatorEntry(2025-03-01 00:00:00.000)",
                                           "MessageEntry(c, first: true, last: true)"}));
}

// Days are calendar days in local time, also on the 23- and 25-hour days of a clock change.
TEST_F(MessageGroupTest, DaylightSavingDaysAreOneCalendarDay) {
    struct Case {
        const char* name;
        QDateTime a;
        QDateTime b;
        QStringList rows;
        qint64 firstDayUtcMs;
    };
    // Turns a UTC hour into milliseconds for the expected start of the first day. Both clock
    // changes happen after midnight, so the day still starts with the old offset: 30 March at
    // 23:00 UTC on the 29th, 26 October at 22:00 UTC on the 25th.
    const auto utcMs = [](int y, int mo, int d, int h) {
        return QDateTime(QDate(y, mo, d), QTime(h, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    };
    // Code that measured days as 24 hours would fail here: 00:10 and 23:50 on 26 October are 24 h
    // 40 min apart yet share one separator. The pair at 02:30 is built from UTC times, 00:30 and
    // 01:30, because that wall time occurs twice in the night and does not name one instant. Those
    // two are an hour apart, so the second message starts a group of its own.
    const std::vector<Case> cases = {
        {"spring forward: 00:30 and 23:30 are 22 h apart, one day", localAt(2025, 3, 30, 0, 30),
         localAt(2025, 3, 30, 23, 30),
         {"DateSeparatorEntry(2025-03-30 00:00:00.000)", "MessageEntry(a, first: true, last: true)",
          "MessageEntry(b, first: true, last: true)"},
         utcMs(2025, 3, 29, 23)},
        {"spring forward: 23:30 and 00:30 next day", localAt(2025, 3, 30, 23, 58), localAt(2025, 3, 31, 0, 1),
         {"DateSeparatorEntry(2025-03-30 00:00:00.000)", "MessageEntry(a, first: true, last: true)",
          "DateSeparatorEntry(2025-03-31 00:00:00.000)", "MessageEntry(b, first: true, last: true)"},
         utcMs(2025, 3, 29, 23)},
        {"fall back: 00:10 and 23:50 are 24 h 40 min apart, one day", localAt(2025, 10, 26, 0, 10),
         localAt(2025, 10, 26, 23, 50),
         {"DateSeparatorEntry(2025-10-26 00:00:00.000)", "MessageEntry(a, first: true, last: true)",
          "MessageEntry(b, first: true, last: true)"},
         utcMs(2025, 10, 25, 22)},
        {"fall back: 02:30 summer time and 02:30 winter time", QDateTime(QDate(2025, 10, 26), QTime(0, 30), QTimeZone::utc()),
         QDateTime(QDate(2025, 10, 26), QTime(1, 30), QTimeZone::utc()),
         {"DateSeparatorEntry(2025-10-26 00:00:00.000)", "MessageEntry(a, first: true, last: true)",
          "MessageEntry(b, first: true, last: true)"},
         utcMs(2025, 10, 25, 22)},
        {"fall back: across midnight before the change", localAt(2025, 10, 25, 23, 58), localAt(2025, 10, 26, 0, 1),
         {"DateSeparatorEntry(2025-10-25 00:00:00.000)", "MessageEntry(a, first: true, last: true)",
          "DateSeparatorEntry(2025-10-26 00:00:00.000)", "MessageEntry(b, first: true, last: true)"},
         utcMs(2025, 10, 24, 22)},
    };
    for (const auto& c : cases) {
        const ChatEntryList rows = buildChatEntries({textMessage("a", X, c.a), textMessage("b", X, c.b)}, std::nullopt);
        EXPECT_EQ(joined(texts(rows)), joined(c.rows)) << c.name;
        ASSERT_FALSE(rows.isEmpty());
        // The text form shows only the wall time. Comparing the instant as well catches a day
        // start that has the right clock reading but the wrong offset.
        EXPECT_EQ(static_cast<const DateSeparatorEntry&>(*rows[0]).day().toMSecsSinceEpoch(), c.firstDayUtcMs) << c.name;
    }
}

// Where a clock change skips midnight, the day starts at its first existing moment.
TEST(MessageGroupZones, DayWhoseMidnightIsSkippedStartsAtItsFirstMoment) {
    // This test stands outside the fixture because it needs another zone. In São Paulo the clocks
    // went from 00:00 straight to 01:00 on 4 November 2018, so that date has no midnight.
    ScopedTimeZone zone("America/Sao_Paulo");
    const QDateTime at(QDate(2018, 11, 4), QTime(15, 0), QTimeZone::utc());
    const ChatEntryList rows = buildChatEntries({textMessage("a", X, at)}, std::nullopt);
    ASSERT_EQ(rows.size(), 2);
    const QDateTime day = static_cast<const DateSeparatorEntry&>(*rows[0]).day();
    ASSERT_TRUE(day.isValid());
    // The first moment of the day is 01:00 at UTC-2, which is 03:00 UTC. Simply putting 00:00 on
    // the date would name a time that does not exist.
    EXPECT_EQ(day.toMSecsSinceEpoch(), QDateTime(QDate(2018, 11, 4), QTime(3, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    EXPECT_EQ(rows[0]->toString().toStdString(), "DateSeparatorEntry(2018-11-04 01:00:00.000)");
}

TEST_F(MessageGroupTest, MessageWithoutAValidTimeStillGetsItsRows) {
    // A message with an invalid time still opens with a separator, followed by its own row, and
    // the next message gets a separator of its own. That makes four rows. For the first separator
    // only the kind is checked, not the text.
    const ChatEntryList rows = buildChatEntries(
        {textMessage("a", X, QDateTime()), textMessage("b", X, localAt(2025, 3, 1, 12))}, std::nullopt);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->kind(), ChatEntry::Kind::dateSeparator);
    EXPECT_EQ(rows[1]->toString().toStdString(), "MessageEntry(a, first: true, last: true)");
    EXPECT_EQ(rows[2]->toString().toStdString(), "DateSeparatorEntry(2025-03-01 00:00:00.000)");
}

TEST_F(MessageGroupTest, NoticeBetweenTwoMessagesOfOneSender) {
    const QDateTime t = localAt(2025, 3, 1, 12);
    const ChatEntryList rows = buildChatEntries(
        {textMessage("a", X, t), notice("n", X, t.addSecs(10), "device_added"), textMessage("b", X, t.addSecs(20))},
        std::nullopt);
    // The two flags are not mirror images. The first message keeps last: false, because the next
    // item has the same sender and is close in time, even though it is a notice; the message after
    // the notice still starts a new group.
    EXPECT_EQ(joined(texts(rows)), joined({"DateSeparatorEntry(2025-03-01 00:00:00.000)",
                                           "MessageEntry(a, first: true, last: false)",
                                           "SystemNoticeEntry(device_added, \"Neues Gerät hinzugefügt\")",
                                           "MessageEntry(b, first: true, last: true)"}));
    const auto& n = static_cast<const SystemNoticeEntry&>(*rows[2]);
    EXPECT_EQ(n.time(), t.addSecs(10));
    // QDateTime equality compares instants and would accept local time as well, so the time
    // specification needs its own check.
    EXPECT_EQ(n.time().timeSpec(), Qt::UTC);  // as stored, not local
}

TEST_F(MessageGroupTest, OnlyANonEmptySystemTextMakesANotice) {
    const QDateTime t = localAt(2025, 3, 1, 12);
    // In each of these cases the metadata has no usable text under system: it is absent, empty or
    // of another JSON type. The item must then stay an ordinary message and not vanish or become
    // an empty notice.
    const std::vector<std::pair<const char*, std::optional<Json>>> cases = {
        {"no metadata", std::nullopt},
        {"other keys", Json{{"reactions", Json::object()}}},
        {"empty text", Json{{"system", ""}}},
        {"number", Json{{"system", 5}}},
        {"bool", Json{{"system", true}}},
        {"null", Json{{"system", nullptr}}},
        {"object", Json{{"system", Json{{"kind", "knock"}}}}},
    };
    for (const auto& [name, meta] : cases) {
        const ChatEntryList rows = buildChatEntries({textMessage("a", X, t, meta)}, std::nullopt);
        ASSERT_EQ(rows.size(), 2) << name;
        EXPECT_EQ(rows[1]->kind(), ChatEntry::Kind::message) << name;
    }
    // The counterpart to the loop: with a text under system, the row at the same place is a
    // notice.
    EXPECT_EQ(buildChatEntries({notice("a", X, t, "knock")}, std::nullopt)[1]->kind(), ChatEntry::Kind::systemNotice);
}

TEST_F(MessageGroupTest, UnreadDividerPosition) {
    // Ten messages of one sender a minute apart; message 3 opens a new day when `newDayAt3`.
    const auto ten = [&](bool newDayAt3) {
        QList<Message> list;
        for (int i = 0; i < 10; ++i) {
            const QDateTime at = newDayAt3 && i >= 3 ? localAt(2025, 3, 2, 9, i) : localAt(2025, 3, 1, 12, i);
            list << textMessage(QStringLiteral("m%1").arg(i), X, at);
        }
        return list;
    };
    struct Case {
        const char* name;
        std::optional<QString> firstUnread;
        bool newDayAt3;
        int dividerRow;  // -1: no divider
        QString before;  // text of the row before the divider
        int count;
    };
    // Rows are counted with the date row as 0. For m3 on a single day, m0 to m2 take rows 1 to 3,
    // so the divider is row 4 and counts 10 - 3 = 7 messages. If m3 opens a day, that day's
    // separator takes row 4 and the divider moves to 5. If the first message is already unread,
    // there is nothing read above it and no divider appears. The rows before the divider keep
    // last: false, so it does not break a group.
    const std::vector<Case> cases = {
        {"none", std::nullopt, false, -1, {}, 0},
        {"unknown id", QStringLiteral("zz"), false, -1, {}, 0},
        {"first message", QStringLiteral("m0"), false, -1, {}, 0},
        {"index 3 of 10", QStringLiteral("m3"), false, 4, QStringLiteral("MessageEntry(m2, first: false, last: false)"), 7},
        {"index 3 opening a day: after its date row", QStringLiteral("m3"), true, 5,
         QStringLiteral("DateSeparatorEntry(2025-03-02 00:00:00.000)"), 7},
        {"last message", QStringLiteral("m9"), false, 10, QStringLiteral("MessageEntry(m8, first: false, last: false)"), 1},
    };
    for (const auto& c : cases) {
        const ChatEntryList rows = buildChatEntries(ten(c.newDayAt3), c.firstUnread);
        int found = -1;
        // All rows are searched, not just the expected one, so that a second divider or one where
        // none belongs is noticed.
        for (int r = 0; r < rows.size(); ++r) {
            if (rows[r]->kind() == ChatEntry::Kind::unreadDivider) {
                EXPECT_EQ(found, -1) << c.name << ": two dividers";
                found = r;
            }
        }
        EXPECT_EQ(found, c.dividerRow) << c.name;
        // Without a divider there are no neighbours to look at; a mismatch has already been
        // reported above.
        if (found < 0 || c.dividerRow < 0) {
            continue;
        }
        EXPECT_EQ(static_cast<const UnreadDividerEntry&>(*rows[found]).count(), c.count) << c.name;
        EXPECT_EQ(rows[found - 1]->toString(), c.before) << c.name;
        EXPECT_EQ(rows[found + 1]->kind(), ChatEntry::Kind::message) << c.name;
        EXPECT_EQ(static_cast<const MessageEntry&>(*rows[found + 1]).message().id(), *c.firstUnread) << c.name;
    }
}

TEST_F(MessageGroupTest, DividerCountsOwnMessagesAndNoticesToo) {
    const QDateTime t = localAt(2025, 3, 1, 12);
    // Without a read test the count goes by position alone: four items, the first unread one at
    // index 1, so 4 - 1 = 3. The notice and the message from the other sender are both included.
    const ChatEntryList rows = buildChatEntries({textMessage("a", X, t), textMessage("b", Y, t.addSecs(1)),
                                                 notice("n", Y, t.addSecs(2), "knock"), textMessage("c", X, t.addSecs(3))},
                                                QStringLiteral("b"));
    EXPECT_EQ(joined(texts(rows)), joined({"DateSeparatorEntry(2025-03-01 00:00:00.000)",
                                           "MessageEntry(a, first: true, last: true)", "UnreadDividerEntry(3)",
                                           // A notice of the same sender does not close b's group.
                                           "MessageEntry(b, first: true, last: false)",
                                           "SystemNoticeEntry(knock, \"Neues Gerät hinzugefügt\")",
                                           "MessageEntry(c, first: true, last: true)"}));
}

// Given a read test, the divider counts only the messages from the first unread one that are not
// read by it; notices never count.
TEST_F(MessageGroupTest, DividerCountsOnlyWhatTheReadTestLeavesUnread) {
    const QDateTime t = localAt(2025, 3, 1, 12);
    const QList<Message> list{textMessage("a", X, t), textMessage("b", Y, t.addSecs(1)),
                              notice("n", Y, t.addSecs(2), "knock"), textMessage("c", X, t.addSecs(3)),
                              textMessage("d", Y, t.addSecs(4))};
    struct Case {
        const char* name;
        // The type is called IsOwnMessage, but here a true result means that the message counts as
        // read and is left out of the number.
        IsOwnMessage isRead;
        int count;
    };
    // From b onwards the list holds b, the notice n, c and d. The notice is left out, so at most 3
    // remain; treating X as read removes c and gives 2, and removing d as well leaves only b.
    const std::vector<Case> cases{
        {"nothing read", [](const Message&) { return false; }, 3},
        {"own (x) read", [](const Message& m) { return m.fromJid() == X; }, 2},
        {"d arrived later", [](const Message& m) { return m.fromJid() == X || m.id() == QLatin1String("d"); }, 1},
        {"everything read", [](const Message&) { return true; }, 0},
    };
    for (const Case& c : cases) {
        const ChatEntryList rows = buildChatEntries(list, QStringLiteral("b"), c.isRead);
        // Rows 0 and 1 are the date and message a. The divider's place follows from the id alone,
        // so it stays at row 2 even when everything is read and its count is 0.
        ASSERT_EQ(rows[2]->kind(), ChatEntry::Kind::unreadDivider) << c.name;
        EXPECT_EQ(static_cast<const UnreadDividerEntry&>(*rows[2]).count(), c.count) << c.name;
    }
}

TEST(ChatEntryValues, EqualityHashAndTextForms) {
    const QDateTime t(QDate(2025, 3, 1), QTime(11, 0), QTimeZone::utc());
    const SystemNoticeEntry n1("body", "knock", t);
    // The same instant written with an offset of 3600 s, one hour, reads 12:00 instead of 11:00.
    // Equality and hash must both ignore that difference, since equal values with different hashes
    // would break a hash lookup.
    const SystemNoticeEntry n2("body", "knock", t.toTimeZone(QTimeZone(3600)));  // same instant
    EXPECT_TRUE(n1 == n2);
    EXPECT_EQ(qHash(n1), qHash(n2));
    EXPECT_FALSE(n1 == SystemNoticeEntry("body", "device_added", t));
    EXPECT_FALSE(n1 == SystemNoticeEntry("other", "knock", t));
    EXPECT_FALSE(n1 == SystemNoticeEntry("body", "knock", t.addMSecs(1)));

    const DateSeparatorEntry d1(t);
    const DateSeparatorEntry d2(t.toTimeZone(QTimeZone("Europe/Berlin")));
    EXPECT_TRUE(d1 == d2);
    EXPECT_EQ(qHash(d1), qHash(d2));
    EXPECT_FALSE(d1 == DateSeparatorEntry(t.addDays(1)));
    // The entry keeps the time it is given and does not move it to midnight; finding the start of
    // the day is left to the code that builds the rows. The expected 12:00 is 11:00 UTC in Berlin
    // winter time.
    EXPECT_EQ(d2.toString().toStdString(), "DateSeparatorEntry(2025-03-01 12:00:00.000)");

    const UnreadDividerEntry u1(3);
    EXPECT_TRUE(u1 == UnreadDividerEntry(3));
    EXPECT_EQ(qHash(u1), qHash(UnreadDividerEntry(3)));
    EXPECT_FALSE(u1 == UnreadDividerEntry(4));
    EXPECT_EQ(u1.toString().toStdString(), "UnreadDividerEntry(3)");

    // Equality needs the same class, whatever the fields.
    const ChatEntry* all[] = {&n1, &d1, &u1};
    for (const ChatEntry* a : all) {
        for (const ChatEntry* b : all) {
            // The left side compares values, the right side addresses. Each of the nine pairs is
            // therefore equal only when both are the same object, and each mixed pair is tried in
            // both orders.
            EXPECT_EQ(*a == *b, a == b);
        }
    }
    const Message m = textMessage("m1", X, t);
    const MessageEntry e1(m, true, false);
    // Message and flags match those of e1, so only a comparison by identity can tell the two
    // apart. Code that compares message rows must not expect separately built ones to be equal.
    const MessageEntry e2(m, true, false);
    EXPECT_TRUE(e1 == e1);
    EXPECT_FALSE(e1 == e2);  // identity only
    EXPECT_FALSE(e1 == d1);
    EXPECT_EQ(e1.toString().toStdString(), "MessageEntry(m1, first: true, last: false)");
    EXPECT_EQ(n1.toString().toStdString(), "SystemNoticeEntry(knock, \"body\")");
}

}  // namespace
}  // namespace brenvoly
