#pragma once
// The displays and the pointer position, in logical pixels (window centring at start-up).
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace brenvoly {

struct Display {
    int id = 0;
    QString name;
    QSizeF size;                          // full size
    std::optional<QPointF> visiblePosition;  // top-left of the area free of menu bar and dock
    std::optional<QSizeF> visibleSize;
    double scaleFactor = 1.0;
};

class DisplayMetrics {
public:
    virtual ~DisplayMetrics() = default;
    virtual Display primaryDisplay() const = 0;
    virtual QList<Display> allDisplays() const = 0;
    virtual QPointF cursorScreenPoint() const = 0;
};

}  // namespace brenvoly
