/*
 * Checks a cache of built chat rows: it has to hand back the same row list as long as the records
 * and the first unread id are unchanged, and build anew otherwise. The tests pass a list, an
 * optional unread id and a filter to entriesFor and judge the outcome by two signs. A counter
 * inside the filter tells whether filtering ran, and isSharedWith tells whether the returned rows
 * are the list built earlier. Telling these signs apart matters because a changed unread id
 * rebuilds the rows while the filtered messages are kept.
 */
#include "brenvoly_ui/chat/chat_entry_cache.h"
#include "timeline_fixtures.h"

#include <gtest/gtest.h>
#include <vector>

namespace brenvoly {
namespace {

using testing::localAt;
using testing::ScopedTimeZone;
using testing::textMessage;

const QString X = QStringLiteral("x@brenvoly.local");

class ChatEntryCacheTest : public ::testing::Test {
protected:
    // Set for the fixture's lifetime, so it is in place before SetUp turns local clock times into
    // message times. The grouping into days then does not depend on the machine.
    ScopedTimeZone zone{"Europe/Berlin"};
    QList<Message> live;
    int filterRuns = 0;
    // Captures the fixture, so each run is counted in filterRuns wherever the cache calls it from.
    ChatEntryCache::Filter dropReactions = [this](const QList<Message>& list) {
        ++filterRuns;
        QList<Message> out;
        for (const auto& m : list) {
            if (!m.isReaction()) {
                out << m;
            }
        }
        return out;
    };

    void SetUp() override {
        for (int i = 0; i < 5; ++i) {
            live << textMessage(QStringLiteral("m%1").arg(i), X, localAt(2025, 3, 1, 12, i));
        }
    }
};

TEST_F(ChatEntryCacheTest, SameListAndIdReturnTheStoredRowsWithoutFiltering) {
    ChatEntryCache cache;
    EXPECT_FALSE(cache.isFilled());
    const ChatEntryList first = cache.entriesFor(live, std::nullopt, dropReactions);
    EXPECT_EQ(filterRuns, 1);
    EXPECT_TRUE(cache.isFilled());
    // The messages run from 12:00 to 12:04 on one day: one date row plus five message rows.
    ASSERT_EQ(first.size(), 6);

    const ChatEntryList again = cache.entriesFor(live, std::nullopt, dropReactions);
    EXPECT_EQ(filterRuns, 1);
    EXPECT_TRUE(again.isSharedWith(first));  // the very list built before

    // Another list object holding the same records also hits.
    QList<Message> copy;
    // Appending one by one gives the copy storage of its own. A plain assignment would share its
    // data with the original, and a comparison of list pointers would be enough to pass.
    for (const auto& m : live) {
        copy << m;
    }
    EXPECT_TRUE(cache.entriesFor(copy, std::nullopt, dropReactions).isSharedWith(first));
    EXPECT_EQ(filterRuns, 1);
}

// Hits and misses by the identity of the records, never by their contents.
TEST_F(ChatEntryCacheTest, MissesWhenTheListChangesByIdentityLengthOrOrder) {
    struct Case {
        const char* name;
        std::function<QList<Message>(const QList<Message>&)> change;
    };
    const std::vector<Case> cases = {
        {"one message replaced by a changed copy",
         [](QList<Message> l) {
             // The list arrives by value, so this write detaches it and leaves the fixture's list
             // intact for the next case.
             l[2] = l[2].copyWith({.status = MessageStatus::read});
             return l;
         }},
        {"one message rebuilt with equal fields",
         [](QList<Message> l) {
             const Message& m = l[4];
             // The new message takes its values from the one it replaces and is complete before
             // the assignment. A cache comparing these fields would hit here; the case demands a
             // miss.
             l[4] = Message(m.id(), m.fromJid(), m.toJid(), m.body(), m.type(), m.timestamp(), m.status());
             return l;
         }},
        {"a message appended",
         [](QList<Message> l) {
             l << textMessage("m9", X, localAt(2025, 3, 1, 13));
             return l;
         }},
        {"the last message removed",
         [](QList<Message> l) {
             l.removeLast();
             return l;
         }},
        {"two messages swapped",
         [](QList<Message> l) {
             l.swapItemsAt(0, 1);
             return l;
         }},
        {"emptied", [](const QList<Message>&) { return QList<Message>{}; }},
    };
    for (const auto& c : cases) {
        ChatEntryCache cache;
        // The counter belongs to the fixture and would carry over between cases. From 0, a count
        // of 2 means one run for the first list and one for the changed list.
        filterRuns = 0;
        const ChatEntryList before = cache.entriesFor(live, std::nullopt, dropReactions);
        const QList<Message> changed = c.change(live);
        const ChatEntryList after = cache.entriesFor(changed, std::nullopt, dropReactions);
        EXPECT_EQ(filterRuns, 2) << c.name;
        EXPECT_FALSE(after.isSharedWith(before)) << c.name;
        // The sizes agree because no case adds a reaction, so the filter drops nothing, down to 0
        // for the emptied list.
        EXPECT_EQ(cache.messages().size(), changed.size()) << c.name;
        // And the new list is then the one that hits.
        EXPECT_TRUE(cache.entriesFor(changed, std::nullopt, dropReactions).isSharedWith(after)) << c.name;
        EXPECT_EQ(filterRuns, 2) << c.name;
    }
}

TEST_F(ChatEntryCacheTest, ChangedFirstUnreadIdRebuildsFromTheFilteredListWithoutFiltering) {
    ChatEntryCache cache;
    const ChatEntryList plain = cache.entriesFor(live, std::nullopt, dropReactions);
    const ChatEntryList withDivider = cache.entriesFor(live, QStringLiteral("m3"), dropReactions);
    EXPECT_EQ(filterRuns, 1);
    EXPECT_FALSE(withDivider.isSharedWith(plain));
    EXPECT_EQ(withDivider.size(), plain.size() + 1);
    // Index 0 is the date row and 1 to 3 are m0 to m2, so the divider stands at 4, right before
    // m3. Its 2 matches the messages from there on, m3 and m4.
    EXPECT_EQ(withDivider[4]->toString().toStdString(), "UnreadDividerEntry(2)");
    EXPECT_EQ(cache.firstUnreadId(), QStringLiteral("m3"));
    EXPECT_TRUE(cache.entriesFor(live, QStringLiteral("m3"), dropReactions).isSharedWith(withDivider));
}

TEST_F(ChatEntryCacheTest, FilterDecidesWhichMessagesBecomeRows) {
    live << Message("r1", X, "me@brenvoly.local", Message::encodeReactionBody(QStringLiteral("🔥"), "m1"),
                    MessageType::text, localAt(2025, 3, 1, 12, 6), MessageStatus::delivered);
    ChatEntryCache cache;
    const ChatEntryList rows = cache.entriesFor(live, std::nullopt, dropReactions);
    EXPECT_EQ(cache.messages().size(), 5);
    EXPECT_EQ(rows.size(), 6);  // date row and five messages, no reaction row
    for (const auto& row : rows) {
        EXPECT_FALSE(row->toString().contains(QStringLiteral("r1")));
    }
}

TEST_F(ChatEntryCacheTest, ClearForgetsEverythingSoTheNextCallBuildsAgain) {
    ChatEntryCache cache;
    const ChatEntryList first = cache.entriesFor(live, QStringLiteral("m2"), dropReactions);
    cache.clear();
    EXPECT_FALSE(cache.isFilled());
    EXPECT_FALSE(cache.firstUnreadId().has_value());
    EXPECT_TRUE(cache.messages().isEmpty());
    EXPECT_TRUE(cache.entries().isEmpty());
    // List and id are those of the first call, so without the clearing this would be a hit and the
    // count would stay at 1.
    const ChatEntryList second = cache.entriesFor(live, QStringLiteral("m2"), dropReactions);
    EXPECT_EQ(filterRuns, 2);
    EXPECT_FALSE(second.isSharedWith(first));

    // An empty chat after a switch is built, not mistaken for the empty cache.
    ChatEntryCache fresh;
    // An empty list without an unread id looks just like the contents of an unused cache. The
    // filter still has to run, so being filled cannot be derived from the contents.
    fresh.entriesFor({}, std::nullopt, dropReactions);
    EXPECT_EQ(filterRuns, 3);
    EXPECT_TRUE(fresh.isFilled());
}

}  // namespace
}  // namespace brenvoly
