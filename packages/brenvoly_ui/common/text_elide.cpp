#include "brenvoly_ui/common/text_elide.h"

#include <QList>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace brenvoly::ui {

namespace {

const QString kEllipsis(QChar(0x2026));

template <typename Metrics, typename Width>
QString elide(const QString& text, const Metrics& metrics, Width width) {
    // Only a start of four UTF-16 units per pixel is measured, so a text of a megabyte costs what
    // a short one does. A text that goes on after such a start is shown cut even if the rest
    // had no width: only characters without width fit that densely.
    const qsizetype bound = std::max<qsizetype>(64, 4 * static_cast<qsizetype>(std::max<Width>(std::ceil(width), 0)));
    const bool longer = text.size() > bound;
    const QString head = longer ? cutToClusters(text, bound) : text;
    const qreal whole = longer ? 0 : metrics.horizontalAdvance(text);
    if (!longer && whole <= width) {
        return text;
    }
    // Every cluster boundary is a candidate (the whole start too, when the text goes on after
    // it); the widths grow with the position.
    QList<qsizetype> stops;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    for (qsizetype p = finder.toNextBoundary(); p > 0 && (p < head.size() || (longer && p == head.size()));
         p = finder.toNextBoundary()) {
        stops << p;
    }
    if (stops.isEmpty()) {
        return kEllipsis;
    }
    // Each measurement shapes the start anew (and a colour emoji's picture is decoded for each),
    // so the search starts where the widths so far say the cut lies, widens from there by doubling
    // steps until it holds the cut, and halves within: two or three measurements where the
    // guess is near, as it is for nearly every text.
    const auto fits = [&](qsizetype i) { return metrics.horizontalAdvance(head.left(stops[i]) + kEllipsis) <= width; };
    const qreal room = width - metrics.horizontalAdvance(kEllipsis);
    const qreal perUnit = longer ? std::max<qreal>(metrics.averageCharWidth(), 1) : whole / std::max<qsizetype>(head.size(), 1);
    const qsizetype guessUnits = room <= 0 ? 0 : static_cast<qsizetype>(room / std::max<qreal>(perUnit, 0.01));
    const qsizetype n = stops.size();
    qsizetype guess = std::upper_bound(stops.cbegin(), stops.cend(), guessUnits) - stops.cbegin() - 1;
    guess = std::clamp<qsizetype>(guess, 0, n - 1);
    qsizetype lo = -1;  // the last stop known to fit (-1: none)
    qsizetype hi = n;   // the first stop known not to fit (n: none)
    if (fits(guess)) {
        lo = guess;
        for (qsizetype step = 1; lo + step < n; step *= 2) {
            if (!fits(lo + step)) {
                hi = lo + step;
                break;
            }
            lo += step;
        }
    } else {
        hi = guess;
        for (qsizetype step = 1; hi - step >= 0; step *= 2) {
            if (fits(hi - step)) {
                lo = hi - step;
                break;
            }
            hi -= step;
        }
    }
    while (hi - lo > 1) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (fits(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (lo < 0) {
        return kEllipsis;
    }
    return head.left(stops[lo]) + kEllipsis;
}

}  // namespace

QString elideToWidth(const QString& text, const QFontMetrics& metrics, int width) {
    return elide(text, metrics, width);
}

QString elideToWidth(const QString& text, const QFontMetricsF& metrics, qreal width) {
    return elide(text, metrics, width);
}

QString lineBreakingText(const QString& text) {
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    flat.replace(QLatin1Char('\r'), QChar::LineSeparator);
    flat.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    return flat;
}

QTextOption lineBreakingOption(Qt::Alignment alignment) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

qreal layOutLines(QTextLayout& layout, int width, Qt::Alignment alignment, qreal* widest) {
    layout.setTextOption(lineBreakingOption(alignment));
    layout.beginLayout();
    qreal y = 0;
    qreal widestLine = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
        widestLine = std::max(widestLine, line.naturalTextWidth());
    }
    layout.endLayout();
    if (widest) *widest = widestLine;
    return y;
}

WrappedLines wrapIntoLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    WrappedLines wrapped;
    maxLines = std::max(maxLines, 1);
    width = std::max<qreal>(width, 1);
    // No more than the lines show: a line's worth of units each, as every one-line text.
    QString flat = boundedText(text, maxLines * kShownLineMaxUnits);
    if (flat.isEmpty()) {
        return wrapped;
    }
    flat = lineBreakingText(flat);
    auto plain = [](QString part) { return part.replace(QChar::LineSeparator, QLatin1Char(' ')); };
    QTextLayout layout(flat, font);
    layout.setTextOption(lineBreakingOption());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const qsizetype end = line.textStart() + line.textLength();
        if (wrapped.lines.size() == maxLines - 1 && end < flat.size()) {
            // The rest of the text: on this one line, cut where it does not fit.
            const QString rest = elideToWidth(plain(flat.mid(line.textStart())).trimmed(), QFontMetricsF(font), width);
            wrapped.lines << rest;
            wrapped.spoken += rest;
            break;
        }
        const QString part = flat.mid(line.textStart(), line.textLength());
        wrapped.spoken += plain(part);
        wrapped.lines << plain(part).trimmed();
    }
    layout.endLayout();
    wrapped.spoken = wrapped.spoken.trimmed();
    return wrapped;
}

}  // namespace brenvoly::ui
