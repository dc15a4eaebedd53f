#include "shared/util/bounded_text.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace brenvoly {

qsizetype clusterCutPosition(const QString& text, qsizetype maxUnits) {
    if (maxUnits <= 0) {
        return 0;
    }
    if (text.size() <= maxUnits) {
        return text.size();
    }
    // Whether a cluster ends at `maxUnits` depends on the units before it and the (at most two
    // units of the) character after it: the finder reads only that much, however long the text.
    const QString head = text.left(maxUnits + 2);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    finder.setPosition(maxUnits);
    if (finder.isAtBoundary()) {
        return maxUnits;
    }
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? 0 : previous;
}

QString cutToClusters(const QString& text, qsizetype maxUnits) {
    return text.left(clusterCutPosition(text, maxUnits));
}

QString boundedText(const QString& text, qsizetype maxUnits, const QString& ellipsis) {
    if (text.size() <= maxUnits) {
        return text;
    }
    qsizetype at = clusterCutPosition(text, maxUnits);
    if (at == 0 && maxUnits > 0) {
        // One cluster longer than the bound: cut inside it, but never between the halves of a
        // surrogate pair.
        at = maxUnits;
        if (text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate()) {
            --at;
        }
    }
    return text.left(at) + ellipsis;
}

}  // namespace brenvoly
