// Tables over the pure rules of the chat components: selection, media collection, mute presets,
// reaction summary, reply preview cuts, swipe thresholds, bubble content.
#include "brenvoly_ui/chat/bubble_content.h"
#include "brenvoly_ui/chat/conversation_flags.h"
#include "brenvoly_ui/chat/conversation_media.h"
#include "brenvoly_ui/chat/message_selection.h"
#include "brenvoly_ui/chat/mute_duration.h"
#include "brenvoly_ui/chat/reaction_summary.h"
#include "brenvoly_ui/chat/reply_preview_text.h"
#include "brenvoly_ui/chat/swipe_to_reply.h"
#include "chat_test_messages.h"
#include "shared/models/jid.h"
#include "shared/util/local_time.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "support/wait_until.h"

namespace brenvoly {
namespace {

using namespace testmsg;

// Ids and times rise with the index. The callers use 30 and 31 messages to stand on both sides of
// a limit.
QList<Message> numbered(int count, const QString& from = me) {
    QList<Message> list;
    for (int i = 0; i < count; ++i) {
        list.append(text(QStringLiteral("m%1").arg(i), QStringLiteral("Text %1").arg(i), at(9, 0, i), from));
    }
    return list;
}

// ---- MessageSelection -------------------------------------------------------------------------

TEST(MessageSelection, ToggleContainsLengthAndEquality) {
    const MessageSelection& none = MessageSelection::empty();
    EXPECT_FALSE(none.isActive());
    EXPECT_EQ(none.length(), 0);
    // A default-built selection is the shared empty one itself, not merely equal to it.
    EXPECT_TRUE(MessageSelection().isSameObject(none));

    const MessageSelection one = none.toggle("a");
    EXPECT_TRUE(one.isActive());
    EXPECT_EQ(one.length(), 1);
    EXPECT_TRUE(one.contains("a"));
    EXPECT_FALSE(none.contains("a"));  // the original never changes
    EXPECT_EQ(one.toggle("a"), none);   // toggling twice gives the selection before

    // Equality ignores the order in which ids were added. The hashes have to agree as well, or
    // equal selections would count as different keys in a QHash or QSet.
    const MessageSelection ab = none.toggle("a").toggle("b");
    const MessageSelection ba = none.toggle("b").toggle("a");
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(qHash(ab), qHash(ba));
    EXPECT_EQ(ab.ids(), (QStringList{"a", "b"}));  // insertion order kept
    EXPECT_NE(ab, one);
    EXPECT_NE(ab, none.toggle("a").toggle("c"));
    // The text form gives the number of ids, not the ids.
    EXPECT_EQ(none.toggle("a").toggle("b").toggle("c").toString(), "MessageSelection(3)");
}

TEST(MessageSelection, ResolveAndRetainExisting) {
    const QList<Message> list{text("a", "A"), text("b", "B"), text("c", "C")};
    // Selected in the order b, a, x, against the order of the list and with an id the list lacks,
    // so the checks can tell whose order a result follows.
    const MessageSelection ba = MessageSelection::empty().toggle("b").toggle("a").toggle("x");
    QStringList resolved;
    for (const Message& m : ba.resolve(list)) {
        resolved << m.id();
    }
    EXPECT_EQ(resolved, (QStringList{"a", "b"}));  // the list's order; unknown id skipped

    const MessageSelection ab = MessageSelection::empty().toggle("a").toggle("b");
    // Identity lets a caller see that nothing was dropped without comparing ids.
    EXPECT_TRUE(ab.retainExisting(list).isSameObject(ab));  // nothing dropped: the very object
    const MessageSelection fewer = ab.retainExisting({list[1], list[2]});
    EXPECT_FALSE(fewer.isSameObject(ab));
    EXPECT_EQ(fewer.length(), 1);
    EXPECT_TRUE(fewer.contains("b"));
    const MessageSelection gone = ab.retainExisting({list[2]});
    EXPECT_FALSE(gone.isActive());
    EXPECT_EQ(gone, MessageSelection::empty());
    // The id x is dropped, and b stays before a. Unlike resolve, which follows the list, this
    // keeps the order of selection.
    EXPECT_EQ(ba.retainExisting(list).ids(), (QStringList{"b", "a"}));  // survivors keep their order
}

TEST(SelectionCapabilities, Table) {
    auto own = [](const Message& m) { return m.isOutgoing(me); };
    struct Case {
        const char* name;
        QList<Message> messages;
        // The rows show what clears each flag: the first a message by someone else, the second a
        // 31st message, the third a selection in which no message has text beyond blanks. An empty
        // selection clears all three.
        SelectionCapabilities expected;
    } cases[] = {
        {"empty", {}, {false, false, false}},
        {"30 own", numbered(30), {true, true, true}},
        {"31 own", numbered(31), {true, false, true}},
        {"own and peer", {text("a", "x", at(9, 0), me), text("b", "y", at(9, 1), peer)}, {false, true, true}},
        {"only blanks", {text("a", "   \n ", at(9, 0), me)}, {true, true, false}},
        {"image copies its label", {media("i", "image", {{"fileUrl", "/u/p.png"}}, at(9, 0), me)}, {true, true, true}},
        {"one blank one text", {text("a", "  ", at(9, 0), me), text("b", "ok", at(9, 1), me)}, {true, true, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SelectionCapabilities::of(c.messages, own), c.expected) << c.name;
    }
    EXPECT_EQ(SelectionCapabilities::none(), (SelectionCapabilities{false, false, false}));
}

TEST(SelectionCopyText, Table) {
    // Reduces the sender's address to its user part, which gives the anna and ben in the expected
    // lines.
    auto label = [](const Message& m) { return jidUserName(normalizeJid(m.fromJid())); };
    // Local times 09:05 and 14:30, whatever the zone of the machine.
    const QTimeZone zone = localtime::systemZone();
    // The clock times are set in the machine's zone and handed over as UTC, so the copied text has
    // to convert them back to show 09:05 and 14:30.
    const QDateTime nine(QDate(2026, 3, 14), QTime(9, 5), zone);
    const QDateTime half(QDate(2026, 3, 14), QTime(14, 30), zone);
    const Message a = text("1", "hallo", nine.toUTC(), me);
    const Message b = text("2", "ok", half.toUTC(), peer);
    // A joined emoji with a skin tone and a flag made of two code points would fall apart if text
    // were cut by units. The trailing space shows that lines are not trimmed either.
    const QString emoji = QStringLiteral("Grüße 👩🏽‍💻 und 🇩🇪 ");
    struct Case {
        const char* name;
        QList<Message> messages;
        // A single message is copied without time and name; from two on, each line carries both.
        // Lines follow the order given, even when the times run backwards.
        QString expected;
    } cases[] = {
        {"none", {}, ""},
        {"one: preview text alone, untrimmed", {text("x", "  hallo  ", nine.toUTC(), me)}, "  hallo  "},
        {"one image", {media("i", "image", {{"fileUrl", "/u/p.png"}})}, "📷 Foto"},
        {"two", {a, b}, "[09:05] anna: hallo\n[14:30] ben: ok"},
        {"given order", {b, a}, "[14:30] ben: ok\n[09:05] anna: hallo"},
        {"clusters stay whole", {text("e", emoji, nine.toUTC(), me), b}, "[09:05] anna: " + emoji + "\n[14:30] ben: ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selectionCopyText(c.messages, label), c.expected) << c.name;
    }
    // 30 messages: one line each, no break after the last.
    const QString thirty = selectionCopyText(numbered(30), label);
    // Breaks stand between the lines, so 30 messages have 29.
    EXPECT_EQ(thirty.count(QLatin1Char('\n')), 29);
    EXPECT_FALSE(thirty.endsWith(QLatin1Char('\n')));
}

// ---- collectConversationMedia ------------------------------------------------------------------

TEST(ConversationMedia, LinksTable) {
    // A link runs on until white space, a quotation mark or an angle bracket, so the full stop
    // after r=2 stays part of it. The scheme has to be http or https in lower case with something
    // after it.
    struct Case {
        QString text;
        QStringList links;
    } cases[] = {
        {"siehe https://a.de/x und https://b.de/s?q=1&r=2.", {"https://a.de/x", "https://b.de/s?q=1&r=2."}},
        {"\"http://q.de/a\" <https://r.de>x", {"http://q.de/a", "https://r.de"}},
        {"HTTPS://LAUT.de ftp://x.de mailto:a@b.de", {}},
        {"https://", {}},
        {"zwei: https://a.de\u00a0https://b.de", {"https://a.de", "https://b.de"}},  // no-break space ends a link
    };
    for (const auto& c : cases) {
        QStringList found;
        for (const auto& link : findLinks(c.text)) {
            found << link.url;
            // Start and length have to cut exactly the link out of the text, counted in the UTF-16
            // units that mid() uses.
            EXPECT_EQ(c.text.mid(link.start, link.length), link.url);
        }
        EXPECT_EQ(found, c.links) << c.text.toStdString();
    }
}

TEST(ConversationMedia, CollectsNewestFirstAndSkipsVaporAndReactions) {
    // The entries are deliberately out of time order: img1 is from 9:01, img2 from 9:03 and vid
    // from 9:02. The vapor message and the reaction are the newest, so they would lead the links
    // if they were not skipped.
    const QList<Message> messages{
        media("img1", "image", {{"fileUrl", "https://x.de/uploads/p.png"}}, at(9, 1)),
        media("img2", "image", {{"fileUrl", "/uploads/q.png"}, {"fileName", "Urlaub.png"}, {"fileSize", 2048.7}},
              at(9, 3)),
        media("vid", "video", {{"fileUrl", "/uploads/v.mp4"}}, at(9, 2)),
        media("voice", "audio", {{"fileUrl", "/uploads/v.wav"}, {"duration", 3}}, at(9, 4)),
        media("file", "file", {{"fileUrl", "doc?x=1"}, {"fileSize", "viel"}}, at(9, 0)),
        text("t1", "alt https://alt.de", at(8, 0)),
        reply("r1", "in der Antwort https://antwort.de", "t1", at(10, 0)),
        vapor("v1", "geheim https://vapor.de", 30, at(11, 0)),
        Message("rx", peer, me, Message::encodeReactionBody("🔥", "t1"), MessageType::text, at(12, 0),
                MessageStatus::delivered),
        text("t2", "nochmal https://alt.de", at(9, 30)),
        withMeta(text("odd", "x"), {{"fileUrl", 42}}),  // an address of the wrong kind counts as absent
    };
    const ConversationMedia result = collectConversationMedia(messages);
    auto ids = [](const QList<MediaItem>& items) {
        QStringList out;
        for (const auto& i : items) {
            out << i.message.id() + ":" + i.fileName;
        }
        return out;
    };
    // A given file name wins; otherwise the last part of the address serves, as v.mp4 does for
    // /uploads/v.mp4.
    EXPECT_EQ(ids(result.media), (QStringList{"img2:Urlaub.png", "vid:v.mp4", "img1:p.png"}));
    // Voice messages are listed with the files. The query stays in the name when the address has
    // one.
    EXPECT_EQ(ids(result.files), (QStringList{"voice:v.wav", "file:doc?x=1"}));
    // The same address in t1 and t2 gives two entries, since each belongs to its own message.
    EXPECT_EQ(ids(result.links), (QStringList{"r1:https://antwort.de", "t2:https://alt.de", "t1:https://alt.de"}));
    // 2048.7 is cut to whole bytes; rounding would give 2049.
    EXPECT_EQ(result.media[0].fileSize, std::optional<std::int64_t>(2048));
    EXPECT_FALSE(result.media[2].fileSize.has_value());
    EXPECT_FALSE(result.files[1].fileSize.has_value());  // "viel" is no size
    EXPECT_FALSE(result.links[0].fileSize.has_value());
    // A reply is stored packed together with its quote. The collected item carries the message
    // with the plain text instead.
    EXPECT_EQ(result.links[0].message.body(), "in der Antwort https://antwort.de");  // the unpacked reply

    const ConversationMedia none = collectConversationMedia({});
    EXPECT_TRUE(none.media.isEmpty() && none.files.isEmpty() && none.links.isEmpty());
}

TEST(ConversationMedia, GridColumns) {
    // The pairs fit width / 108 rounded down and held between 2 and 6: 323 gives 2, 324 gives 3,
    // and 1000 would give 9 but stays at 6.
    const std::pair<int, int> cases[] = {{0, 2}, {215, 2}, {216, 2}, {323, 2}, {324, 3}, {420, 3}, {647, 5},
                                         {648, 6}, {1000, 6}};
    for (auto [width, columns] : cases) {
        EXPECT_EQ(mediaGridColumns(width), columns) << width;
    }
}

// ---- MuteDuration ------------------------------------------------------------------------------

TEST(MuteDuration, PresetsAndEndTimes) {
    EXPECT_EQ(MuteDuration::values(), (QList<MuteDuration>{MuteDuration::achtStunden, MuteDuration::eineWoche,
                                                           MuteDuration::immer}));
    // 22:30 is still winter time, so it equals 21:30 UTC. Eight hours later is 05:30 UTC, which
    // local clocks show as 07:30 and not 06:30: the mute lasts eight real hours.
    const QDateTime local(QDate(2026, 3, 28), QTime(22, 30), QTimeZone("Europe/Berlin"));  // DST starts that night
    struct Case {
        MuteDuration value;
        const char* label;
        const char* text;
        QDateTime until;
    } cases[] = {
        {MuteDuration::achtStunden, "8 Stunden", "MuteDuration.achtStunden", local.toUTC().addSecs(28800)},
        {MuteDuration::eineWoche, "1 Woche", "MuteDuration.eineWoche", local.toUTC().addSecs(604800)},
        {MuteDuration::immer, "Immer", "MuteDuration.immer", ConversationFlags::forever()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.label(), c.label);
        EXPECT_EQ(c.value.toString(), c.text);
        const QDateTime until = c.value.until(local);
        EXPECT_EQ(until, c.until) << c.text;
        // QDateTime compares moments, so an equal value in local time would pass the check above.
        // The UTC form needs a check of its own.
        EXPECT_EQ(until.timeSpec(), Qt::UTC) << c.text;
    }
    EXPECT_EQ(MuteDuration(MuteDuration::achtStunden).until(local).toString(Qt::ISODate), "2026-03-29T05:30:00Z");
    // Muting for good is a fixed date far ahead, so the time passed in has no influence.
    EXPECT_EQ(MuteDuration(MuteDuration::immer).until(local).toString(Qt::ISODate), "9999-01-01T00:00:00Z");
}

// ---- Reactions and reply previews ---------------------------------------------------------------

TEST(ReactionSummary, Table) {
    // The metadata maps a user to one emoji. Chips turn this round: a and b share one chip with
    // count 2, and the last field tells whether the given user is among those who reacted.
    const Message m = withMeta(text("m", "x"), {{"reactions", {{"a", "🔥"}, {"b", "🔥"}, {"c", "💀"}}}});
    // Sorted by user, amy would come first and bring her emoji to the front. The expected order
    // begins with the emoji of zed, the first entry written.
    const Message orderOfMap = withMeta(text("m", "x"), {{"reactions", {{"zed", "👁"}, {"amy", "🔥"}, {"bo", "👁"}}}});
    struct Case {
        const char* name;
        Message message;
        // May be a full address or just the user part; both find the reaction of c.
        QString user;
        QList<ReactionChipData> chips;
    } cases[] = {
        {"count per emoji", m, "", {{"🔥", 2, false}, {"💀", 1, false}}},
        {"own with domain", m, "c@brenvoly.de", {{"🔥", 2, false}, {"💀", 1, true}}},
        {"own without domain", m, "c", {{"🔥", 2, false}, {"💀", 1, true}}},
        {"other user", m, "d", {{"🔥", 2, false}, {"💀", 1, false}}},
        {"first occurrence decides the order", orderOfMap, "amy", {{"👁", 2, false}, {"🔥", 1, true}}},
        {"no reactions", text("n", "x"), "a", {}},
        {"unknown emoji counted", withMeta(text("m", "x"), {{"reactions", {{"a", "🦄"}}}}), "a", {{"🦄", 1, true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summarizeReactions(c.message, c.user), c.chips) << c.name;
    }
}

TEST(ReplyPreview, CutsTable) {
    const QString e = QString(QChar(0x2026));
    // Three emoji of two units each and two joiners make up the 8.
    const QString family = QStringLiteral("👨‍👩‍👧");  // 8 units, one cluster
    // The limits are 24 units for the sender and 60 for the preview, with the ellipsis on top. A
    // cluster crossing the limit is dropped whole: 22 letters and an emoji of 2 units fill 24 and
    // keep it, while 23 letters would need 25 and lose it. Likewise 56 + 8 = 64 drops the family,
    // and 59 letters plus u and its mark make 61, so both go.
    struct Case {
        const char* name;
        QString input;
        bool sender;
        QString expected;
    } cases[] = {
        {"sender 24 whole", QString(24, 'a'), true, QString(24, 'a')},
        {"sender 25 cut", QString(25, 'a'), true, QString(24, 'a') + e},
        {"sender emoji across the limit", QString(22, 'a') + "🔥x", true, QString(22, 'a') + "🔥" + e},
        {"sender pair split avoided", QString(23, 'a') + "🔥x", true, QString(23, 'a') + e},
        {"preview 60 whole", QString(60, 'b'), false, QString(60, 'b')},
        {"preview 61 cut", QString(61, 'b'), false, QString(60, 'b') + e},
        {"preview cluster kept whole", QString(56, 'b') + family + "c", false, QString(56, 'b') + e},
        {"preview umlaut with combining mark", QString(59, 'b') + "u\u0308x", false, QString(59, 'b') + e},
    };
    for (const auto& c : cases) {
        const QString out = c.sender ? replySenderLine(c.input)
                                     : replyPreviewLines(text("q", c.input)).text;
        EXPECT_EQ(out, c.expected) << c.name;
    }
    const auto lines = replyPreviewLines(media("i", "image", {{"fileUrl", "/p.png"}}, at(9, 0), "ben@brenvoly.de"));
    EXPECT_EQ(lines.sender, "ben");
    EXPECT_EQ(lines.text, "📷 Foto");
    // The quote shows a fixed label, so the text of a vapor message does not appear in replies.
    EXPECT_EQ(replyPreviewLines(vapor("v", "x", 30)).text, "💨 Vapor-Nachricht");
}

// ---- Swipe to reply ----------------------------------------------------------------------------

TEST(SwipeToReply, ThresholdsTable) {
    // The offset is the distance beyond the first 12 pixels, held between 0 and 76; from 56 on the
    // swipe counts as a reply. So 67.9 gives 55.9 and no reply, 68 gives 56 and a reply, and 200
    // gives 188, held at 76.
    struct Case {
        double dx;
        double offset;
        bool reached;
        bool replies;
    } cases[] = {
        {12, 0, false, false},    // start distance: not yet a swipe
        {12.5, 0.5, false, false},
        {60, 48, false, false},
        {67.9, 55.9, false, false},  // just under the threshold
        {68, 56, true, true},        // at the threshold
        {87.9, 75.9, true, true},
        {88, 76, true, true},        // the maximum
        {200, 76, true, true},
    };
    for (const auto& c : cases) {
        SwipeTracker swipe;
        int ticks = 0;
        swipe.onThresholdTick = [&] { ++ticks; };
        // Pressing away from the origin shows that distances count from the press point. The 2
        // pixels of vertical drift in the move must not end the swipe.
        swipe.press({100, 100});
        swipe.move({100 + c.dx, 102});
        EXPECT_DOUBLE_EQ(swipe.offset(), c.offset) << c.dx;
        EXPECT_EQ(swipe.thresholdReached(), c.reached) << c.dx;
        // The tick comes once on crossing the threshold, so 200 pixels in one move also give a
        // single tick.
        EXPECT_EQ(ticks, c.reached ? 1 : 0) << c.dx;
        EXPECT_EQ(swipe.release(), c.replies) << c.dx;
    }
}

TEST(SwipeToReply, BackAndForthVerticalAndSnapBack) {
    SwipeTracker swipe;
    int ticks = 0;
    swipe.onThresholdTick = [&] { ++ticks; };
    swipe.press({0, 0});
    swipe.move({70, 0});  // 58: tick
    swipe.move({80, 0});  // still beyond: no second tick
    EXPECT_EQ(ticks, 1);
    // Falling below 56 clears the threshold within the same press, which is why the next crossing
    // ticks again.
    swipe.move({52, 0});  // 40: threshold cleared
    EXPECT_FALSE(swipe.thresholdReached());
    swipe.move({69, 0});  // 57: second tick
    EXPECT_EQ(ticks, 2);
    // 0 - 12 would be -12; the offset stops at 0, and the press stays active for the move that
    // follows.
    swipe.move({0, 0});   // back to the start: 0, not negative
    EXPECT_DOUBLE_EQ(swipe.offset(), 0);
    swipe.move({52, 0});
    EXPECT_FALSE(swipe.release());  // released at 40: no reply
    // The way back is animated, so the event loop has to run before the offset reaches 0.
    ASSERT_TRUE(testing::waitUntil([&] { return swipe.offset() == 0; }));  // snapped back
    EXPECT_FALSE(swipe.isSnappingBack());

    // Vertical first: the pointer is given up, later horizontal movement does nothing.
    swipe.press({0, 0});
    // More vertical than horizontal movement gives the gesture up until the next press. Otherwise
    // the move to 100 would give the full offset of 76.
    swipe.move({5, 15});
    EXPECT_TRUE(swipe.gaveUp());
    swipe.move({100, 15});
    EXPECT_DOUBLE_EQ(swipe.offset(), 0);
    EXPECT_FALSE(swipe.release());

    // Disabled: nothing is followed.
    swipe.setEnabled(false);
    swipe.press({0, 0});
    swipe.move({100, 0});
    EXPECT_DOUBLE_EQ(swipe.offset(), 0);
    EXPECT_FALSE(swipe.release());

    // The snap-back runs linearly from the release offset to 0.
    swipe.setEnabled(true);
    // Attached before the press, so the first recorded step is the drag to 76 and the snap-back
    // follows it.
    QSignalSpy steps(&swipe, &SwipeTracker::offsetChanged);
    swipe.press({0, 0});
    swipe.move({200, 0});
    EXPECT_TRUE(swipe.release());
    // Waits for both signs, the offset at 0 and the animation over, so no later step is missed.
    ASSERT_TRUE(testing::waitUntil([&] { return swipe.offset() == 0 && !swipe.isSnappingBack(); }));
    ASSERT_GE(steps.size(), 2);
    // Starts above the largest possible offset of 76, so the first step passes and each later one
    // is held against its predecessor.
    double last = 100;
    for (const auto& step : steps) {
        EXPECT_LE(step.at(0).toDouble(), last);
        last = step.at(0).toDouble();
    }
}

// ---- Bubble content ----------------------------------------------------------------------------

TEST(BubbleContent, PerKindAndStatusTable) {
    // Own messages carry a mark for their delivery status, and those of others carry none. Media
    // leave the text empty because their body kind decides what is drawn. An empty vapor message
    // gets a placeholder, and the expired flag has to be the boolean true: the string "true"
    // leaves the bubble as it was.
    struct Case {
        const char* name;
        Message message;
        bool isOwn;
        BubbleBody body;
        BubbleFill fill;
        QString text;
        StatusMark status;
        bool swipe;
    } cases[] = {
        {"peer text", text("a", "hallo"), false, BubbleBody::text, BubbleFill::peer, "hallo", StatusMark::none, true},
        {"own sending", text("a", "x", at(9, 0), me, MessageStatus::sending), true, BubbleBody::text, BubbleFill::own,
         "x", StatusMark::clock, true},
        {"own sent", text("a", "x", at(9, 0), me, MessageStatus::sent), true, BubbleBody::text, BubbleFill::own, "x",
         StatusMark::check, true},
        {"own delivered", text("a", "x", at(9, 0), me, MessageStatus::delivered), true, BubbleBody::text,
         BubbleFill::own, "x", StatusMark::doubleCheck, true},
        {"own read", text("a", "x", at(9, 0), me, MessageStatus::read), true, BubbleBody::text, BubbleFill::own, "x",
         StatusMark::doubleCheckRead, true},
        {"reply shows its own text", reply("r", "Antwort", "a"), false, BubbleBody::text, BubbleFill::peer, "Antwort",
         StatusMark::none, true},
        {"vapor own", vapor("v", "weg", 30, at(9, 0), me), true, BubbleBody::text, BubbleFill::vaporOwn, "weg",
         StatusMark::doubleCheck, true},
        {"vapor empty", vapor("v", "", 30), false, BubbleBody::text, BubbleFill::vaporPeer, "[leere Vapor-Nachricht]",
         StatusMark::none, true},
        {"vapor dissolved", withMeta(vapor("v", "weg", 30), {{"vaporExpired", true}}), false, BubbleBody::text,
         BubbleFill::expired, "weg", StatusMark::none, false},
        {"flag not exactly true", withMeta(vapor("v", "weg", 30), {{"vaporExpired", "true"}}), false,
         BubbleBody::text, BubbleFill::vaporPeer, "weg", StatusMark::none, true},
        {"image", media("i", "image", {{"fileUrl", "/p.png"}}), false, BubbleBody::image, BubbleFill::peer, "",
         StatusMark::none, true},
        {"video", media("i", "video", {{"fileUrl", "/v.mp4"}}), false, BubbleBody::video, BubbleFill::peer, "",
         StatusMark::none, true},
        {"file", media("i", "file", {{"fileUrl", "/d.pdf"}}), false, BubbleBody::file, BubbleFill::peer, "",
         StatusMark::none, true},
        {"voice", media("i", "audio", {{"fileUrl", "/a.wav"}}), true, BubbleBody::voice, BubbleFill::own, "",
         StatusMark::doubleCheck, true},
        {"reaction", Message("x", peer, me, Message::encodeReactionBody("🔥", "a"), MessageType::text, at(9, 0),
                             MessageStatus::delivered),
         false, BubbleBody::reaction, BubbleFill::peer, "", StatusMark::none, false},
    };
    for (const auto& c : cases) {
        // The third argument says that the message has expired in view, the fourth that messages
        // are being selected. Both are off here, so the expected values come from the message and
        // its side alone.
        const BubbleContent content = describeBubble(c.message, c.isOwn, false, false);
        EXPECT_EQ(content.body, c.body) << c.name;
        EXPECT_EQ(content.fill, c.fill) << c.name;
        EXPECT_EQ(content.text, c.text) << c.name;
        EXPECT_EQ(content.status, c.status) << c.name;
        EXPECT_EQ(content.swipeEnabled, c.swipe) << c.name;
        // Selecting turns swiping off for each kind in the table, whatever it allows otherwise.
        EXPECT_FALSE(describeBubble(c.message, c.isOwn, false, true).swipeEnabled) << c.name << " in selection";
    }
    const BubbleContent forwarded = describeBubble(withMeta(text("f", "weiter"), {{"forwarded", true}}), false, false,
                                                   false);
    EXPECT_TRUE(forwarded.forwarded);
    // Index 14 is the case named "reaction", the last of the table. A case added before it shifts
    // this number.
    const BubbleContent reaction = describeBubble(cases[14].message, false, false, false);
    EXPECT_EQ(reaction.reactionEmoji, "🔥");
    // The tooltip names the id of the message the reaction belongs to.
    EXPECT_EQ(reaction.reactionTooltip, "Reaktion auf a");
    EXPECT_FALSE(reaction.vapor);
    const BubbleContent noEmoji = describeBubble(
        Message("x", peer, me, "{\"reaction\":null,\"toMessage\":\"q\"}", MessageType::text, at(9, 0),
                MessageStatus::delivered),
        false, false, false);
    // Whether a null reaction still counts as a reaction is left open here. If it does, a dot
    // takes the place of the emoji.
    if (noEmoji.body == BubbleBody::reaction) {
        EXPECT_EQ(noEmoji.reactionEmoji, "·");
    }
    // This message has no expired flag in its metadata; the argument alone makes it count as
    // expired.
    EXPECT_TRUE(describeBubble(vapor("v", "x", 5), false, true, false).expired);
    // Dissolved by the engine (a text with the flag) or expired in view: one look.
    const BubbleContent dissolvedText =
        describeBubble(withMeta(text("d", "💤 Nachricht aufgelöst"), {{"vaporExpired", true}}), false, false, false);
    const BubbleContent dissolvedVapor = describeBubble(withMeta(vapor("v", "weg", 30), {{"vaporExpired", true}}), false, false, false);
    EXPECT_TRUE(dissolvedText.expired);
    EXPECT_TRUE(dissolvedVapor.expired);
    // One is a plain text and the other a vapor message, so the flag has to decide the fill before
    // the kind of message does.
    EXPECT_EQ(dissolvedText.fill, dissolvedVapor.fill);
    EXPECT_FALSE(dissolvedText.swipeEnabled);
    // Expiring in view ends swiping just as the stored flag does.
    EXPECT_FALSE(describeBubble(vapor("v", "x", 5), false, true, false).swipeEnabled);
    EXPECT_TRUE(describeBubble(reply("r", "x", "a"), false, false, false).hasQuote);
}

TEST(BubbleContent, VaporLabelsCountdownAndTexts) {
    // A missing value, 0 and negative numbers all mean "after reading". Other times show one unit,
    // rounded down: 90 s is 1m, 3599 s is 59m and 5400 s is 1h.
    const std::pair<std::optional<int>, const char*> labels[] = {
        {std::nullopt, "nach Lesen"}, {-1, "nach Lesen"}, {0, "nach Lesen"}, {1, "1s"}, {59, "59s"}, {60, "1m"},
        {90, "1m"}, {3599, "59m"}, {3600, "1h"}, {5400, "1h"}};
    for (auto [s, label] : labels) {
        EXPECT_EQ(formatVaporTimer(s), label) << s.value_or(-99);
    }
    // Minutes stand without a leading zero and seconds have two digits: 75 is 1 * 60 + 15, shown
    // as 1:15.
    const std::pair<int, const char*> countdown[] = {{1, "0:01"}, {75, "1:15"}, {74, "1:14"}, {600, "10:00"}, {0, "0:00"}};
    for (auto [s, textOut] : countdown) {
        EXPECT_EQ(formatCountdown(s), textOut);
    }
    // The bubble takes its label by the same rules, so -1 also reads as "after reading" here.
    EXPECT_EQ(describeBubble(vapor("v", "x", -1), false, false, false).vaporLabel, "nach Lesen");
    EXPECT_EQ(describeBubble(vapor("v", "x", 5400), false, false, false).vaporLabel, "1h");

    EXPECT_EQ(messageDisplayText(vapor("v", "geheim", 30)), "💨 geheim");
    // A file name replaces the general word for the kind, while the symbol in front stays.
    EXPECT_EQ(messageDisplayText(media("i", "image", {{"fileUrl", "/p.png"}, {"fileName", "a.png"}})), "📷 a.png");
    // The word is Bild here, whereas the reply preview and the copied text say Foto for an image
    // without a name.
    EXPECT_EQ(messageDisplayText(media("i", "image", {{"fileUrl", "/p.png"}})), "📷 Bild");
    EXPECT_EQ(messageDisplayText(media("i", "audio", {{"fileUrl", "/a.wav"}})), "🎤 Sprachnachricht");
    EXPECT_EQ(messageDisplayText(media("i", "file", {{"fileUrl", "/d"}})), "📎 Datei");
    EXPECT_EQ(messageDisplayText(media("i", "video", {{"fileUrl", "/v.mp4"}})), "🎥 Video");
    // An image whose body is not JSON has no file data to describe, so the raw body is shown.
    EXPECT_EQ(messageDisplayText(Message("x", peer, me, "kein json", MessageType::image, at(9, 0),
                                         MessageStatus::delivered)),
              "kein json");

    const QTimeZone zone = localtime::systemZone();
    const QDateTime nine = QDateTime(QDate(2026, 3, 14), QTime(9, 5), zone).toUTC();
    // The parts are sender, text, time and status, joined by commas. The local time is spoken
    // although the message holds UTC.
    EXPECT_EQ(bubbleAccessibleLabel(text("a", "hallo", nine, me, MessageStatus::read), true, "", false),
              "Nachricht von dir, hallo, um 09:05, gelesen");
    // Without a display name the user part of the address is used. Messages from others end with
    // the time and name no status.
    EXPECT_EQ(bubbleAccessibleLabel(text("a", "hallo", nine), false, "", false), "Nachricht von ben, hallo, um 09:05");
    // An empty text is left out together with its comma, so no gap is read aloud.
    EXPECT_EQ(bubbleAccessibleLabel(text("a", "", nine), false, "Ben B.", false), "Nachricht von Ben B., um 09:05");
    // Once expired, the notice replaces the text, so a screen reader no longer gets the content.
    EXPECT_EQ(bubbleAccessibleLabel(vapor("v", "x", 5, nine), false, "Ben", true),
              "Nachricht von Ben, Nachricht aufgelöst, um 09:05");
}

}  // namespace
}  // namespace brenvoly
