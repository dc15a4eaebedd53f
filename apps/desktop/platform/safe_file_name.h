#pragma once
// A file name from outside (a peer's message) made fit to be offered in a save dialog: only its
// last part (no folder, no "." or ".."), no leading dot (nothing hidden, nothing like ".bashrc"),
// no control, format or direction-override characters (no line feeds, no NUL, no U+202E that
// shows "exe.wav" as "vaw.exe"), no trailing dots or blanks, at most `kMaxUnits` UTF-16 units.
// What is left empty becomes the fallback.
#include <QString>

namespace brenvoly {

class SafeFileName {
public:
    static constexpr qsizetype kMaxUnits = 120;

    // `name` made safe; `fallback` when nothing of it is left.
    static QString of(const QString& name, const QString& fallback);
    // As `of`, with `extension` (e.g. "wav") as the name's only extension: another one is
    // replaced, a missing one added.
    static QString withExtension(const QString& name, const QString& extension, const QString& fallbackStem);
};

}  // namespace brenvoly
