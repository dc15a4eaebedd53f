#pragma once
// Laying out a text from outside at a width in pixels: cut to one line with a trailing "…", or
// broken into at most a few lines, the last cut with "…". Every cut lies on a grapheme cluster
// boundary, so an emoji with its modifiers or a letter with its combining marks is either shown
// whole or not at all, and only a bounded start of the text is ever measured. How many units of
// such a text a widget keeps at most, and the cut by units, are in shared/util/bounded_text.h.
// The labels (ElidedLabel, ClampedLabel, WrappingLabel) and painted widgets lay their texts out
// through these.
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include "shared/util/bounded_text.h"

namespace brenvoly::ui {

// `text` itself when it fits into `width`, else its longest cluster-aligned start that fits
// together with "…" (just "…" when not even the first cluster fits). Only a start of four UTF-16
// units per pixel of `width` is measured, whatever the text's length.
QString elideToWidth(const QString& text, const QFontMetrics& metrics, int width);
// The same, measured to fractions of a pixel (for texts a widget paints).
QString elideToWidth(const QString& text, const QFontMetricsF& metrics, qreal width);

// How a text from outside breaks into lines, for every label and widget that wraps one: its line
// feeds (and carriage returns and paragraph separators) break the line, and lines wrap at blanks,
// inside a word only where the word alone is wider than the line. A QTextLayout lays out
// lineBreakingText(text) with lineBreakingOption() so.
QString lineBreakingText(const QString& text);
QTextOption lineBreakingOption(Qt::Alignment alignment = {});
// Lays `layout` (its text set, as lineBreakingText gives it) out in lines of `width` pixels (at
// least 1) by that rule, one under the other from the top; the height of its lines. `widest`, when
// given, takes the widest line's natural width.
qreal layOutLines(QTextLayout& layout, int width, Qt::Alignment alignment = {}, qreal* widest = nullptr);

// A text broken into lines.
struct WrappedLines {
    QStringList lines;  // as they show, without the blanks they were broken at
    QString spoken;     // what shows, as one text for screen readers (lines broken at a blank
                        // joined by it, lines broken inside a word joined without one)
};

// `text` broken into lines of at most `width` pixels in `font` (as lineBreakingText says). At most
// `maxLines` of them;
// when more would follow, the last holds the rest of the text on one line, cut with "…". Lays out
// no more than those lines of the text's start (at most `maxLines` lines' worth of units).
WrappedLines wrapIntoLines(const QString& text, const QFont& font, qreal width, int maxLines);

}  // namespace brenvoly::ui
