/*
 * Finds the display under the pointer, then centres the window in that display's visible area,
 * using the full size and the origin (0, 0) where the visible values are absent.
 */
#include "desktop/app/window_position.h"

namespace brenvoly {

Display displayHoldingPointer(const Display& primary, const QList<Display>& displays, QPointF pointer) {
    for (const Display& d : displays) {
        if (!d.visiblePosition) continue;
        const QPointF origin = *d.visiblePosition;
        if (pointer.x() >= origin.x() && pointer.x() < origin.x() + d.size.width() && pointer.y() >= origin.y() &&
            pointer.y() < origin.y() + d.size.height()) {
            return d;
        }
    }
    return primary;
}

QPointF centredWindowPosition(QSizeF windowSize, const Display& primary, const QList<Display>& displays,
                              QPointF pointer) {
    const Display d = displayHoldingPointer(primary, displays, pointer);
    const QSizeF visibleSize = d.visibleSize.value_or(d.size);
    const QPointF visiblePosition = d.visiblePosition.value_or(QPointF(0, 0));
    // With a visible area of 1440 by 875 at (0, 25) and a window of 1000 by 600, x is 0 + 720 -
    // 500 = 220 and y is 25 + 437.5 - 300 = 162.5.
    const double x = visiblePosition.x() + visibleSize.width() / 2 - windowSize.width() / 2;
    const double y = visiblePosition.y() + (visibleSize.height() / 2 - windowSize.height() / 2);
    return {x, y};
}

}  // namespace brenvoly
