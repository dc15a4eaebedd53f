// The window position rule: the display holding the pointer, its visible area, no rounding.
#include <gtest/gtest.h>

#include "desktop/app/window_position.h"

namespace brenvoly {
namespace {

// Builds a display with its two visible fields passed in separately, so a row can leave either one
// absent.
Display display(int id, QSizeF size, std::optional<QPointF> visiblePos, std::optional<QSizeF> visibleSize) {
    Display d;
    d.id = id;
    d.size = size;
    d.visiblePosition = visiblePos;
    d.visibleSize = visibleSize;
    return d;
}

// Each expected corner is the visible position plus half the space the window leaves over. On the
// second display, x is 1920 + (2560 - 1200) / 2 = 2600.
TEST(WindowPosition, Table) {
    const Display primary = display(0, {1920, 1080}, QPointF(0, 0), QSizeF(1920, 1080));
    const Display menuBar = display(0, {1440, 900}, QPointF(0, 25), QSizeF(1440, 875));
    // The visible height is 40 short of the full height, so centring in the full 1440 would give y
    // 320 and not the expected 300.
    const Display second = display(1, {2560, 1440}, QPointF(1920, 0), QSizeF(2560, 1400));
    const Display noPosition = display(2, {800, 600}, std::nullopt, std::nullopt);
    struct Row {
        const char* name;
        Display primary;
        QList<Display> all;
        QPointF pointer;
        QSizeF window;
        QPointF expected;
    };
    // The menu bar row adds the visible offset after halving: 25 + (875 - 800) / 2 = 62.5, and the
    // half must survive.
    const QList<Row> rows = {
        {"pointer on the primary", primary, {primary, second}, {100, 100}, {1200, 800}, {360, 140}},
        {"pointer on the second display", primary, {primary, second}, {2000, 10}, {1200, 800}, {2600, 300}},
        {"pointer on no display: the primary", primary, {primary, second}, {-50, -50}, {1200, 800}, {360, 140}},
        {"right edge belongs to the next display", primary, {primary, second}, {1920, 0}, {1200, 800}, {2600, 300}},
        {"menu bar: centred in the visible height", menuBar, {menuBar}, {10, 30}, {1200, 800}, {120, 62.5}},
        {"odd sizes give half pixels", primary, {primary}, {1, 1}, {1201, 801}, {359.5, 139.5}},
        {"a display without a visible position never matches", primary, {noPosition, primary}, {10, 10}, {1200, 800},
         {360, 140}},
    };
    for (const Row& r : rows) {
        // Names the row in a failure message, since all rows share the two checks below.
        SCOPED_TRACE(r.name);
        const QPointF p = centredWindowPosition(r.window, r.primary, r.all, r.pointer);
        EXPECT_DOUBLE_EQ(p.x(), r.expected.x());
        EXPECT_DOUBLE_EQ(p.y(), r.expected.y());
    }
}

}  // namespace
}  // namespace brenvoly
