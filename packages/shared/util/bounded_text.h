#pragma once
// The bounds of a text from outside (a peer's or the server's) and the one way to cut it: names,
// messages, previews, titles, server texts. Whatever a text's length, a label, a tool tip, a
// dialog title or a notification lays out only its bounded start. Lengths are counted in UTF-16
// code units; a cut never splits a surrogate pair, nor a grapheme cluster (an emoji with its
// modifiers, a letter with its combining marks) where the text allows it. Eliding to a width in
// pixels and wrapping into lines are in brenvoly_ui/common/text_elide.h.
#include <QString>

namespace brenvoly {

// How much of a text from outside a widget shows at most, in UTF-16 units:
// a name, a title, a subject, a code, a preview line: more than one line shows at any width;
inline constexpr qsizetype kShownLineMaxUnits = 256;
// a message, a notice, an error text: as much as a chat bubble shows of a message.
inline constexpr qsizetype kShownTextMaxUnits = 4096;

// `text` cut to `maxUnits` UTF-16 units with `ellipsis` ("…") appended when longer. It reads no
// more of the text than the bound. A first cluster longer than the bound (a letter with thousands
// of marks) is cut inside, between two characters.
QString boundedText(const QString& text, qsizetype maxUnits, const QString& ellipsis = QString(QChar(0x2026)));

// The largest cluster boundary at or before `maxUnits` (0 when the first cluster is longer).
qsizetype clusterCutPosition(const QString& text, qsizetype maxUnits);

// The text itself when it fits, else its first whole clusters up to `maxUnits` units (no "…").
QString cutToClusters(const QString& text, qsizetype maxUnits);

}  // namespace brenvoly
