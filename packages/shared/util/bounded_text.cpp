#include "shared/util/bounded_text.h"

#include <algorithm>

#include "shared/util/text_cut.h"

namespace brenvoly {

QString boundedText(const QString& text, qsizetype maxUnits) {
    if (text.size() <= maxUnits) {
        return text;
    }
    qsizetype at = text::cutPosition(text, maxUnits);
    if (at == 0) {
        // One cluster longer than the bound (a letter with thousands of marks): cut inside it, but
        // never between the halves of a surrogate pair.
        at = std::max<qsizetype>(maxUnits, 0);
        if (at > 0 && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate()) {
            --at;
        }
    }
    return text.left(at) + QChar(0x2026);
}

}  // namespace brenvoly
