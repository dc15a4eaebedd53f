#include "desktop/ui/painted_list_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

namespace brenvoly {

PaintedListView::PaintedListView(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void PaintedListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (press && event->modifiers() == Qt::NoModifier) {
        if (opens_ && current.isValid()) emit opened(current.row());
        event->accept();
        return;
    }
    // An entry taller than the list is read to its end first: Down and Up scroll through it
    // before they move on.
    const bool down = event->key() == Qt::Key_Down;
    if ((down || event->key() == Qt::Key_Up) && event->modifiers() == Qt::NoModifier && current.isValid()) {
        const QRect entry = visualRect(current);
        const QRect shown = viewport()->rect();
        QScrollBar* bar = verticalScrollBar();
        const int step = 3 * fontMetrics().lineSpacing();
        if (down && entry.bottom() > shown.bottom()) {
            bar->setValue(bar->value() + std::min(step, entry.bottom() - shown.bottom()));
            event->accept();
            return;
        }
        if (!down && entry.top() < shown.top()) {
            bar->setValue(bar->value() - std::min(step, shown.top() - entry.top()));
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void PaintedListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (!opens_ || event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) emit opened(index.row());
}

void PaintedListView::focusInEvent(QFocusEvent* event) {
    // The focus mark needs an entry to stand on: the first one, when none was current yet.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0) setCurrentIndex(model()->index(0, 0));
    QListView::focusInEvent(event);
}

}  // namespace brenvoly
