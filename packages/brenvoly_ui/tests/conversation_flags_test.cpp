/*
 * Pins down how conversation flags behave as values, as JSON text and as the rule that sorts a
 * list. The first tests take a single ConversationFlags through copying, mute checks and its JSON
 * form. The book tests then chain calls that each return a new book keyed by jid, and mostly
 * compare encoded text or whole books. The last test hands a book and a list of conversations to
 * buildConversationShelf and checks both shelves. Each "now" is passed in, so no result depends on
 * the clock.
 */
#include "brenvoly_ui/chat/conversation_flags.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace brenvoly {
namespace {

// Parts left out are zero, so utc(2026, 5, 1, 10) is exactly 10:00:00.000, which the boundary
// checks below rely on.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

TEST(ConversationFlags, DefaultsCopyWithAndMute) {
    const ConversationFlags none;
    EXPECT_TRUE(none.isDefault());
    EXPECT_FALSE(none.pinned());
    EXPECT_FALSE(none.archived());
    EXPECT_FALSE(none.mutedUntil().has_value());

    // 12:00 at an offset of 7200 seconds is 10:00 in UTC, hence the hour 10 in the expected
    // values.
    const QDateTime plusTwo(QDate(2026, 5, 1), QTime(12, 0), QTimeZone(7200));
    const ConversationFlags muted = none.copyWith({.mutedUntil = plusTwo});
    ASSERT_TRUE(muted.mutedUntil().has_value());
    EXPECT_EQ(muted.mutedUntil()->timeSpec(), Qt::UTC);  // held in UTC
    EXPECT_EQ(*muted.mutedUntil(), utc(2026, 5, 1, 10));
    EXPECT_EQ(muted, ConversationFlags(false, utc(2026, 5, 1, 10)));  // same instant, equal records
    EXPECT_EQ(qHash(muted), qHash(ConversationFlags(false, plusTwo)));

    // clearMute wins over an end given in the same call. It has to be a flag of its own because
    // leaving mutedUntil out means "keep the current end", as the pinned copy below shows.
    EXPECT_FALSE(muted.copyWith({.mutedUntil = utc(2030, 1, 1), .clearMute = true}).mutedUntil().has_value());
    EXPECT_TRUE(muted.copyWith({.pinned = true}).pinned());
    EXPECT_EQ(muted.copyWith({.pinned = true}).mutedUntil(), muted.mutedUntil());

    // The end is exclusive: one millisecond before 10:00 still counts as muted, 10:00 itself does
    // not.
    struct Case {
        QDateTime now;
        bool muted;
    } cases[] = {{utc(2026, 5, 1, 9, 59, 59, 999), true}, {utc(2026, 5, 1, 10), false}, {utc(2026, 5, 2), false}};
    for (const auto& c : cases) {
        EXPECT_EQ(muted.isMuted(c.now), c.muted) << c.now.toString(Qt::ISODateWithMs).toStdString();
    }
    EXPECT_FALSE(none.isMuted(utc(2000, 1, 1)));
    EXPECT_TRUE(ConversationFlags(false, ConversationFlags::forever()).isMuted(utc(2999, 12, 31)));
}

TEST(ConversationFlags, JsonForm) {
    // Fields at their default are left out. The text is compared exactly, so the key order and the
    // three millisecond digits matter too: 89 ms must come out as ".089".
    struct Case {
        ConversationFlags flags;
        const char* json;
    } cases[] = {
        {ConversationFlags(), "{}"},
        {ConversationFlags(true), R"({"pinned":true})"},
        {ConversationFlags(false, std::nullopt, true), R"({"archived":true})"},
        {ConversationFlags(true, utc(2026, 3, 4, 5, 6, 7, 89), true),
         R"({"pinned":true,"archived":true,"mutedUntil":"2026-03-04T05:06:07.089Z"})"},
        {ConversationFlags(false, ConversationFlags::forever()), R"({"mutedUntil":"9999-01-01T00:00:00.000Z"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::dump(c.flags.toJson()), c.json);
        EXPECT_EQ(ConversationFlags::fromJson(*json::parse(c.json)), c.flags) << c.json;
    }
}

TEST(ConversationFlags, ReadingIsStrictAboutTypes) {
    struct Case {
        const char* json;
        ConversationFlags flags;
    } cases[] = {
        {R"({"pinned":"true","archived":1})", ConversationFlags()},
        {R"({"pinned":false,"archived":true,"other":5})", ConversationFlags(false, std::nullopt, true)},
        {R"({"mutedUntil":12345})", ConversationFlags()},
        {R"({"mutedUntil":"tomorrow"})", ConversationFlags()},
        {R"({"mutedUntil":"2026-01-02T03:04:05+02:00"})", ConversationFlags(false, utc(2026, 1, 2, 1, 4, 5))},
        {R"({"mutedUntil":"2026-01-02T03:04:05.123456Z"})", ConversationFlags(false, utc(2026, 1, 2, 3, 4, 5, 123))},
        {R"({"mutedUntil":"2026-01-02T03:04:05Z"})", ConversationFlags(false, utc(2026, 1, 2, 3, 4, 5))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConversationFlags::fromJson(*json::parse(c.json)), c.flags) << c.json;
    }
    // No zone designator: local time.
    const QDateTime local(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    // The expected value is built in the machine's own zone and then converted, so the check holds
    // wherever the test runs.
    EXPECT_EQ(ConversationFlags::fromJson(*json::parse(R"({"mutedUntil":"2026-01-02T03:04:05"})")).mutedUntil(),
              local.toUTC());
}

TEST(ConversationFlagsBook, TogglesKeepOnlyNonDefaultEntries) {
    const auto& empty = ConversationFlagsBook::empty();
    const QString a = "anna@brenvoly.de";
    const QString b = "bernd@brenvoly.de";

    // The result must be taken from the return value; the shared empty book stays usable as the
    // starting point for the later cases.
    const auto pinned = empty.togglePin(a);
    EXPECT_TRUE(pinned.of(a).pinned());
    EXPECT_EQ(pinned.size(), 1);
    EXPECT_TRUE(pinned.togglePin(a).isEmpty());  // the entry disappears rather than staying all-false
    EXPECT_TRUE(empty.isEmpty());                // books never change

    // Archiving unpins; un-archiving does not pin again.
    const auto archived = pinned.toggleArchive(a);
    EXPECT_EQ(archived.of(a), ConversationFlags(false, std::nullopt, true));
    EXPECT_TRUE(archived.toggleArchive(a).isEmpty());
    // Pinning an archived one gives both.
    EXPECT_EQ(archived.togglePin(a).of(a), ConversationFlags(true, std::nullopt, true));
    // Mute ends survive archiving.
    const auto muted = empty.muteUntil(a, utc(2026, 1, 1));
    EXPECT_EQ(muted.toggleArchive(a).of(a), ConversationFlags(false, utc(2026, 1, 1), true));
    EXPECT_TRUE(muted.muteUntil(a, std::nullopt).isEmpty());

    // Order: existing entries keep their place, new ones go last.
    const auto two = empty.togglePin(a).togglePin(b).muteUntil(a, utc(2026, 1, 1));
    // a was touched last, by muteUntil, yet stays first because its entry was updated in place.
    EXPECT_EQ(two.entries()[0].first, a);
    EXPECT_EQ(two.entries()[1].first, b);
    EXPECT_EQ(two.encode(), R"({"anna@brenvoly.de":{"pinned":true,"mutedUntil":"2026-01-01T00:00:00.000Z"},)"
                            R"("bernd@brenvoly.de":{"pinned":true}})");
    EXPECT_EQ(empty.encode(), "{}");
    EXPECT_EQ(empty.of("x"), ConversationFlags());
    // Keys are verbatim.
    EXPECT_TRUE(two.of("Anna@brenvoly.de").isDefault());
}

// Both books hold the same entries, inserted in opposite order. Encoding follows insertion order,
// so the texts differ, but equality and qHash must not depend on it. The unequal books cover a
// missing entry and the same keys with different flags.
TEST(ConversationFlagsBook, EqualityIgnoresOrder) {
    const auto ab = ConversationFlagsBook().togglePin("a").toggleArchive("b");
    const auto ba = ConversationFlagsBook().toggleArchive("b").togglePin("a");
    EXPECT_NE(ab.encode(), ba.encode());
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(qHash(ab), qHash(ba));
    EXPECT_NE(ab, ConversationFlagsBook().togglePin("a"));
    EXPECT_NE(ab, ConversationFlagsBook().togglePin("a").togglePin("b"));
    EXPECT_EQ(ConversationFlagsBook::decode(ab.encode()), ab);
}

// Text that is absent or does not parse to an object gives an empty book. Inside an object the
// damage stays local: "five" is dropped while its neighbour survives, and Z@Y keeps its archived
// flag although its mute end is unreadable.
TEST(ConversationFlagsBook, DecodeNeverFails) {
    struct Case {
        std::optional<QString> text;
        QString encoded;
    } cases[] = {
        {std::nullopt, "{}"},
        {"", "{}"},
        {"[]", "{}"},
        {"null", "{}"},
        {"{\"a\":{\"pinned\":true}", "{}"},  // truncated
        {"not json", "{}"},
        {R"({"five":5,"x@y":{"pinned":true}})", R"({"x@y":{"pinned":true}})"},
        {R"({"x@y":{"pinned":"true"}})", "{}"},  // a text is no literal true: default, dropped
        {R"({"x@y":{},"Z@Y":{"archived":true,"mutedUntil":"nope"}})", R"({"Z@Y":{"archived":true}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConversationFlagsBook::decode(c.text).encode(), c.encoded) << c.text.value_or("<none>").toStdString();
    }
}

// Pruning drops entries whose jid is not listed and clears mutes that end at or before now. An
// entry left at default by that goes as well, so b vanishes while d stays for its pin.
TEST(ConversationFlagsBook, PruneKeepsGivenJidsAndDropsPassedMutes) {
    const QDateTime now = utc(2026, 6, 1, 12);
    const auto book = ConversationFlagsBook()
                          .togglePin("a")
                          .muteUntil("b", now)                 // ends now: passed
                          .muteUntil("c", now.addSecs(60))     // still running
                          .togglePin("d")
                          .muteUntil("d", now.addSecs(-60));   // passed, pin stays
    const auto pruned = book.prune({"a", "b", "c", "d"}, now);
    EXPECT_EQ(pruned.encode(), R"({"a":{"pinned":true},"c":{"mutedUntil":"2026-06-01T12:01:00.000Z"},"d":{"pinned":true}})");
    EXPECT_TRUE(book.prune({}, now).isEmpty());
    // A listed jid without an entry, here "zzz", does not create one.
    EXPECT_EQ(book.prune({"c", "zzz"}, now).size(), 1);
    // Pruning again at the same instant changes nothing, since c's mute still has 60 seconds to
    // run.
    EXPECT_EQ(pruned.prune({"a", "c", "d"}, now), pruned);
}

// The minute falls within one fixed hour, so it must stay below 60, and a larger one means a later
// conversation.
Conversation conv(const QString& jid, int minute, int unread = 0) {
    return Conversation(jid, jid, {}, utc(2026, 1, 1, 10, minute), unread);
}

QStringList jids(const QList<Conversation>& list) {
    QStringList out;
    for (const auto& c : list) {
        out << c.jid();
    }
    return out;
}

TEST(ConversationShelf, SplitsPinnedNormalAndArchived) {
    // For pa@x the order of calls matters: archiving removes a pin, so the pin has to be set
    // afterwards to have both flags.
    const auto book = ConversationFlagsBook()
                          .togglePin("p1@x")
                          .togglePin("p2@x")
                          .toggleArchive("a1@x")
                          .toggleArchive("pa@x")
                          .togglePin("pa@x")  // pinned and archived: archive shelf
                          .muteUntil("n2@x", ConversationFlags::forever());
    const QList<Conversation> all{conv("n1@x", 1), conv("p1@x", 2), conv("a1@x", 3, 4), conv("n2@x", 9),
                                  conv("p2@x", 5), conv("pa@x", 6, 2), conv("N3@x", 7, 9)};
    const auto shelf = buildConversationShelf(all, book);
    // Pinned ones lead, each group running from latest to earliest: p2 (minute 5) and p1 (2), then
    // n2 (9), N3 (7) and n1 (1). So p1 stands before the later n2, and the mute on n2 does not
    // move it.
    EXPECT_EQ(jids(shelf.active), (QStringList{"p2@x", "p1@x", "n2@x", "N3@x", "n1@x"}));
    EXPECT_EQ(jids(shelf.archived), (QStringList{"pa@x", "a1@x"}));
    // Only archived conversations count: 4 from a1@x plus 2 from pa@x. The 9 unread in N3@x stay
    // out.
    EXPECT_EQ(shelf.archivedUnread, 6);

    // Flags alone put nothing on a shelf; a jid in the book appears only if its conversation is in
    // the list.
    const auto none = buildConversationShelf({}, book);
    EXPECT_TRUE(none.active.isEmpty());
    EXPECT_TRUE(none.archived.isEmpty());
    EXPECT_EQ(none.archivedUnread, 0);
}

}  // namespace
}  // namespace brenvoly
