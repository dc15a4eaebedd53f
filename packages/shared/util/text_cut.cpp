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
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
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
