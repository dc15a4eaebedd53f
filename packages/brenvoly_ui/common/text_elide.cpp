#include "brenvoly_ui/common/text_elide.h"

#include <QList>
#include <QTextBoundaryFinder>

#include "shared/util/bounded_text.h"
#include "shared/util/text_cut.h"

namespace brenvoly::ui {

QString elideToWidth(const QString& whole, const QFontMetrics& metrics, int width) {
    // A text from outside may be megabytes long: only the start that a line can show is measured.
    const QString text = boundedText(whole, kShownLineMaxUnits);
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    const QString ellipsis(QChar(0x2026));
    // Every cluster boundary is a candidate; the widths grow with the position, so search.
    QList<qsizetype> stops;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype p = finder.toNextBoundary(); p > 0 && p < text.size(); p = finder.toNextBoundary()) {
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
    return text::cutWithEllipsis(text, stops[best], ellipsis);
}

}  // namespace brenvoly::ui
