// The chat data model: bodies, getters, enums, JSON form and the JID normaliser.
#include "shared/models/conversation.h"
#include "shared/models/jid.h"
#include "shared/models/message.h"
#include "shared/models/message_body.h"
#include "shared/models/signal_reaction.h"
#include "shared/models/vapor_timer.h"

#include <gtest/gtest.h>

using namespace brenvoly;

namespace {

// Equals 2025-12-16T08:45:30.123Z, the text the JSON test expects. The odd milliseconds show
// whether the fraction survives.
const QDateTime kTime = QDateTime::fromMSecsSinceEpoch(1765874730123LL, Qt::UTC);

// Builds the record that most tests start from: a delivered text from alice to bob whose thread,
// subject and reply id are empty. Only body and metadata vary, so a type or reply id seen later
// must come from the code under test.
Message textMessage(const QString& body, std::optional<Json> metadata = std::nullopt) {
    return Message(QStringLiteral("m1"), QStringLiteral("alice@brenvoly.de"), QStringLiteral("bob@brenvoly.de"), body,
                   MessageType::text, kTime, MessageStatus::delivered, std::nullopt, std::nullopt, std::nullopt,
                   std::move(metadata));
}

// Turns the char pointers of the case tables into text; QStringLiteral cannot do that because it
// accepts literals only.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

TEST(NormalizeJid, Table) {
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"ALICE", "alice@example.org"},
        {"Bob@Other.NET/Desktop", "bob@other.net"},
        {"carol/phone", "carol@example.org"},
        {"dave@brenvoly.de", "dave@brenvoly.de"},
        {" eve ", " eve @example.org"},  // no trimming
        {"a/b/c@x", "a@example.org"},    // the first "/" cuts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalizeJid(u(c.input), QStringLiteral("example.org")), u(c.expected));
    }
    // Without a second argument the domain is settings::kJidDomain.
    EXPECT_EQ(normalizeJid(QStringLiteral("Zoe")), QStringLiteral("zoe@") + QString::fromUtf8(settings::kJidDomain));
    EXPECT_EQ(jidUserName(QStringLiteral("zoe@x.de")), QStringLiteral("zoe"));
}

// The rows cover how a raw body becomes the form shown in a chat. A reply gives its inner text as
// the body, its id as the reply id, and non-empty "from" and "preview" values as fallback
// metadata. Media keeps its body, copies the whole object into the metadata and takes its type
// from "type", where "pdf" or a missing type gives file. A vapor reply keeps its body but still
// gains reply id and fallback. A body with an unusable field falls back to plain text, unchanged.
TEST(ForDisplay, Table) {
    struct Case {
        const char* name;
        const char* body;
        const char* expectBody;  // nullptr: body unchanged
        // nullptr: the result must have no reply id.
        const char* expectReplyToId;
        MessageType expectType;
        const char* expectMetadata;  // nullptr: no metadata
    } cases[] = {
        {"plain text", "hallo", nullptr, nullptr, MessageType::text, nullptr},
        {"reply with fallback", R"({"text":"ja","replyTo":{"id":"r1","from":"alice","preview":"frage?"}})", "ja", "r1",
         MessageType::text, R"({"replyFallbackSender":"alice","replyFallbackText":"frage?"})"},
        {"reply id as string", R"({"text":"ja","replyTo":"r2"})", "ja", "r2", MessageType::text, nullptr},
        {"reply empty string id", R"({"text":"ja","replyTo":""})", nullptr, nullptr, MessageType::text, nullptr},
        {"reply empty object id", R"({"text":"ja","replyTo":{"id":""}})", nullptr, nullptr, MessageType::text, nullptr},
        {"reply empty from/preview", R"({"text":"ja","replyTo":{"id":"r3","from":"","preview":""}})", "ja", "r3",
         MessageType::text, nullptr},
        {"reply text not a string", R"({"text":5,"replyTo":"r4"})", nullptr, nullptr, MessageType::text, nullptr},
        {"media pdf", R"({"fileUrl":"u","fileName":"a.pdf","type":"pdf"})", nullptr, nullptr, MessageType::file,
         R"({"fileUrl":"u","fileName":"a.pdf","type":"pdf"})"},
        {"media no type", R"({"fileUrl":"u"})", nullptr, nullptr, MessageType::file, R"({"fileUrl":"u"})"},
        {"media image", R"({"fileUrl":"u","type":"image"})", nullptr, nullptr, MessageType::image,
         R"({"fileUrl":"u","type":"image"})"},
        {"media audio", R"({"fileUrl":"u","type":"audio","duration":3})", nullptr, nullptr, MessageType::audio,
         R"({"fileUrl":"u","type":"audio","duration":3})"},
        {"media url null", R"({"fileUrl":null,"type":"image"})", nullptr, nullptr, MessageType::text, nullptr},
        {"media type not a string", R"({"fileUrl":"u","type":4})", nullptr, nullptr, MessageType::text, nullptr},
        {"vapor with reply stays vapor",
         R"({"vapor":true,"text":"geheim","vaporTimer":30,"replyTo":{"id":"r5","from":"bob"}})", nullptr, "r5",
         MessageType::text, R"({"replyFallbackSender":"bob"})"},
        {"vapor without reply", R"({"vapor":true,"text":"x","vaporTimer":"afterRead"})", nullptr, nullptr,
         MessageType::text, nullptr},
        {"leading space is plain", R"( {"text":"ja","replyTo":"r6"})", nullptr, nullptr, MessageType::text, nullptr},
        {"invalid json", "{nicht json", nullptr, nullptr, MessageType::text, nullptr},
        {"json array", "[1,2]", nullptr, nullptr, MessageType::text, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Message in = textMessage(u(c.body));
        const Message out = in.forDisplay();
        EXPECT_EQ(out.body(), c.expectBody ? u(c.expectBody) : in.body());
        EXPECT_EQ(out.replyToId(), c.expectReplyToId ? std::optional<QString>(u(c.expectReplyToId)) : std::nullopt);
        EXPECT_EQ(out.type(), c.expectType);
        if (c.expectMetadata) {
            // Stops the test here when the metadata is missing, since the next line dereferences
            // it.
            ASSERT_TRUE(out.metadata().has_value());
            // Compares the dumped text, so the order of the keys is checked along with their
            // values.
            EXPECT_EQ(json::dump(*out.metadata()), c.expectMetadata);
        } else {
            // The streamed part is evaluated only if the check fails, which is exactly when there
            // is metadata to dereference.
            EXPECT_FALSE(out.metadata().has_value()) << json::dump(*out.metadata());
        }
        // Unpacking must not touch identity or time, or the shown message could no longer be
        // matched to its record.
        EXPECT_EQ(out.id(), in.id());
        EXPECT_EQ(out.timestamp(), in.timestamp());
    }
}

// Metadata already on the message wins over what the reply body offers: "alt" stays although the
// body says "neu", while the missing sender is filled in from "alice".
TEST(ForDisplay, ExistingMetadataKeepsItsValues) {
    Json existing = {{"replyFallbackText", "alt"}, {"forwarded", true}};
    const Message m =
        textMessage(u(R"({"text":"ja","replyTo":{"id":"r1","from":"alice","preview":"neu"}})"), existing).forDisplay();
    ASSERT_TRUE(m.metadata());
    // Merge map first, existing keys laid over it.
    EXPECT_EQ(json::dump(*m.metadata()), R"({"replyFallbackSender":"alice","replyFallbackText":"alt","forwarded":true})");

    // Empty fallback leaves the metadata untouched.
    const Message n = textMessage(u(R"({"text":"ja","replyTo":{"id":"r1","from":"","preview":""}})"), existing)
                          .forDisplay();
    // With both "from" and "preview" empty no fallback key is added, yet the reply id is still
    // set.
    EXPECT_EQ(*n.metadata(), existing);
    EXPECT_EQ(n.replyToId(), QStringLiteral("r1"));
}

// The body is unpacked during construction: the type is already video without a call to
// forDisplay, and the status is delivered without being passed in.
TEST(FromBody, BuildsDeliveredTextAndUnpacks) {
    const Message m = Message::fromBody(QStringLiteral("id"), QStringLiteral("a@x"), QStringLiteral("b@x"),
                                        u(R"({"fileUrl":"https://f","type":"video"})"), kTime);
    EXPECT_EQ(m.status(), MessageStatus::delivered);
    EXPECT_EQ(m.type(), MessageType::video);
    EXPECT_EQ(m.previewText(), u("🎥 Video"));
}

// Whether a body is vapor depends on the keys "vapor" and "vaporTimer" being there, not on their
// values: false with a null timer still counts, while a body without the timer is ordinary text. A
// leading blank also makes it ordinary. The timer reads as its number, as -1 for "afterRead", and
// as nothing for null, an unknown word or a number too large for int such as 1e30.
TEST(VaporGetters, Table) {
    struct Case {
        const char* body;
        bool isVapor;
        const char* displayText;
        std::optional<int> seconds;
    } cases[] = {
        {R"({"vapor":true,"text":"weg","vaporTimer":30})", true, "weg", 30},
        {R"({"vapor":true,"text":"weg","vaporTimer":"afterRead"})", true, "weg", -1},
        {R"({"vapor":false,"vaporTimer":null})", true, "", std::nullopt},
        {R"({"vapor":true,"text":null,"vaporTimer":"bald"})", true, "", std::nullopt},
        {R"({"vapor":true,"text":{"a":1},"vaporTimer":1e30})", true, "", std::nullopt},
        {R"({"vapor":true,"text":"x"})", false, R"({"vapor":true,"text":"x"})", std::nullopt},
        {R"( {"vapor":true,"text":"weg","vaporTimer":30})", false, R"( {"vapor":true,"text":"weg","vaporTimer":30})",
         std::nullopt},
        {"plain", false, "plain", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Message m = textMessage(u(c.body));
        EXPECT_EQ(m.isVapor(), c.isVapor);
        EXPECT_EQ(m.vaporPayload().has_value(), c.isVapor);
        // A vapor message whose text is missing or no string shows an empty text; a message that
        // is not vapor shows its raw body.
        EXPECT_EQ(m.vaporDisplayText(), u(c.displayText));
        EXPECT_EQ(m.vaporTimerSeconds(), c.seconds);
        // The preview of a vapor message is a fixed label, so its text does not appear in places
        // that list previews.
        EXPECT_EQ(m.previewText(), c.isVapor ? u("💨 Vapor-Nachricht") : m.body());
    }
}

// The encoders are compared as exact text, which fixes key order and left-out keys. An empty
// sender or preview is omitted rather than written as "". An empty reply id drops the whole
// "replyTo", even when sender and preview are given. A timer of -1 is written as "afterRead",
// other values as the number.
TEST(Encoders, ExactJson) {
    struct Case {
        QString actual;
        const char* expected;
    } cases[] = {
        {Message::encodeReplyBody(u("ja"), u("frage?"), u("r1"), u("alice")),
         R"({"text":"ja","replyTo":{"id":"r1","from":"alice","preview":"frage?"}})"},
        {Message::encodeReplyBody(u("ja"), u(""), u("r1"), u("")), R"({"text":"ja","replyTo":{"id":"r1"}})"},
        {Message::encodeVaporBody(u("weg"), -1), R"({"vapor":true,"text":"weg","vaporTimer":"afterRead"})"},
        {Message::encodeVaporBody(u("weg"), -1, u("r1"), u("bob"), u("p")),
         R"({"vapor":true,"text":"weg","vaporTimer":"afterRead","replyTo":{"id":"r1","from":"bob","preview":"p"}})"},
        {Message::encodeVaporBody(u("weg"), 30, u(""), u("bob"), u("p")),
         R"({"vapor":true,"text":"weg","vaporTimer":30})"},
        {Message::encodeReactionBody(u("🔥"), u("m9")), R"({"reaction":"🔥","toMessage":"m9"})"},
        {Message::encodeReplyBody(u("\"ü\""), u(""), u("r"), u("")), R"({"text":"\"ü\"","replyTo":{"id":"r"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, u(c.expected));
    }
    // An encoded body reads back through the getters.
    const Message v = textMessage(Message::encodeVaporBody(u("weg"), 300, u("r1"), u("bob"), u("")));
    EXPECT_TRUE(v.isVapor());
    EXPECT_EQ(v.vaporTimerSeconds(), 300);
    // The vapor getters do not report the reply id; it comes out of the same body through
    // forDisplay.
    EXPECT_EQ(v.forDisplay().replyToId(), u("r1"));
    const Message r = textMessage(Message::encodeReactionBody(u("⚡"), u("m2")));
    EXPECT_TRUE(r.isReaction());
    EXPECT_EQ(json::dump(*r.reactionPayload()), R"({"reaction":"⚡","toMessage":"m2"})");
    // A reaction must name its target: without "toMessage" the body is not read as one.
    EXPECT_FALSE(textMessage(u(R"({"reaction":"⚡"})")).isReaction());
}

// The limit counts UTF-16 units, and the ellipsis comes on top of it. With 79 letters and an emoji
// the text has 81 units; a cut at 80 would split the emoji's two halves, so the cut moves back to
// 79. Three emoji with a limit of 3 keep one for the same reason: the cut at 3 falls inside the
// second. Text that fits the limit gets no ellipsis.
TEST(PreviewForReply, CutsByUtf16UnitsNeverInsidePair) {
    const QString ellipsis = QString(QChar(0x2026));
    const QString eighty(80, QLatin1Char('a'));
    const QString pile = u("💩");  // two UTF-16 units
    struct Case {
        const char* name;
        QString text;
        int max;
        QString expected;
    } cases[] = {
        {"exactly 80", eighty, 80, eighty},
        {"81", eighty + QLatin1Char('b'), 80, eighty + ellipsis},
        {"empty", QString(), 80, QString()},
        {"max 60", QString(61, QLatin1Char('x')), 60, QString(60, QLatin1Char('x')) + ellipsis},
        {"pair fits exactly", QString(78, QLatin1Char('a')) + pile, 80, QString(78, QLatin1Char('a')) + pile},
        {"pair across the cut", QString(79, QLatin1Char('a')) + pile, 80, QString(79, QLatin1Char('a')) + ellipsis},
        {"pair before the cut", QString(78, QLatin1Char('a')) + pile + QLatin1Char('z'), 80,
         QString(78, QLatin1Char('a')) + pile + ellipsis},
        {"all pairs odd max", pile + pile + pile, 3, pile + ellipsis},
        {"max 0", u("abc"), 0, ellipsis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Message::previewForReply(c.text, c.max), c.expected);
    }
    // The limit defaults to 80, so the result is 80 letters plus the ellipsis.
    EXPECT_EQ(Message::previewForReply(eighty + QLatin1Char('b')).size(), 81);
}

TEST(Reactions, ToggleAndReplace) {
    const Message m = textMessage(u("hi"), Json{{"forwarded", true}});
    const Message once = m.addReaction(u("bob"), u("🔥"));
    EXPECT_EQ(once.reactions().value(u("bob")), u("🔥"));
    EXPECT_EQ(json::dump(*once.metadata()), R"({"forwarded":true,"reactions":{"bob":"🔥"}})");
    // The same emoji from the same person takes the reaction back. The "reactions" key stays
    // behind as an empty object.
    const Message twice = once.addReaction(u("bob"), u("🔥"));
    EXPECT_TRUE(twice.reactions().isEmpty());
    EXPECT_EQ(json::dump(*twice.metadata()), R"({"forwarded":true,"reactions":{}})");
    // Starts from the message that still holds the first emoji, so this shows replacement: one
    // person has at most one reaction.
    const Message replaced = once.addReaction(u("bob"), u("⚡"));
    EXPECT_EQ(replaced.reactions().size(), 1);
    EXPECT_EQ(replaced.reactions().value(u("bob")), u("⚡"));
    // The original is never changed.
    EXPECT_FALSE(m.metadata()->contains("reactions"));
    // A message without metadata gains a map holding only "reactions".
    EXPECT_EQ(json::dump(*textMessage(u("x")).addReaction(u("a"), u("👁")).metadata()), R"({"reactions":{"a":"👁"}})");
    // Non-object reactions read as none; non-string values in their text form.
    EXPECT_TRUE(textMessage(u("x"), Json{{"reactions", "💀"}}).reactions().isEmpty());
    EXPECT_EQ(textMessage(u("x"), Json{{"reactions", {{"a", 5}}}}).reactions().value(u("a")), u("5"));
}

// For the media types the preview is a fixed label and the body is ignored; only text shows its
// body.
TEST(PreviewText, ByType) {
    struct Case {
        MessageType type;
        const char* expected;
    } cases[] = {{MessageType::text, "text body"},
                 {MessageType::image, "📷 Foto"},
                 {MessageType::video, "🎥 Video"},
                 {MessageType::audio, "🎤 Sprachnachricht"},
                 {MessageType::file, "📎 Datei"}};
    for (const auto& c : cases) {
        const Message m = textMessage(u("text body")).copyWith({.type = c.type});
        EXPECT_EQ(m.previewText(), u(c.expected));
    }
}

// An empty body passed to copyWith counts as not given, so this call cannot blank a message.
// Fields that are not named keep their values.
TEST(MessageCopy, KeepsIdentityFieldsAndIgnoresEmptyArguments) {
    const Message m = textMessage(u("hi"));
    const Message c = m.copyWith({.body = u(""), .replyToId = u("r1"), .status = MessageStatus::read});
    EXPECT_EQ(c.body(), u("hi"));
    EXPECT_EQ(c.replyToId(), u("r1"));
    EXPECT_EQ(c.status(), MessageStatus::read);
    EXPECT_EQ(c.id(), m.id());
    EXPECT_EQ(c.fromJid(), m.fromJid());
    EXPECT_EQ(c.timestamp(), m.timestamp());
    // A changed copy is a record of its own, while a plain copy (below) still counts as the same
    // one. isSameRecord therefore asks about identity, and operator== about content.
    EXPECT_FALSE(c.isSameRecord(m));
    const Message same = m;
    EXPECT_TRUE(same.isSameRecord(m));
    EXPECT_EQ(m.copyWith({}), m);
    EXPECT_TRUE(m.isOutgoing(u("alice@brenvoly.de")));
    // The comparison respects case, so an address has to be normalised before it is passed in.
    EXPECT_FALSE(m.isOutgoing(u("Alice@brenvoly.de")));
}

// Type and status are written as numbers (audio is 3, read is 3), so reordering either enum would
// change the meaning of the JSON. Empty optional fields are written as null, not left out.
TEST(MessageJson, KeyOrderAndValues) {
    const Message m(u("1"), u("a@x"), u("b@x"), u("hi"), MessageType::audio, kTime, MessageStatus::read, std::nullopt,
                    std::nullopt, u("r1"), Json{{"k", 1}});
    EXPECT_EQ(json::dump(m.toJson()),
              R"({"id":"1","fromJid":"a@x","toJid":"b@x","body":"hi","type":3,"timestamp":"2025-12-16T08:45:30.123Z",)"
              R"("status":3,"threadId":null,"subject":null,"replyToId":"r1","metadata":{"k":1}})");
    // A local time is written as local clock time without offset or "Z", unlike the UTC time
    // above. The expected text is computed from the system zone, so the test holds on a machine in
    // any zone.
    const Message local = Message(u("1"), u("a"), u("b"), u("x"), MessageType::text, kTime.toLocalTime(),
                                  MessageStatus::sending);
    const std::string ts = local.toJson().at("timestamp").get<std::string>();
    EXPECT_EQ(ts, json::toStd(kTime.toLocalTime().toString(u("yyyy-MM-ddTHH:mm:ss.zzz"))));
    EXPECT_EQ(ts.back(), '3');  // no zone suffix
}

TEST(Enums, IndicesNamesAndLookups) {
    EXPECT_EQ(toString(MessageStatus::delivered), u("MessageStatus.delivered"));
    EXPECT_EQ(messageStatusIndex(MessageStatus::read), 3);
    EXPECT_EQ(messageTypeFromIndex(4), MessageType::file);
    // The last valid index is 4; one past it gives an empty optional, not a cast to an undefined
    // enum value.
    EXPECT_EQ(messageTypeFromIndex(5), std::nullopt);

    struct TimerCase {
        int seconds;
        VaporTimer::Value expected;
    } timerCases[] = {{0, VaporTimer::minute1},  {-1, VaporTimer::minute1},  {900, VaporTimer::minute15},
                      {5, VaporTimer::seconds5}, {3600, VaporTimer::hour1},  {7, VaporTimer::minute1}};
    // Seconds without an exact match give one minute: 7 is not rounded to 5. -1 does too, although
    // it is the value afterRead reports, so afterRead cannot be restored from its seconds.
    for (const auto& c : timerCases) {
        EXPECT_EQ(VaporTimer::fromSeconds(c.seconds), c.expected) << c.seconds;
    }
    VaporTimer after = VaporTimer::afterRead;
    EXPECT_EQ(after.seconds(), -1);
    // The duration of afterRead is zero, not minus one second, so code that needs the special
    // meaning must look at seconds() or at the value itself.
    EXPECT_EQ(after.duration().count(), 0);
    EXPECT_EQ(after.shortLabel(), u("lesen"));
    EXPECT_EQ(after.label(), u("Nach Lesen"));
    EXPECT_EQ(VaporTimer(VaporTimer::minute5).label(), u("5 Minuten"));
    EXPECT_EQ(VaporTimer(VaporTimer::seconds5).toString(), u("VaporTimer.seconds5"));
    EXPECT_EQ(VaporTimer::values().size(), 8);

    EXPECT_EQ(SignalReaction::fromEmoji(u("👁")), SignalReaction(SignalReaction::seen));
    // The emoji is matched exactly: the same eye followed by the variation selector U+FE0F is not
    // recognised.
    EXPECT_EQ(SignalReaction::fromEmoji(u("👁\uFE0F")), std::nullopt);
    EXPECT_EQ(SignalReaction(SignalReaction::deadDrop).emoji(), u("💀"));
    EXPECT_EQ(SignalReaction(SignalReaction::zap).label(), u("Zap"));
    EXPECT_EQ(SignalReaction(SignalReaction::burn).toString(), u("SignalReaction.burn"));
}

// The source conversation is left as it was: the copy has no unread messages while the original
// still reports 2.
TEST(ConversationCopy, ReplacesOnlyGivenFields) {
    const Conversation c(u("bob@x"), u("bob"), {textMessage(u("a"))}, kTime, 2, false);
    const Conversation d = c.copyWith({.unreadCount = 0, .isTyping = true});
    EXPECT_EQ(d.jid(), u("bob@x"));
    EXPECT_EQ(d.name(), u("bob"));
    EXPECT_EQ(d.messages().size(), 1);
    EXPECT_EQ(d.unreadCount(), 0);
    EXPECT_TRUE(d.isTyping());
    EXPECT_EQ(c.unreadCount(), 2);
    // The copied list refers to the same message records; copying a conversation does not rebuild
    // its messages.
    EXPECT_TRUE(d.messages().front().isSameRecord(c.messages().front()));
}

// What a message is (vapor, reaction, media, reply, plain text) is read from its body once, when
// the record is built: copies that keep the body share that reading instead of parsing again.
TEST(BodyReading, DecidedOnceWhenTheRecordIsBuilt) {
    // One mebibyte, large enough that an accidental second parse or copy would be costly. It is
    // used both as a plain body and as vapor text.
    const QString big(1024 * 1024, QLatin1Char('x'));
    struct Case {
        const char* name;
        QString body;
        bool object;
        bool vapor;
        bool reaction;
    } cases[] = {
        {"plain", QStringLiteral("hallo"), false, false, false},
        {"plain megabyte", big, false, false, false},
        {"looks like an object but is none", QStringLiteral("{kein json"), false, false, false},
        {"an array", QStringLiteral("[1,2]"), false, false, false},
        {"reaction", Message::encodeReactionBody(QStringLiteral("👍"), QStringLiteral("m0")), true, false, true},
        {"vapor megabyte", Message::encodeVaporBody(big, 30), true, true, false},
        {"media", QStringLiteral(R"({"type":"file","fileUrl":"/d"})"), true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Message m = textMessage(c.body);
        // Only a body that parses as a JSON object gives a pointer. Broken JSON and an array both
        // give nullptr.
        EXPECT_EQ(m.bodyObject() != nullptr, c.object);
        EXPECT_EQ(m.isVapor(), c.vapor);
        EXPECT_EQ(m.isReaction(), c.reaction);
        if (c.vapor) {
            EXPECT_EQ(m.vaporDisplayText(), big);
        }
        // Copies with the same body share the reading; a new body is read anew.
        const Message read = m.copyWith({.status = MessageStatus::read});
        const Message reacted = m.addReaction(QStringLiteral("bob"), QStringLiteral("🔥"));
        // Compares addresses, not content: equal pointers show that the copy uses the same parsed
        // object. For plain bodies both sides are nullptr.
        EXPECT_EQ(read.bodyObject(), m.bodyObject());
        EXPECT_EQ(reacted.bodyObject(), m.bodyObject());
        EXPECT_EQ(read.isReaction(), c.reaction);
        // A new body must discard the old reading, otherwise a former vapor message would still
        // answer as vapor.
        const Message plain = m.copyWith({.body = QStringLiteral("neu")});
        EXPECT_EQ(plain.bodyObject(), nullptr);
        EXPECT_FALSE(plain.isVapor());
        // The other direction: a plain record given a reaction body has to be classified afresh.
        const Message nowReaction =
            plain.copyWith({.body = Message::encodeReactionBody(QStringLiteral("😀"), QStringLiteral("m1"))});
        EXPECT_TRUE(nowReaction.isReaction());
    }
    // The display form of a vapor reply keeps the body's reading.
    const Message vaporReply = textMessage(Message::encodeVaporBody(QStringLiteral("psst"), 30, QStringLiteral("m0"),
                                                                    QStringLiteral("anna"), QStringLiteral("vorher")));
    const Message shown = vaporReply.forDisplay();
    EXPECT_EQ(shown.replyToId(), QStringLiteral("m0"));
    EXPECT_EQ(shown.bodyObject(), vaporReply.bodyObject());
}
