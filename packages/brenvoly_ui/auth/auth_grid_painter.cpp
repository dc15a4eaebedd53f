/*
 * Draws the grid in two passes between save() and restore(), so the caller's pen and render hints
 * come back unchanged.
 */
#include "brenvoly_ui/auth/auth_grid_painter.h"

#include <QPainter>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

void AuthGridPainter::paint(QPainter& painter, const QSize& size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(withOpacity(colors::orange, 0.03), 1));
    // A width of 60 gives lines at x = 0, 28 and 56.
    for (int x = 0; x < size.width(); x += kSpacing) {
        painter.drawLine(x, 0, x, size.height() - 1);
    }
    for (int y = 0; y < size.height(); y += kSpacing) {
        painter.drawLine(0, y, size.width() - 1, y);
    }
    painter.restore();
}

}  // namespace brenvoly::ui
