#pragma once
// Texts a peer or the server can send that are hard to lay out: one word of a megabyte, twenty
// thousand lines, markup, right-to-left runs, a letter under thousands of combining marks, long
// emoji sequences. Used by the tests, the gallery and the benchmarks.
#include <QList>
#include <QString>

namespace brenvoly::testing {

struct HostileText {
    const char* name;
    QString text;
};

inline constexpr qsizetype kMebibyte = 1024 * 1024;

// `unit` repeated until the text has at least `units` UTF-16 units.
inline QString repeatedTo(const QString& unit, qsizetype units) {
    return unit.repeated((units + unit.size() - 1) / unit.size());
}

// One word of 1 MiB units without a space.
inline QString mebibyteWord() {
    return repeatedTo(QStringLiteral("Donaudampfschifffahrt"), kMebibyte);
}

// 1 MiB units in 20,000 lines.
inline QString twentyThousandLines() {
    QString text;
    text.reserve(kMebibyte + 64);
    const qsizetype perLine = kMebibyte / 20000 - 1;
    for (int i = 0; i < 20000; ++i) {
        QString line = QStringLiteral("Zeile %1 ").arg(i + 1);
        line += QString(perLine - line.size(), QLatin1Char('z'));
        text += line;
        if (i + 1 < 20000) {
            text += QLatin1Char('\n');
        }
    }
    return text;
}

// Texts that hold many UTF-16 units per character shown, so a guess of their height from their
// length is far too high: 130 families (four people joined by zero-width joiners, 11 units each,
// one picture), letters under stacked accents, and other joined emoji sequences.
inline QList<HostileText> overGuessedTexts() {
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    QString accents;
    for (QChar letter : QStringLiteral("Ausweis bitte zeigen ")) {
        accents += letter;
        if (letter.isLetter()) accents += QStringLiteral("\u0301\u0308\u0323\u0330\u0303\u0304\u0311\u0324");
    }
    const QString joined = QStringLiteral("\U0001F469\U0001F3FD\u200D\U0001F4BB\U0001F3F3\uFE0F\u200D\U0001F308"
                                          "\U0001F9D1\U0001F3FF\u200D\U0001F91D\u200D\U0001F9D1\U0001F3FB\U0001F441\uFE0F\u200D\U0001F5E8\uFE0F ");
    return {
        {"families", family.repeated(130)},
        {"stacked_accents", accents.repeated(12)},
        {"joined_emoji", joined.repeated(40)},
    };
}

inline QList<HostileText> hostileTexts() {
    return {
        {"word_1mib", mebibyteWord()},
        {"lines_20000", twentyThousandLines()},
        {"markup", repeatedTo(QStringLiteral("<b>fett</b> <img src=\"file:///dev/zero\"> &amp;&lt;br&gt; "), kMebibyte)},
        {"rtl", repeatedTo(QStringLiteral("שלום עולם مرحبا بالعالم abc "), kMebibyte)},
        {"combining", QStringLiteral("e") + QString(kMebibyte, QChar(0x0301))},
        {"emoji", repeatedTo(QStringLiteral("👩‍👩‍👧‍👦🏳️‍🌈👍🏽🇩🇪"), kMebibyte)},
    };
}

}  // namespace brenvoly::testing
