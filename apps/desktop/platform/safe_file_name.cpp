#include "desktop/platform/safe_file_name.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace brenvoly {

namespace {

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

QString cleaned(const QString& name) {
    // The last part of a path with either kind of separator.
    const QString last = name.split(QRegularExpression(QStringLiteral("[/\\\\]"))).constLast();
    QString out;
    out.reserve(std::min<qsizetype>(last.size(), SafeFileName::kMaxUnits * 2));
    for (const char32_t c : last.toUcs4()) {
        if (unwanted(c)) continue;
        // A blank of any kind becomes a plain one.
        if (QChar::isSpace(c)) {
            out += QLatin1Char(' ');
            continue;
        }
        out += QString::fromUcs4(&c, 1);
        if (out.size() > SafeFileName::kMaxUnits * 2) break;
    }
    // Nothing hidden and nothing that a file system trims on its own.
    qsizetype start = 0;
    while (start < out.size() && (out[start] == QLatin1Char('.') || out[start] == QLatin1Char(' '))) ++start;
    qsizetype end = out.size();
    while (end > start && (out[end - 1] == QLatin1Char('.') || out[end - 1] == QLatin1Char(' '))) --end;
    return out.mid(start, end - start);
}

// The first `units` of `text`, never half a surrogate pair.
QString cut(const QString& text, qsizetype units) {
    if (text.size() <= units) return text;
    if (units > 0 && text[units - 1].isHighSurrogate()) --units;
    return text.left(units);
}

}  // namespace

QString SafeFileName::of(const QString& name, const QString& fallback) {
    const QString clean = cleaned(name);
    if (clean.isEmpty()) return fallback;
    QString result = cut(clean, kMaxUnits);
    while (result.endsWith(QLatin1Char('.')) || result.endsWith(QLatin1Char(' '))) result.chop(1);
    return result.isEmpty() ? fallback : result;
}

QString SafeFileName::withExtension(const QString& name, const QString& extension, const QString& fallbackStem) {
    QString stem = cleaned(name);
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) stem.truncate(dot);
    while (stem.endsWith(QLatin1Char('.')) || stem.endsWith(QLatin1Char(' '))) stem.chop(1);
    const QString suffix = QLatin1Char('.') + extension;
    stem = cut(stem, kMaxUnits - suffix.size());
    while (stem.endsWith(QLatin1Char('.')) || stem.endsWith(QLatin1Char(' '))) stem.chop(1);
    if (stem.isEmpty()) stem = fallbackStem;
    return stem + suffix;
}

}  // namespace brenvoly
