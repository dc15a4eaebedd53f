#pragma once
// The start of a text from outside (a peer's or the server's) that a widget shows: names,
// messages, previews, titles, server texts. Whatever a text's length, a label, a tool tip, a
// dialog title or a notification lays out only its bounded start.
#include <QString>

namespace brenvoly {

// How much of a text from outside a widget shows at most, in UTF-16 units:
// a name, a title, a subject, a code: more than one line shows at any width;
inline constexpr qsizetype kShownLineMaxUnits = 256;
// a message, a notice, an error text: as much as a chat bubble shows of a message.
inline constexpr qsizetype kShownTextMaxUnits = 4096;

// `text` cut to `maxUnits` UTF-16 units with "…" when longer. The cut keeps surrogate pairs and,
// where the text allows it, grapheme clusters whole; it reads no more of the text than the bound.
QString boundedText(const QString& text, qsizetype maxUnits);

}  // namespace brenvoly
