#include "shared/util/text_cut.h"

#include <QTextBoundaryFinder>

namespace brenvoly::text {

qsizetype cutPosition(const QString& text, qsizetype maxUnits) {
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

QString cutTo(const QString& text, qsizetype maxUnits) {
    return text.left(cutPosition(text, maxUnits));
}

QString cutWithEllipsis(const QString& text, qsizetype maxUnits, const QString& ellipsis) {
    if (text.size() <= maxUnits) {
        return text;
    }
    return cutTo(text, maxUnits) + ellipsis;
}

}  // namespace brenvoly::text
