#include "brenvoly_ui/common/text_elide.h"

#include <QList>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "shared/util/text_cut.h"

namespace brenvoly::ui {

QString elideToWidth(const QString& text, const QFontMetrics& metrics, int width) {
    // Only a start of four UTF-16 units per pixel is measured, so a text of a megabyte costs what
    // a short one does. A text that goes on after such a start is shown cut even if the rest
    // had no width: only characters without width fit that densely.
    const qsizetype bound = std::max<qsizetype>(64, 4 * static_cast<qsizetype>(std::max(width, 0)));
    const bool longer = text.size() > bound;
    const QString head = longer ? text::cutTo(text, bound) : text;
    if (!longer && metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    const QString ellipsis(QChar(0x2026));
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
        if (metrics.horizontalAdvance(text.left(stops[mid]) + ellipsis) <= width) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (best < 0) {
        return ellipsis;
    }
    return head.left(stops[best]) + ellipsis;
}

}  // namespace brenvoly::ui
