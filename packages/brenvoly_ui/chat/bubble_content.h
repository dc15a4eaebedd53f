#pragma once
// What a message bubble shows for one message, as plain data: which body, which texts, which
// marks. The painting bubble (message_bubble.h) lays this out; tests read it directly.
#include <QDateTime>
#include <QString>
#include <optional>

#include "shared/models/message.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

enum class BubbleBody { text, reaction, image, video, file, voice };
enum class BubbleFill { own, peer, vaporOwn, vaporPeer, expired };
enum class StatusMark { none, clock, check, doubleCheck, doubleCheckRead };

struct BubbleContent {
    BubbleBody body = BubbleBody::text;
    BubbleFill fill = BubbleFill::peer;
    // Text body: the text shown (body, vapor text, or "[leere Vapor-Nachricht]"), at most
    // `kBubbleTextMaxUnits` units and `kBubbleTextMaxLines` lines of it (see bubbleShownText).
    QString text;
    // The text shown is only the start of the message's text (it ends in "…"); the whole text
    // stays in the message and is what copying gives.
    bool textCut = false;
    bool textIsPlaceholder = false;    // "[leere Vapor-Nachricht]": grey, italic
    bool forwarded = false;            // "[Weitergeleitet]" above the text
    bool vapor = false;                // vapor chip above the body
    QString vaporLabel;                // "nach Lesen", "30s", "1m", "1h"
    bool expired = false;              // "Nachricht aufgelöst" replaces the body
    QString reactionEmoji;             // reaction-only body
    QString reactionTooltip;           // "Reaktion auf <id>"
    bool hasQuote = false;             // replyToId set
    QString time;                      // HH:mm, local
    StatusMark status = StatusMark::none;
    bool swipeEnabled = true;
};

// How much of a message's text a bubble lays out and paints (as much as any widget shows of a
// text from outside): whatever a peer sends, a bubble costs the same bounded time.
inline constexpr qsizetype kBubbleTextMaxUnits = kShownTextMaxUnits;
inline constexpr int kBubbleTextMaxLines = 200;

// The start of `text` a bubble shows: the text itself when it has at most kBubbleTextMaxUnits
// UTF-16 units and kBubbleTextMaxLines lines, else its first clusters within both bounds and "…".
// `cut` (optional) tells whether something was left out.
QString bubbleShownText(const QString& text, bool* cut = nullptr);

// Flags of the message's metadata: set only when the value is exactly true.
bool metadataFlag(const Message& message, const char* key);
// A text value of the metadata, empty when missing or not text.
QString metadataText(const Message& message, const char* key);

// `expired`: the bubble's own countdown has reached zero.
BubbleContent describeBubble(const Message& message, bool isOwn, bool expired, bool selectionMode);

// "nach Lesen" below 1 s; "45s"; whole minutes "m"; whole hours "h" from 3600 s.
QString formatVaporTimer(std::optional<int> seconds);
// The countdown text: minutes, ":", seconds with two digits (75 -> "1:15").
QString formatCountdown(int seconds);
// "HH:mm" of `time` in local time.
QString formatBubbleTime(const QDateTime& time);
// The text of the actions dialog and the accessibility label.
QString messageDisplayText(const Message& message);
// "wird gesendet", "gesendet", "zugestellt", "gelesen".
QString statusWord(MessageStatus status);
// "Nachricht von dir, hallo, um 09:05, gelesen".
QString bubbleAccessibleLabel(const Message& message, bool isOwn, const QString& senderName, bool expired);

}  // namespace brenvoly
