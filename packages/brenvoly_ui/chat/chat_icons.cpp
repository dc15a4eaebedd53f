/*
 * Turns a ChatIcon into paths on a 24-unit grid and paints them in one colour. shapeOf returns two
 * paths, lines to stroke and areas to fill; paintChatIcon scales the grid to the target rectangle
 * and draws both, and chatIcon runs it over a set of pixmaps to make a QIcon. The shapes hold no
 * colour and no pixel size, so a new icon needs a case in shapeOf and a name in the enum.
 */
#include "brenvoly_ui/chat/chat_icons.h"

#include <QPainterPath>
#include <QPixmap>

namespace brenvoly::ui {

namespace {

QPainterPath circle(qreal cx, qreal cy, qreal r) {
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

// Joins the points in order; the first one starts the line. With closed set, the last edge runs
// back to the start and gives a proper corner there instead of two line ends, as outlines such as
// the file sheet need.
QPainterPath poly(std::initializer_list<QPointF> points, bool closed = false) {
    QPainterPath p;
    bool first = true;
    for (const QPointF& pt : points) {
        if (first) {
            p.moveTo(pt);
            first = false;
        } else {
            p.lineTo(pt);
        }
    }
    if (closed) {
        p.closeSubpath();
    }
    return p;
}

QPainterPath rect(qreal x, qreal y, qreal w, qreal h, qreal r = 2) {
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// Stroked outline and filled parts of one icon on the 24-unit grid.
struct Shape {
    QPainterPath stroke;
    QPainterPath fill;
};

// p is the stroked path; parts meant to be solid go to s.fill. addPath appends a separate figure,
// whereas lineTo and the curves go on from the current point, so hand-drawn curves start with a
// moveTo.
Shape shapeOf(ChatIcon icon) {
    Shape s;
    QPainterPath& p = s.stroke;
    switch (icon) {
    case ChatIcon::Clock:
        p.addPath(circle(12, 12, 9));
        p.addPath(poly({{12, 7}, {12, 12}, {15.5, 14}}));
        break;
    case ChatIcon::Check: p.addPath(poly({{4, 12.5}, {9.5, 18}, {20, 6.5}})); break;
    case ChatIcon::DoubleCheck:
        p.addPath(poly({{1.5, 12.5}, {7, 18}, {17, 6.5}}));
        p.addPath(poly({{11, 16}, {13, 18}, {23, 6.5}}));
        break;
    case ChatIcon::Reply:
    case ChatIcon::Undo:
        p.addPath(poly({{9, 5}, {3, 11}, {9, 17}}));
        p.moveTo(3, 11);
        p.cubicTo(12, 11, 21, 11, 21, 20);
        break;
    // The reply arrow mirrored at x = 12: each x becomes 24 - x, so 9 turns into 15 and the tail
    // ends at 3 instead of 21.
    case ChatIcon::Forward:
        p.addPath(poly({{15, 5}, {21, 11}, {15, 17}}));
        p.moveTo(21, 11);
        p.cubicTo(12, 11, 3, 11, 3, 20);
        break;
    case ChatIcon::Play: s.fill.addPath(poly({{7, 4.5}, {19.5, 12}, {7, 19.5}}, true)); break;
    case ChatIcon::Bolt:
        s.fill.addPath(poly({{14, 1.5}, {4.5, 13.5}, {11, 13.5}, {9.5, 22.5}, {19.5, 9.5}, {13, 9.5}}, true));
        break;
    case ChatIcon::Pause:
        s.fill.addPath(rect(6, 5, 4, 14, 1));
        s.fill.addPath(rect(14, 5, 4, 14, 1));
        break;
    case ChatIcon::Download:
        p.addPath(poly({{12, 3}, {12, 15}}));
        p.addPath(poly({{7, 10}, {12, 15}, {17, 10}}));
        p.addPath(poly({{4, 17}, {4, 20}, {20, 20}, {20, 17}}));
        break;
    case ChatIcon::File:
    case ChatIcon::Pdf:
    case ChatIcon::Audio:
        p.addPath(poly({{6, 2.5}, {14, 2.5}, {19, 7.5}, {19, 21.5}, {6, 21.5}}, true));
        p.addPath(poly({{14, 2.5}, {14, 7.5}, {19, 7.5}}));
        // The three icons share the sheet with its folded corner and differ in what is added here;
        // File adds nothing.
        if (icon == ChatIcon::Pdf) {
            p.addPath(poly({{9, 12}, {16, 12}}));
            p.addPath(poly({{9, 15}, {16, 15}}));
            p.addPath(poly({{9, 18}, {13, 18}}));
        } else if (icon == ChatIcon::Audio) {
            p.addPath(poly({{11, 18}, {11, 11}, {15, 10}}));
            s.fill.addPath(circle(10, 18, 1.8));
        }
        break;
    case ChatIcon::Image:
    case ChatIcon::BrokenImage:
    case ChatIcon::ImageMissing:
        p.addPath(rect(3, 4, 18, 16));
        p.addPath(poly({{3, 17}, {9, 11}, {13, 15}, {16, 12}, {21, 17}}));
        s.fill.addPath(circle(15.5, 8.5, 1.6));
        if (icon == ChatIcon::BrokenImage) {
            p.addPath(poly({{12, 2}, {10, 9}, {14, 12}, {11, 22}}));
        } else if (icon == ChatIcon::ImageMissing) {
            p.addPath(poly({{2, 2}, {22, 22}}));
        }
        break;
    case ChatIcon::Film:
        p.addPath(rect(3, 4, 18, 16));
        p.addPath(poly({{7, 4}, {7, 20}}));
        p.addPath(poly({{17, 4}, {17, 20}}));
        p.addPath(poly({{3, 12}, {21, 12}}));
        break;
    case ChatIcon::Close:
        p.addPath(poly({{6, 6}, {18, 18}}));
        p.addPath(poly({{18, 6}, {6, 18}}));
        break;
    case ChatIcon::Attach:
        p.moveTo(16, 7);
        p.lineTo(8.5, 14.5);
        p.cubicTo(6.5, 16.5, 9.5, 19.5, 11.5, 17.5);
        p.lineTo(19, 10);
        p.cubicTo(22, 7, 17, 2, 14, 5);
        p.lineTo(6, 13);
        p.cubicTo(2, 17, 8, 23, 12, 19);
        p.lineTo(18, 13);
        break;
    case ChatIcon::Mic:
        p.addPath(rect(9, 2.5, 6, 12, 3));
        p.moveTo(5.5, 11);
        p.cubicTo(5.5, 19.5, 18.5, 19.5, 18.5, 11);
        p.addPath(poly({{12, 17.5}, {12, 21.5}}));
        p.addPath(poly({{8.5, 21.5}, {15.5, 21.5}}));
        break;
    case ChatIcon::Send: s.fill.addPath(poly({{3, 3.5}, {21.5, 12}, {3, 20.5}, {5.5, 12}}, true)); break;
    case ChatIcon::Bin:
    case ChatIcon::DeleteForever:
        p.addPath(poly({{4, 6.5}, {20, 6.5}}));
        p.addPath(poly({{9, 6.5}, {9, 3.5}, {15, 3.5}, {15, 6.5}}));
        p.addPath(poly({{6, 6.5}, {7, 21}, {17, 21}, {18, 6.5}}));
        if (icon == ChatIcon::DeleteForever) {
            p.addPath(poly({{9.5, 11}, {14.5, 16}}));
            p.addPath(poly({{14.5, 11}, {9.5, 16}}));
        } else {
            p.addPath(poly({{10, 10}, {10, 17}}));
            p.addPath(poly({{14, 10}, {14, 17}}));
        }
        break;
    case ChatIcon::StopCircle:
        p.addPath(circle(12, 12, 9.5));
        s.fill.addPath(rect(8, 8, 8, 8, 1));
        break;
    case ChatIcon::Copy:
        p.addPath(rect(8, 8, 12, 13));
        p.addPath(poly({{16, 8}, {16, 3}, {4, 3}, {4, 16}, {8, 16}}));
        break;
    case ChatIcon::Checklist:
        p.addPath(poly({{3, 6}, {5, 8}, {8.5, 4}}));
        p.addPath(poly({{3, 15}, {5, 17}, {8.5, 13}}));
        p.addPath(poly({{11.5, 6.5}, {21, 6.5}}));
        p.addPath(poly({{11.5, 15.5}, {21, 15.5}}));
        break;
    case ChatIcon::Pin:
    case ChatIcon::PinOutline: {
        // Both pins stroke the head, and Pin fills it as well, so the two keep the same outline
        // when one replaces the other.
        QPainterPath head = poly({{8, 3}, {16, 3}, {15, 10}, {18, 14}, {6, 14}, {9, 10}}, true);
        if (icon == ChatIcon::Pin) {
            s.fill.addPath(head);
        }
        p.addPath(head);
        p.addPath(poly({{12, 14}, {12, 21.5}}));
        break;
    }
    case ChatIcon::Bell:
    case ChatIcon::BellOff:
        p.moveTo(5, 17);
        p.lineTo(19, 17);
        p.cubicTo(17, 15, 17.5, 13, 17.5, 10);
        p.cubicTo(17.5, 3, 6.5, 3, 6.5, 10);
        p.cubicTo(6.5, 13, 7, 15, 5, 17);
        p.addPath(poly({{10, 20.5}, {14, 20.5}}));
        if (icon == ChatIcon::BellOff) {
            p.addPath(poly({{3, 3}, {21, 21}}));
        }
        break;
    case ChatIcon::Archive:
    case ChatIcon::Unarchive:
        p.addPath(rect(3, 4, 18, 5, 1));
        p.addPath(poly({{5, 9}, {5, 20}, {19, 20}, {19, 9}}));
        if (icon == ChatIcon::Archive) {
            p.addPath(poly({{10, 13}, {14, 13}}));
        } else {
            p.addPath(poly({{12, 18}, {12, 12}}));
            p.addPath(poly({{9.5, 14.5}, {12, 12}, {14.5, 14.5}}));
        }
        break;
    case ChatIcon::Hand:
        p.moveTo(8, 13);
        p.lineTo(8, 5.5);
        p.cubicTo(8, 3.5, 11, 3.5, 11, 5.5);
        p.lineTo(11, 11);
        p.moveTo(11, 9);
        p.cubicTo(11, 7, 14, 7, 14, 9);
        p.lineTo(14, 11);
        p.moveTo(14, 10);
        p.cubicTo(14, 8, 17, 8, 17, 10);
        p.lineTo(17, 15);
        p.cubicTo(17, 19, 15, 21.5, 12, 21.5);
        p.cubicTo(9, 21.5, 7, 19.5, 5, 15);
        p.cubicTo(4, 12.5, 6.5, 11.5, 8, 14);
        break;
    case ChatIcon::Link:
        // Radius 3.5 is half the height 7, which makes each link a capsule; the two overlap by one
        // unit, from 11.5 to 12.5.
        p.addPath(rect(2.5, 8.5, 10, 7, 3.5));
        p.addPath(rect(11.5, 8.5, 10, 7, 3.5));
        break;
    }
    return s;
}

}  // namespace

// Leaves the painter as it was, through save and restore, so it can be called in the middle of
// painting a row. In a rectangle that is not square the icon takes the shorter side and sits at
// the top left.
void paintChatIcon(QPainter& painter, ChatIcon icon, const QRectF& r, const QColor& color) {
    const Shape shape = shapeOf(icon);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(r.topLeft());
    // The pen is scaled along: in a 48-pixel rectangle the scale is 2 and the 2-unit line becomes
    // 4 pixels wide. Translating comes first, as r is in the caller's units.
    const qreal scale = std::min(r.width(), r.height()) / 24.0;
    painter.scale(scale, scale);
    if (!shape.stroke.isEmpty()) {
        QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape.stroke);
    }
    if (!shape.fill.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(shape.fill);
    }
    painter.restore();
}

QIcon chatIcon(ChatIcon icon, const QColor& color) {
    QIcon result;
    for (int size : {16, 18, 20, 22, 24, 28, 32, 48}) {
        for (qreal ratio : {1.0, 2.0}) {
            // Logical size times ratio: 16 at ratio 2 is a 32 x 32 pixmap. With the ratio set on
            // the pixmap, the painter still works in 16 x 16 units.
            QPixmap pm(QSize(size, size) * ratio);
            pm.setDevicePixelRatio(ratio);
            // A new pixmap has undefined content, so it is cleared before drawing.
            pm.fill(Qt::transparent);
            QPainter painter(&pm);
            paintChatIcon(painter, icon, QRectF(0, 0, size, size), color);
            // Painting has to be finished before the pixmap is handed to the icon.
            painter.end();
            result.addPixmap(pm);
        }
    }
    return result;
}

}  // namespace brenvoly::ui
