#pragma once
// The faint grid behind the sign-in screens: 1 px lines in orange at opacity 0.03 every 28 px,
// vertical from x = 0 and horizontal from y = 0, while inside the size.
#include <QSize>

class QPainter;

namespace brenvoly::ui {

class AuthGridPainter {
public:
    static constexpr int kSpacing = 28;
    static void paint(QPainter& painter, const QSize& size);
};

}  // namespace brenvoly::ui
