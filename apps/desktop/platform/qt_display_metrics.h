#pragma once
// Displays and pointer from QGuiApplication and QCursor.
#include "desktop/platform/display_metrics.h"

namespace brenvoly {

class QtDisplayMetrics : public DisplayMetrics {
public:
    Display primaryDisplay() const override;
    QList<Display> allDisplays() const override;
    QPointF cursorScreenPoint() const override;
};

}  // namespace brenvoly
