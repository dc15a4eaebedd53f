#pragma once
// Where the main window opens: centred in the visible area of the display that holds the
// pointer, or of the primary display when none does. Real numbers, no rounding, no clamping.
#include <QList>
#include <QPointF>
#include <QSizeF>

#include "desktop/platform/display_metrics.h"

namespace brenvoly {

// The display whose rectangle (visible position, full size; left and top edges inside, right and
// bottom edges outside) contains `pointer`, the first in list order; `primary` when none does.
// A display without a visible position never matches.
Display displayHoldingPointer(const Display& primary, const QList<Display>& displays, QPointF pointer);

// Top-left corner of a window of `windowSize` centred in the chosen display's visible area.
QPointF centredWindowPosition(QSizeF windowSize, const Display& primary, const QList<Display>& displays,
                              QPointF pointer);

}  // namespace brenvoly
