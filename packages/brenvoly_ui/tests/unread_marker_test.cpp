#include "brenvoly_ui/chat/unread_marker.h"
#include "timeline_fixtures.h"

#include <gtest/gtest.h>
#include <vector>

namespace brenvoly {
namespace {

using testing::textMessage;

const QString Me = QStringLiteral("me@brenvoly.local");
const QString Peer = QStringLiteral("peer@brenvoly.local");

// One message per letter: upper case from the user, lower case from the peer; ids are the
// letters themselves.
QList<Message> chat(const QString& letters) {
    QList<Message> list;
    const QDateTime t(QDate(2025, 3, 1), QTime(12, 0), QTimeZone::utc());
    for (int i = 0; i < letters.size(); ++i) {
        const QChar c = letters[i];
        list << textMessage(QString(c), c.isUpper() ? Me : Peer, t.addSecs(i));
    }
    return list;
}

const IsOwnMessage isOwn = [](const Message& m) { return m.fromJid() == Me; };

TEST(FirstUnreadMessageId, Table) {
    struct Case {
        QString letters;
        int unread;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"", 1, std::nullopt},
        {"", 0, std::nullopt},
        {"aBc", 2, QStringLiteral("a")},
        {"aBc", 3, std::nullopt},
        {"aBc", 1, QStringLiteral("c")},
        {"aBc", 0, std::nullopt},
        {"aBc", -2, std::nullopt},
        {"abCD", 1, QStringLiteral("b")},  // own messages at the end are skipped
        {"ABC", 1, std::nullopt},
        {"abcde", 5, QStringLiteral("a")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstUnreadMessageId(chat(c.letters), isOwn, c.unread), c.expected)
            << c.letters.toStdString() << " / " << c.unread;
    }
}

TEST(CountMessagesSince, Table) {
    struct Case {
        QList<Message> messages;
        std::optional<QString> lastSeen;
        int expected;
    };
    // Two messages with one id: counting starts after the later one.
    QList<Message> twice = chat("abcd");
    twice << textMessage("b", Peer, QDateTime(QDate(2025, 3, 1), QTime(13, 0), QTimeZone::utc()));
    twice << chat("e");
    const std::vector<Case> cases = {
        {{}, QStringLiteral("a"), 0},
        {chat("abc"), std::nullopt, 0},
        {chat("abc"), QStringLiteral("zz"), 0},
        {chat("abc"), QStringLiteral("c"), 0},
        {chat("abc"), QStringLiteral("a"), 2},
        {chat("aBcDe"), QStringLiteral("a"), 2},  // own messages not counted
        {chat("AbC"), QStringLiteral("A"), 1},
        {twice, QStringLiteral("b"), 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(countMessagesSince(cases[i].messages, isOwn, cases[i].lastSeen), cases[i].expected) << "case " << i;
    }
}

}  // namespace
}  // namespace brenvoly
