#pragma once
// The right-click menu of a message row: "Antworten", "Kopieren", "Weiterleiten", "Auswählen" and
// "Löschen" (red), in this order, each 48 px high with its icon. It asks and checks nothing: the
// chosen entry's action runs after the menu closed; closing it otherwise runs nothing.
#include <QMenu>
#include <QPoint>
#include <functional>

namespace brenvoly {

class WebContextMenu {
public:
    struct Actions {
        std::function<void()> reply;
        std::function<void()> copy;
        std::function<void()> forward;
        std::function<void()> select;
        std::function<void()> remove;
    };

    // The menu with the five entries (deleted when it closes).
    static QMenu* build(QWidget* parent, Actions actions);
    // Opens the menu at the pointer's global position (moved inside the screen when needed).
    static QMenu* _showContextMenu(QWidget* parent, const QPoint& globalPos, Actions actions);
};

}  // namespace brenvoly
