// A peer's session description as the call's guards read it, against GStreamer's own SDP parser
// (the one webrtcbin uses): whatever the guards take as plain SDP, the parser reads alike.
#include "desktop/platform/plain_sdp.h"

#include <QStringList>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gtest/gtest.h>
#include <random>

#include "brenvoly_ui/security/safety_words.h"

namespace brenvoly {
namespace {

// What the stack makes of a text: its media sections and the description it then holds.
struct StackReading {
    int mediaSections = 0;
    QString heldText;
};

StackReading readByTheStack(const QString& text) {
    gst_init(nullptr, nullptr);
    GstSDPMessage* message = nullptr;
    // As the platform hands a description to webrtcbin.
    gst_sdp_message_new_from_text(text.toUtf8().constData(), &message);
    StackReading out;
    if (!message) return out;
    out.mediaSections = static_cast<int>(gst_sdp_message_medias_len(message));
    gchar* held = gst_sdp_message_as_text(message);
    out.heldText = QString::fromUtf8(held);
    g_free(held);
    gst_sdp_message_free(message);
    return out;
}

int mediaLinesOf(const QList<QStringView>& lines) {
    int count = 0;
    for (QStringView line : lines) {
        if (line.startsWith(u"m=")) ++count;
    }
    return count;
}

TEST(PlainSdp, OnlyPlainLinesAreTaken) {
    struct Case {
        const char* name;
        QString text;
        std::optional<QStringList> lines;  // none: refused
    };
    using L = QStringList;
    const std::vector<Case> cases = {
        {"empty", QString(), L{}},
        {"lines ended by CRLF", QStringLiteral("v=0\r\nm=audio 9 RTP/AVP 0\r\na=rtcp-mux\r\n"),
         L{"v=0", "m=audio 9 RTP/AVP 0", "a=rtcp-mux"}},
        {"lines ended by LF", QStringLiteral("v=0\nm=audio 9 RTP/AVP 0\n"), L{"v=0", "m=audio 9 RTP/AVP 0"}},
        {"the last line unended", QStringLiteral("v=0\r\ns=-"), L{"v=0", "s=-"}},
        {"an empty value", QStringLiteral("s=\r\n"), L{"s="}},
        {"an empty value on the last line, unended", QStringLiteral("v=0\r\nm="), std::nullopt},
        {"blanks inside and at the end of a value", QStringLiteral("a=fingerprint:sha-256 AB \t\r\n"),
         L{"a=fingerprint:sha-256 AB \t"}},
        {"text beyond ASCII in a value", QStringLiteral("s=Grüße 😀\r\n"), L{"s=Grüße 😀"}},
        {"a line indented by a tab", QStringLiteral("v=0\r\n\tm=audio 9 RTP/AVP 0\r\n"), std::nullopt},
        {"a line indented by a blank", QStringLiteral("v=0\r\n m=audio 9 RTP/AVP 0\r\n"), std::nullopt},
        {"a line after a no-break space", QStringLiteral("v=0\r\n\u00A0m=audio 9 RTP/AVP 0\r\n"), std::nullopt},
        {"a line after a form feed", QStringLiteral("v=0\r\n\fm=audio 9 RTP/AVP 0\r\n"), std::nullopt},
        {"a carriage return inside a line",
         QStringLiteral("a=x-note:1\ra=fingerprint:sha-256 OLD\r\na=fingerprint:sha-256 NEW\r\n"), std::nullopt},
        {"carriage returns only", QStringLiteral("v=0\rs=-\r"), std::nullopt},
        {"a carriage return at the very end", QStringLiteral("v=0\r\ns=-\r"), std::nullopt},
        {"two carriage returns before a line feed", QStringLiteral("v=0\r\r\n"), std::nullopt},
        {"a NUL", QStringLiteral("v=0\r\nm=audio 9 RTP/AVP 0\r\n") + QChar(u'\0') + QStringLiteral("m=video 9 RTP/AVP 96\r\n"),
         std::nullopt},
        {"a NUL in a value", QStringLiteral("a=one") + QChar(u'\0') + QStringLiteral("two\r\n"), std::nullopt},
        {"an empty line", QStringLiteral("v=0\r\n\r\ns=-\r\n"), std::nullopt},
        {"an empty line at the end", QStringLiteral("v=0\r\n\r\n"), std::nullopt},
        {"a line of one letter", QStringLiteral("v=0\r\nm\r\n"), std::nullopt},
        {"no equals sign after the letter", QStringLiteral("v=0\r\nma=audio\r\n"), std::nullopt},
        {"a blank before the equals sign", QStringLiteral("m =audio 9 RTP/AVP 0\r\n"), std::nullopt},
        {"a digit for the letter", QStringLiteral("1=x\r\n"), std::nullopt},
        {"a letter beyond ASCII", QStringLiteral("ä=x\r\n"), std::nullopt},
        {"a byte order mark first", QStringLiteral("\uFEFFv=0\r\n"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = PlainSdp::lines(c.text);
        ASSERT_EQ(lines.has_value(), c.lines.has_value());
        if (!lines) continue;
        QStringList got;
        for (QStringView line : *lines) got << line.toString();
        EXPECT_EQ(got, *c.lines);
    }
}

// Texts made of pieces a hostile peer would try. For every one taken as plain, GStreamer's parser
// finds as many media sections as there are "m=" lines, and the fingerprint the safety words are
// made from reads the same in the text and in the description the stack then holds.
TEST(PlainSdp, WhatIsTakenTheStackReadsAlike) {
    const QStringList pieces = {
        "v=0", "m=audio 9 RTP/AVP 0", "m=", "m=video", "a=fingerprint:sha-256 AA:BB", "a=fingerprint:sha-1 CC",
        "a=fingerprint:", "a=x-note:1", "s=-", "c=IN IP4 0.0.0.0", "t=0 0", "\r\n", "\r\n", "\n", "\n", "\r", "\t", " ",
        "\u00A0", QString(QChar(u'\0')), "=", "x", "a=", "sha-256", "DD:EE", "\u2028", "ä"};
    std::mt19937 random(20270104);
    int plain = 0;
    int withMedia = 0;
    int withFingerprint = 0;
    for (int i = 0; i < 20000; ++i) {
        QString text;
        const int n = 1 + static_cast<int>(random() % 14);
        for (int k = 0; k < n; ++k) text += pieces[static_cast<int>(random() % pieces.size())];
        const auto lines = PlainSdp::lines(text);
        if (!lines) continue;
        ++plain;
        const StackReading stack = readByTheStack(text);
        const int guardMedia = mediaLinesOf(*lines);
        EXPECT_EQ(guardMedia, stack.mediaSections) << text.toStdString();
        const QString guardFingerprint = SafetyWords::fingerprintAusSdp(text);
        EXPECT_EQ(guardFingerprint, SafetyWords::fingerprintAusSdp(stack.heldText)) << text.toStdString();
        if (guardMedia > 0) ++withMedia;
        if (!guardFingerprint.isEmpty()) ++withFingerprint;
    }
    // The pieces make enough plain texts of each kind for the comparison to mean something.
    EXPECT_GT(plain, 1000);
    EXPECT_GT(withMedia, 300);
    EXPECT_GT(withFingerprint, 300);
}

// The two descriptions seen walking through the guards, as the stack reads them and as the guards
// now do.
TEST(PlainSdp, TheDescriptionsThatWalkedThroughAreRefused) {
    QString indented;
    for (int i = 0; i < 200; ++i) indented += QStringLiteral("\tm=audio 9 UDP/TLS/RTP/SAVPF 96\r\n\ta=mid:%1\r\n").arg(i);
    EXPECT_EQ(readByTheStack(QStringLiteral("v=0\r\n") + indented).mediaSections, 200);
    EXPECT_FALSE(PlainSdp::lines(QStringLiteral("v=0\r\n") + indented).has_value());

    const QString hiding = QStringLiteral(
        "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 96\r\na=x-note:1\ra=fingerprint:sha-256 OLD\r\n"
        "a=fingerprint:sha-256 NEW\r\n");
    EXPECT_EQ(SafetyWords::fingerprintAusSdp(readByTheStack(hiding).heldText), QStringLiteral("NEW"));
    EXPECT_FALSE(PlainSdp::lines(hiding).has_value());
}

}  // namespace
}  // namespace brenvoly
