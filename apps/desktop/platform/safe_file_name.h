#pragma once
// A file name from outside (a peer's message, the server) made fit to be offered in a save dialog
// and written as it shows. Every such name goes through here before it reaches a file dialog or
// the file system.
// - Only its last part is kept (no folder, no "." or ".."), with no leading dot (nothing hidden,
//   nothing like ".bashrc"), no leading blank or "~" (the file dialog reads "~" and "~user" as a
//   home folder) and no trailing dots or blanks.
// - A double quote becomes a single one: the file dialog reads a name holding double quotes as a
//   list of names and takes the quoted ones.
// - No control, format or direction-override characters (no line feeds, no NUL, no U+202E that
//   shows "exe.wav" as "vaw.exe"); a zero-width joiner stays only between two emoji it joins.
// - At most `kMaxUnits` UTF-16 units and `kMaxBytes` bytes of UTF-8, cut between two characters
//   as shown (grapheme clusters; between code points only where a single one is longer than the
//   room), with its extension kept whole.
// What is left empty becomes the fallback.
#include <QString>

namespace brenvoly {

class SafeFileName {
public:
    static constexpr qsizetype kMaxUnits = 120;
    // A name on Linux file systems holds at most 255 bytes. Where a file system has no unnamed
    // temporary files, a save (QSaveFile) first writes a sibling named after the file with a dot
    // and six characters appended, so that much stays free.
    static constexpr qsizetype kMaxBytes = 255 - 7;
    // The longest last part after a dot that `of` keeps whole as the name's extension.
    static constexpr qsizetype kMaxExtensionUnits = 16;

    // `name` made safe; `fallback` when nothing of it is left.
    static QString of(const QString& name, const QString& fallback);
    // As `of`, with `extension` (e.g. "wav") as the name's only extension: another one is
    // replaced, a missing one added.
    static QString withExtension(const QString& name, const QString& extension, const QString& fallbackStem);
};

}  // namespace brenvoly
