#include "desktop/platform/safe_file_name.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace brenvoly {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kEmojiPresentation = 0xFE0F;

bool unwanted(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:        // C0, C1, DEL
    case QChar::Other_Format:         // direction marks and overrides, zero-width characters
    case QChar::Other_Surrogate:      // a half of a pair
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

// Whether `c` may end the part of an emoji before a zero-width joiner (the emoji, a skin tone, the
// emoji presentation selector), and whether it may follow one.
bool endsEmoji(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Symbol_Other || category == QChar::Symbol_Modifier || c == kEmojiPresentation;
}
bool startsEmoji(char32_t c) { return QChar::category(c) == QChar::Symbol_Other; }

// The code point at `i` of `text` and its length in units (a lone surrogate is one unit).
char32_t codePointAt(QStringView text, qsizetype i, qsizetype* units) {
    const QChar first = text[i];
    if (first.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(first, text[i + 1]);
    }
    *units = 1;
    return first.unicode();
}

bool trimmedAtStart(QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' ') || c == QLatin1Char('~'); }
// A joiner that joins nothing after it goes too.
bool trimmedAtEnd(QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' ') || c == QChar(kZeroWidthJoiner); }

QString withoutTrailingDotsAndBlanks(QString text) {
    while (!text.isEmpty() && trimmedAtEnd(text.back())) text.chop(1);
    return text;
}

// Appends to `out` the characters of `text` that may stand in a name, as they may stand there.
void appendCleaned(QString& out, QStringView text) {
    char32_t previous = 0;
    for (qsizetype i = 0, units = 0; i < text.size(); i += units) {
        char32_t c = codePointAt(text, i, &units);
        if (c == kZeroWidthJoiner) {
            // Joins two emoji into one (a family, a profession): kept, as the name shows it.
            qsizetype nextUnits = 0;
            const bool joins = endsEmoji(previous) && i + units < text.size() &&
                               startsEmoji(codePointAt(text, i + units, &nextUnits));
            if (!joins) continue;
        } else if (unwanted(c)) {
            continue;
        } else if (QChar::isSpace(c)) {
            c = U' ';  // a blank of any kind becomes a plain one
        } else if (c == U'"') {
            c = U'\'';  // the file dialog would read the name as a list of quoted names
        }
        out += QString::fromUcs4(&c, 1);
        previous = c;
    }
}

QString cleaned(const QString& name) {
    // The last part of a path with either kind of separator.
    const qsizetype separator = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QStringView last = QStringView(name).mid(separator + 1);
    // Twice the room is read at most: enough for what is cut later. A longer name keeps its
    // extension too.
    const qsizetype read = SafeFileName::kMaxUnits * 2;
    QString out;
    out.reserve(std::min<qsizetype>(last.size(), read + SafeFileName::kMaxExtensionUnits));
    appendCleaned(out, last.left(read));
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (last.size() > read && dot >= read && last.size() - dot <= SafeFileName::kMaxExtensionUnits + 1) {
        appendCleaned(out, last.mid(dot));
    }
    // Nothing hidden, nothing read as a home folder, nothing a file system trims on its own.
    qsizetype start = 0;
    while (start < out.size() && trimmedAtStart(out[start])) ++start;
    return withoutTrailingDotsAndBlanks(out.mid(start));
}

// The longest start of `text` within `maxUnits` UTF-16 units and `maxBytes` bytes of UTF-8 that
// ends between two characters as shown (grapheme clusters), or between two code points where the
// first character alone is longer than that.
QString fittingStart(const QString& text, qsizetype maxUnits, qsizetype maxBytes) {
    qsizetype end = 0;
    qsizetype bytes = 0;
    while (end < text.size()) {
        qsizetype units = 0;
        const char32_t c = codePointAt(text, end, &units);
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (end + units > maxUnits || bytes + size > maxBytes) break;
        end += units;
        bytes += size;
    }
    if (end == text.size()) return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(end);
    if (!graphemes.isAtBoundary()) {
        const qsizetype boundary = graphemes.toPreviousBoundary();
        if (boundary > 0) end = boundary;
    }
    return text.left(end);
}

// `stem` cut so that it and `suffix` stay within the bounds.
QString fittingStem(const QString& stem, const QString& suffix) {
    return withoutTrailingDotsAndBlanks(fittingStart(withoutTrailingDotsAndBlanks(stem), SafeFileName::kMaxUnits - suffix.size(),
                                                     SafeFileName::kMaxBytes - suffix.toUtf8().size()));
}

}  // namespace

QString SafeFileName::of(const QString& name, const QString& fallback) {
    const QString clean = cleaned(name);
    // A short last part after a dot is the name's type: kept whole, the rest cut to make room.
    const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
    const bool typed = dot > 0 && clean.size() - dot - 1 <= kMaxExtensionUnits && !clean.mid(dot).contains(QLatin1Char(' '));
    const QString suffix = typed ? clean.mid(dot) : QString();
    const QString stem = fittingStem(typed ? clean.left(dot) : clean, suffix);
    return stem.isEmpty() ? fallback : stem + suffix;
}

QString SafeFileName::withExtension(const QString& name, const QString& extension, const QString& fallbackStem) {
    QString stem = cleaned(name);
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) stem.truncate(dot);
    const QString suffix = QLatin1Char('.') + extension;
    stem = fittingStem(stem, suffix);
    if (stem.isEmpty()) stem = fallbackStem;
    return stem + suffix;
}

}  // namespace brenvoly
