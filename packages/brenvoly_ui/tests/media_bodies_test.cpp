// The media bodies' rules: values read from the metadata, icons by type, voice durations, and
// the quote block and reply bar.
#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/media_info.h"
#include "brenvoly_ui/chat/message_bubble.h"
#include "brenvoly_ui/chat/reply_preview.h"
#include "chat_test_messages.h"

#include <QTest>
#include <gtest/gtest.h>

namespace brenvoly {
namespace {

using namespace testmsg;

// Each row pairs a message with the four values mediaInfoOf must give for it. The resolver puts a
// fixed host before whatever path it gets, so an expected address also shows that the stored path
// went through it. The last two rows expect an empty address, not the bare host: when fileUrl is
// absent, or is a number and not text, the host must not appear alone.
TEST(MediaBodies, MetadataValuesAndDefaults) {
    auto resolve = [](const QString& p) { return QStringLiteral("https://m.test") + p; };
    struct Case {
        const char* name;
        Message message;
        QString fileName;
        QString type;
        std::int64_t size;
        QString address;
    } cases[] = {
        {"file without type", media("f", "file", {{"fileUrl", "/d"}, {"fileSize", 1536}}), "Datei",
         "application/octet-stream", 1536, "https://m.test/d"},
        {"size cut to whole", media("f", "file", {{"fileUrl", "/d"}, {"fileSize", 99.9}}), "Datei",
         "application/octet-stream", 99, "https://m.test/d"},
        {"video defaults", media("v", "video", {{"fileUrl", "/v"}}), "Video", "video/mp4", 0, "https://m.test/v"},
        {"named pdf", media("f", "file", {{"fileUrl", "/a.pdf"}, {"fileName", "Bericht.pdf"}, {"fileType", "application/pdf"}}),
         "Bericht.pdf", "application/pdf", 0, "https://m.test/a.pdf"},
        {"no address: nothing to fetch", withMeta(Message("x", peer, me, "{}", MessageType::file, at(9, 0),
                                                          MessageStatus::delivered), {{"fileName", "x"}}),
         "x", "application/octet-stream", 0, ""},
        {"address of another kind", withMeta(Message("x", peer, me, "{}", MessageType::image, at(9, 0),
                                                     MessageStatus::delivered), {{"fileUrl", 7}}),
         "Datei", "application/octet-stream", 0, ""},
    };
    for (const auto& c : cases) {
        const MediaInfo info = mediaInfoOf(c.message, resolve);
        EXPECT_EQ(info.name, c.fileName) << c.name;
        EXPECT_EQ(info.type, c.type) << c.name;
        EXPECT_EQ(info.size, c.size) << c.name;
        EXPECT_EQ(info.address, c.address) << c.name;
    }
}

TEST(MediaBodies, IconsAndVoiceDurations) {
    using ui::ChatIcon;
    // The row video/x-pdf fixes the precedence: a type that contains pdf gets the Pdf icon
    // although it starts with video, so the PDF rule has to win over the one for the main type.
    // Text and unknown binary types both fall back to File.
    const std::pair<const char*, ChatIcon> icons[] = {
        {"application/pdf", ChatIcon::Pdf}, {"video/x-pdf", ChatIcon::Pdf}, {"image/png", ChatIcon::Image},
        {"video/mp4", ChatIcon::Film},       {"audio/wav", ChatIcon::Audio}, {"text/plain", ChatIcon::File},
        {"application/octet-stream", ChatIcon::File}};
    for (auto [type, icon] : icons) {
        EXPECT_EQ(iconForMimeType(type), icon) << type;
    }
    // Hours are dropped, not shown: 3725 s is 1 h 2 min 5 s and reads 2:05. A fraction is cut, not
    // rounded, so 9.9 gives 0:09, and a number stored as text still counts.
    struct Case {
        const char* name;
        Json meta;
        QString shown;  // as the card shows it (a missing duration runs over 1 s)
    } cases[] = {
        {"65", {{"duration", 65}}, "1:05"},      {"text 12", {{"duration", "12"}}, "0:12"},
        {"3725", {{"duration", 3725}}, "2:05"},  {"missing", Json::object(), "0:01"},
        {"fraction", {{"duration", 9.9}}, "0:09"}, {"not a number", {{"duration", "bald"}}, "0:01"},
        {"negative", {{"duration", -4}}, "0:01"},
    };
    for (const auto& c : cases) {
        const Message m = withMeta(media("a", "audio", {{"fileUrl", "/a"}}), c.meta);
        // The lower bound of 1 is applied here, not by voiceDurationSeconds. The missing,
        // unreadable and negative rows therefore prove only that it returns at most 1 for them.
        EXPECT_EQ(formatVoiceDuration(std::max(1, voiceDurationSeconds(m))), c.shown) << c.name;
    }
}

TEST(MediaBodies, QuoteBlockAndReplyBar) {
    BubbleEnvironment env;
    // Both texts are longer than the reply bar shows: the body has 70 characters and is cut to 60,
    // the name before the @ has 27 and is cut to 24, each followed by an ellipsis.
    const Message quoted = text("q", QString(70, 'x'), at(9, 0), QStringLiteral("a_very_long_user_name_of_25@brenvoly.de"));
    // Only the id q is found. The reply to weg gets no message back and so takes the fallback
    // path, whose quote area answers a hit as plain bubble.
    env.findMessage = [&](const QString& id) -> std::optional<Message> {
        if (id == "q") {
            return quoted;
        }
        return std::nullopt;
    };
    BubbleOptions options;
    MessageBubble found(reply("r", "Antwort", "q"), options, env);
    found.layout(600, at(12, 0), {});
    EXPECT_FALSE(found.quoteRect().isNull());
    EXPECT_EQ(found.hitTest(found.quoteRect().center()).kind, BubbleHitKind::quote);
    MessageBubble orphan(reply("r2", "Antwort", "weg"), options, env);
    orphan.layout(600, at(12, 0), {});
    EXPECT_EQ(orphan.hitTest(orphan.quoteRect().center()).kind, BubbleHitKind::bubble);  // fallback: no tap

    ui::ReplyPreview bar(quoted, {});
    EXPECT_EQ(bar.closeButton(), nullptr);  // without onCancel no close button
    EXPECT_EQ(bar.senderLine(), QString("a_very_long_user_name_of") + QChar(0x2026));
    EXPECT_EQ(bar.previewLine(), QString(60, 'x') + QChar(0x2026));
    int cancelled = 0;
    ui::ReplyPreview withClose(quoted, [&] { ++cancelled; });
    // The bar is sized and shown before the click, so that the close button has a real place in a
    // visible window when the mouse event is sent to it.
    withClose.resize(400, 52);
    withClose.show();
    ASSERT_NE(withClose.closeButton(), nullptr);
    EXPECT_EQ(withClose.closeButton()->toolTip(), "Antwort abbrechen");
    QTest::mouseClick(withClose.closeButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
}

TEST(MediaBodies, BubbleGeometryRules) {
    BubbleEnvironment env;
    BubbleOptions own;
    own.isOwn = true;
    own.lastInGroup = true;
    // 400 wide letters cannot fit on one line, so the bubble is pushed towards its width limit,
    // 650 of the 1000 here.
    MessageBubble a(text("a", QString(400, 'w'), at(9, 0), me), own, env);
    a.layout(1000, at(12, 0), {});
    EXPECT_LE(a.bubbleRect().width(), 650);                 // at most 65 % of the row
    EXPECT_DOUBLE_EQ(a.bubbleRect().right(), 1000 - 8);    // own bubbles at the right, 8 in
    EXPECT_DOUBLE_EQ(a.bubbleRect().top(), 4);             // first of a group: 4 above
    BubbleOptions peerMiddle;
    peerMiddle.firstInGroup = false;
    peerMiddle.lastInGroup = false;
    MessageBubble b(text("b", "kurz"), peerMiddle, env);
    b.layout(1000, at(12, 0), {});
    EXPECT_DOUBLE_EQ(b.bubbleRect().left(), 8);
    EXPECT_DOUBLE_EQ(b.bubbleRect().top(), 1);
    // The row height is a whole number: the lower edge is rounded up, then 1 is added below. A
    // bubble ending at 30.4 would give 31 + 1 = 32.
    EXPECT_EQ(b.height(), static_cast<int>(std::ceil(b.bubbleRect().bottom())) + 1);
    // Reactions lie 10 below the bubble, over its lower edge.
    MessageBubble c(withMeta(text("c", "x"), {{"reactions", {{"a", "🔥"}}}}), BubbleOptions{}, env);
    c.layout(1000, at(12, 0), {});
    EXPECT_DOUBLE_EQ(c.chipRect(0).bottom(), c.bubbleRect().bottom() + 10);
    EXPECT_DOUBLE_EQ(c.chipRect(0).left(), c.bubbleRect().left() + 8);
}

}  // namespace
}  // namespace brenvoly
