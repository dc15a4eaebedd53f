#pragma once
// Cutting display texts to a length counted in UTF-16 code units. A cut never splits a
// surrogate pair or a grapheme cluster (an emoji with its modifiers, a letter with its
// combining marks): it moves back to the last cluster boundary at or before the limit.
#include <QString>

namespace brenvoly::text {

// The largest cluster boundary at or before `maxUnits` (0 when the first cluster is longer).
qsizetype cutPosition(const QString& text, qsizetype maxUnits);

// The text itself when it fits, else its first clusters up to `maxUnits` units.
QString cutTo(const QString& text, qsizetype maxUnits);

// As `cutTo`, with `ellipsis` appended when something was cut.
QString cutWithEllipsis(const QString& text, qsizetype maxUnits, const QString& ellipsis = QString(QChar(0x2026)));

}  // namespace brenvoly::text
