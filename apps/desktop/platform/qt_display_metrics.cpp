/*
 * Turns the screens Qt reports into Display values, reading them anew on each call, so nothing is
 * cached when monitors change.
 */
#include "desktop/platform/qt_display_metrics.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace brenvoly {

namespace {
Display toDisplay(const QScreen* screen, int id) {
    Display d;
    d.id = id;
    // Without a screen, only the id is set and the other fields keep their defaults.
    if (!screen) return d;
    d.name = screen->name();
    d.size = QSizeF(screen->geometry().size());
    const QRect available = screen->availableGeometry();
    d.visiblePosition = QPointF(available.topLeft());
    d.visibleSize = QSizeF(available.size());
    d.scaleFactor = screen->devicePixelRatio();
    return d;
}
}  // namespace

Display QtDisplayMetrics::primaryDisplay() const {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // The id is the index in screens(), so it matches the ids of allDisplays(); with no primary
    // screen indexOf gives -1.
    return toDisplay(primary, static_cast<int>(screens.indexOf(primary)));
}

QList<Display> QtDisplayMetrics::allDisplays() const {
    QList<Display> out;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) out.append(toDisplay(screens.at(i), i));
    return out;
}

QPointF QtDisplayMetrics::cursorScreenPoint() const { return QPointF(QCursor::pos()); }

}  // namespace brenvoly
