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
    if (!longer && metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    // Every cluster boundary is a candidate (the whole start too, when the text goes on after
    // it); the widths grow with the position, so search.
    QList<qsizetype> stops;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    for (qsizetype p = finder.toNextBoundary(); p > 0 && (p < head.size() || (longer && p == head.size()));
         p = finder.toNextBoundary()) {
        stops << p;
    }
    qsizetype lo = 0;
    qsizetype hi = stops.size() - 1;
    qsizetype best = -1;
    while (lo <= hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (metrics.horizontalAdvance(head.left(stops[mid]) + kEllipsis) <= width) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (best < 0) {
        return kEllipsis;
    }
    return head.left(stops[best]) + kEllipsis;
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
