#include "desktop/ui/painted_list_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

namespace brenvoly {

PaintedListView::PaintedListView(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    measureTimer_.setSingleShot(true);
    measureTimer_.setInterval(0);
    connect(&measureTimer_, &QTimer::timeout, this, [this] { measureSome(); });
    repaintTimer_.setSingleShot(true);
    repaintTimer_.setInterval(0);
    connect(&repaintTimer_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
}

void PaintedListView::setRowDelegate(PaintedRowDelegate* delegate) {
    setItemDelegate(delegate);
    if (delegate) delegate->watch(model());
    scheduleDelayedItemsLayout();
}

PaintedRowDelegate* PaintedListView::rowDelegate() const { return qobject_cast<PaintedRowDelegate*>(itemDelegate()); }

void PaintedListView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    if (PaintedRowDelegate* d = rowDelegate()) d->watch(model);
}

// ---- Heights and place ---------------------------------------------------------------------------

PaintedRowDelegate* PaintedListView::heights() const {
    PaintedRowDelegate* d = rowDelegate();
    if (!d || !model()) return nullptr;
    auto* self = const_cast<PaintedListView*>(this);
    if (d->watched() != model()) d->watch(model());
    if (expectedFor_ != rowsChanged_ && d->width() >= 0 && d->rowCount() == model()->rowCount()) {
        // New rows, none measured, that overflow the list as guessed: the bar is likely to come.
        // They are measured at the width they keep once it does (it comes only when the measured
        // ones overflow the list, and the expectation ends where they all fit).
        self->expectedFor_ = rowsChanged_;
        self->barExpected_ = !barShown_ && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && d->measuredRows(d->width()) == 0 &&
                             d->totalHeight() > viewport()->height();
    }
    const int width = rowWidth();
    if (d->width() != width || d->rowCount() != model()->rowCount()) {
        // The rows break their lines anew: the entry the list is placed at stays where it was,
        // as far into it as before.
        int anchor = -1;
        double into = 0;
        if (d->width() >= 0 && d->rowCount() == model()->rowCount() && d->rowCount() > 0) {
            anchor = std::clamp(placeRow(), 0, d->rowCount() - 1);
            const int h = d->height(anchor);
            into = h > 0 ? double(offset_ - d->top(anchor)) / h : 0;
        }
        d->setWidth(-1);
        d->setWidth(width);
        if (anchor >= 0 && anchor < d->rowCount()) self->offset_ = d->top(anchor) + qint64(into * d->height(anchor));
        self->measureLater();
    }
    return d;
}

int PaintedListView::rowWidth() const {
    const int width = viewport()->width();
    if (!barExpected_ || barShown_) return width;
    return std::max(1, width - (barExtent_ > 0 ? barExtent_ : verticalScrollBar()->sizeHint().width()));
}

int PaintedListView::firstShownRow() const {
    const PaintedRowDelegate* d = rowDelegate();
    if (!d || d->rowCount() == 0) return -1;
    return std::clamp(d->rowAt(offset_), 0, d->rowCount() - 1);
}

int PaintedListView::placeRow() const {
    const PaintedRowDelegate* d = rowDelegate();
    return d && anchorRow_ >= 0 && anchorRow_ < d->rowCount() ? anchorRow_ : firstShownRow();
}

void PaintedListView::measureKeepingPlace(int row, const QDeadlineTimer& until, bool keepLayout) {
    PaintedRowDelegate* d = rowDelegate();
    // With the turn's slice spent, the row keeps its guess until a later turn.
    if (!d || d->isMeasured(row) || until.hasExpired()) return;
    const int anchor = placeRow();
    const qint64 anchorAt = d->top(anchor) - offset_;
    if (d->measure(row, until, keepLayout) == 0) return;
    if (atEnd_) {
        offset_ = d->totalHeight() - viewport()->height();
    } else if (row < anchor) {
        offset_ = d->top(anchor) - anchorAt;
    }
    offset_ = std::clamp<qint64>(offset_, 0, std::max<qint64>(0, d->totalHeight() - viewport()->height()));
}

QDeadlineTimer PaintedListView::slice() const {
    // One slice for all the list measures and lays out until the window's event loop runs again
    // (a key, the scrolling it leads to and the frame after it share one).
    if (!sliceRunning_) {
        slice_ = QDeadlineTimer(kMeasureSlice);
        sliceRunning_ = true;
        QTimer::singleShot(0, this, [this] { sliceRunning_ = false; });
    }
    return slice_;
}

void PaintedListView::settle() {
    const QDeadlineTimer slice = this->slice();
    // The bar as the rows measured so far say, the rows in sight, and the bar as they say. Where
    // it comes or goes, the rows in sight are measured again at their new width (in the same
    // slice) as the list is resized.
    settleScrollBar();
    PaintedRowDelegate* d = heights();
    if (!d) return;
    const int shown = viewport()->height();
    for (;;) {
        const int row = d->nextUnmeasured(std::max(0, d->rowAt(offset_)));
        if (row >= d->rowCount() || d->top(row) >= offset_ + shown) break;
        measureKeepingPlace(row, slice);
        if (slice.hasExpired()) break;
    }
    if (settleScrollBar() && !(d = heights())) return;
    if (d->measuredRows(d->width()) < d->rowCount()) measureLater();
    placeScrollBar();
}

bool PaintedListView::barWanted() const {
    const PaintedRowDelegate* d = rowDelegate();
    if (!d || d->width() < 0) return barShown_;
    const int shown = viewport()->height();
    // Guessed rows decide nothing: a guess may be far off, and every change of the width (as the
    // bar comes or goes) makes every row a guess again.
    if (barShown_) return d->measuredRows(d->width()) < d->rowCount() || d->totalHeight() > shown;
    if (fitWithBar_ == std::pair(size(), rowsChanged_)) return false;
    return d->measuredHeight() > shown;
}

bool PaintedListView::settleScrollBar() {
    if (barWaiting_ || verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded || !isVisible()) return false;
    const bool wanted = barWanted();
    if (barExpected_ && !wanted) {
        // The rows measured at the width they would keep with the bar all fit without it: they
        // take the whole width again.
        const PaintedRowDelegate* d = rowDelegate();
        if (d && d->measuredRows(d->width()) == d->rowCount()) barExpected_ = false;
    }
    if (wanted == barShown_) return false;
    barWaiting_ = true;
    barShown_ = wanted;
    barExpected_ = false;
    const int before = viewport()->width();
    if (wanted) fitWithBar_.reset();
    else fitWithBar_ = std::pair(size(), rowsChanged_);
    // The bar's range says whether it shows; the area lays the bar and the rows out again at once
    // (not with the call it posts for a new range, nor by running posted calls here: that would
    // also end the turn's slice).
    placeScrollBar();
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (wanted && viewport()->width() < before) barExtent_ = before - viewport()->width();
    barWaiting_ = false;
    return true;
}

void PaintedListView::measureLater() {
    if (!measureTimer_.isActive()) measureTimer_.start();
}

void PaintedListView::measureSome() {
    settleScrollBar();
    PaintedRowDelegate* d = heights();
    if (!d) return;
    // The rows in sight first, then the others from the top, until the slice is spent. A row too
    // costly for one slice is measured on over the next ones.
    const QDeadlineTimer slice = this->slice();
    const qint64 before = offset_;
    const int first = std::max(0, d->rowAt(offset_));
    bool shownChanged = false;
    for (int row = d->nextUnmeasured(first); row < d->rowCount() && d->top(row) < offset_ + viewport()->height();
         row = d->nextUnmeasured(row + 1)) {
        measureKeepingPlace(row, slice);
        shownChanged = true;
        if (slice.hasExpired()) break;
    }
    for (int row = d->nextUnmeasured(0); row < d->rowCount() && !slice.hasExpired(); row = d->nextUnmeasured(row + 1)) {
        const bool shown = d->top(row) < offset_ + viewport()->height() && d->top(row) + d->height(row) > offset_;
        measureKeepingPlace(row, slice, shown);
    }
    if (settleScrollBar()) {
        if (!(d = heights())) return;
        shownChanged = true;
    }
    placeScrollBar();
    if (shownChanged || offset_ != before) viewport()->update();
    if (d->measuredRows(d->width()) < d->rowCount()) measureLater();
}

void PaintedListView::placeAt(qint64 offset) {
    offset_ = offset;
    placeScrollBar();
    viewport()->update();
}

void PaintedListView::scrollByPixels(qint64 pixels) {
    const PaintedRowDelegate* d = rowDelegate();
    const qint64 last = d && d->width() >= 0 ? std::max<qint64>(0, d->totalHeight() - viewport()->height()) : 0;
    anchorRow_ = -1;
    atEnd_ = false;
    placeAt(std::clamp<qint64>(offset_ + pixels, 0, last));
    atEnd_ = last > 0 && offset_ == last;
}

void PaintedListView::placeScrollBar() {
    const PaintedRowDelegate* d = rowDelegate();
    const qint64 total = d && d->width() >= 0 ? d->totalHeight() : 0;
    const int shown = viewport()->height();
    const qint64 last = std::max<qint64>(0, total - shown);
    if (atEnd_) offset_ = last;
    offset_ = std::clamp<qint64>(offset_, 0, last);
    QScrollBar* bar = verticalScrollBar();
    placing_ = true;
    // Where the list decides on its bar, a range says it shows, none that it does not.
    qint64 range = last;
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded) range = barShown_ ? std::max<qint64>(1, last) : 0;
    bar->setRange(0, int(std::min<qint64>(range, INT_MAX)));
    bar->setPageStep(std::max(1, shown));
    bar->setSingleStep(std::max(1, 3 * fontMetrics().lineSpacing()));
    bar->setValue(int(std::min<qint64>(offset_, INT_MAX)));
    placing_ = false;
    rowHeightsChanged();
}

void PaintedListView::scrollContentsBy(int, int) {
    if (!placing_) {
        // Scrolled by the user: the place is where the bar says, and the end holds the list only
        // while it stays there.
        QScrollBar* bar = verticalScrollBar();
        offset_ = bar->value();
        anchorRow_ = -1;
        atEnd_ = bar->maximum() > 0 && bar->value() == bar->maximum();
    }
    viewport()->update();
}

void PaintedListView::updateGeometries() {
    heights();
    placeScrollBar();
    QAbstractItemView::updateGeometries();
}

void PaintedListView::doItemsLayout() {
    heights();
    QAbstractItemView::doItemsLayout();
    measureLater();
}

void PaintedListView::reset() {
    // New rows: the list stays where it was scrolled to, as far as they reach.
    QAbstractItemView::reset();
    ++rowsChanged_;
    atEnd_ = false;
    anchorRow_ = -1;
    pressedRow_ = -1;
    scheduleDelayedItemsLayout();
}

void PaintedListView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    settle();
    viewport()->update();
}

void PaintedListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    ++rowsChanged_;
    if (parent.isValid()) return scheduleDelayedItemsLayout();
    // Rows that come above the row the list is placed at push it down by their height (as the
    // delegate guesses them, right after this): the list goes with it. At its top or its end the
    // list stays there.
    const PaintedRowDelegate* d = rowDelegate();
    const int count = end - start + 1;
    const int place = placeRow();
    if (anchorRow_ >= start) anchorRow_ += count;
    if (place >= 0 && start <= place && !atEnd_) {
        if (offset_ == 0) {
            anchorRow_ = -1;
        } else if (d && d->width() >= 0 && d->watched() == model() && d->rowCount() + count == model()->rowCount()) {
            for (int row = start; row <= end; ++row) offset_ += std::max(0, d->estimateRow(model()->index(row, 0, rootIndex()), d->width()));
        }
    }
    scheduleDelayedItemsLayout();
}

void PaintedListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    ++rowsChanged_;
    if (parent.isValid()) return scheduleDelayedItemsLayout();
    // Rows that go from above the row the list is placed at take their height with them: the list
    // goes up with the row. Where that row goes itself, the place is the first row shown.
    const PaintedRowDelegate* d = rowDelegate();
    const int place = placeRow();
    if (anchorRow_ > end) anchorRow_ -= end - start + 1;
    else if (anchorRow_ >= start) anchorRow_ = -1;
    if (place > end && offset_ > 0 && !atEnd_ && d && d->width() >= 0 && d->watched() == model() && d->rowCount() == model()->rowCount()) {
        offset_ = std::max<qint64>(0, offset_ - (d->top(end + 1) - d->top(start)));
    }
    scheduleDelayedItemsLayout();
}

void PaintedListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    ++rowsChanged_;
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// ---- Geometry -----------------------------------------------------------------------------------

QRect PaintedListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model()) return {};
    PaintedRowDelegate* d = heights();
    if (!d || index.row() >= d->rowCount()) return {};
    const_cast<PaintedListView*>(this)->measureKeepingPlace(index.row(), slice());
    const qint64 top = std::clamp<qint64>(d->top(index.row()) - offset_, INT_MIN / 2, INT_MAX / 2);
    return QRect(0, int(top), viewport()->width(), d->height(index.row()));
}

QModelIndex PaintedListView::indexAt(const QPoint& point) const {
    const PaintedRowDelegate* d = heights();
    if (!d || point.x() < 0 || point.x() >= viewport()->width()) return {};
    const int row = d->rowAt(offset_ + point.y());
    return row >= 0 && row < d->rowCount() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

int PaintedListView::verticalOffset() const { return int(std::min<qint64>(offset_, INT_MAX)); }

void PaintedListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    PaintedRowDelegate* d = heights();
    if (!d || !index.isValid() || index.row() >= d->rowCount()) return;
    const int row = index.row();
    measureKeepingPlace(row, slice());
    const qint64 top = d->top(row);
    const qint64 height = d->height(row);
    const qint64 shown = viewport()->height();
    qint64 target = offset_;
    switch (hint) {
        case EnsureVisible:
            // A row taller than the list shows its start when reached from above, its end when
            // reached from below; one already in sight stays where it is.
            if (top < offset_) {
                target = height > shown ? top + height - shown : top;
            } else if (top + height > offset_ + shown) {
                if (top < offset_ + shown && height > shown) return;
                target = height > shown ? top : top + height - shown;
            } else {
                return;
            }
            break;
        case PositionAtTop: target = top; break;
        case PositionAtBottom: target = top + height - shown; break;
        case PositionAtCenter: target = top + height / 2 - shown / 2; break;
    }
    atEnd_ = false;
    anchorRow_ = row;
    placeAt(target);
    settle();
}

QModelIndex PaintedListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    PaintedRowDelegate* d = heights();
    if (!d || d->rowCount() == 0) return {};
    const int rows = d->rowCount();
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    const qint64 shown = viewport()->height();
    int row = current;
    switch (action) {
        case MoveUp:
        case MovePrevious: row = current < 0 ? firstShownRow() : current - 1; break;
        case MoveDown:
        case MoveNext: row = current < 0 ? firstShownRow() : current + 1; break;
        case MoveHome: row = 0; break;
        case MoveEnd: row = rows - 1; break;
        case MovePageUp:
            row = current < 0 ? firstShownRow() : d->rowAt(d->top(current) - shown + 1);
            if (row >= current && current > 0) row = current - 1;
            break;
        case MovePageDown:
            row = current < 0 ? firstShownRow() : d->rowAt(d->top(current) + shown);
            if (row <= current) row = current + 1;
            break;
        case MoveLeft:
        case MoveRight: break;
    }
    row = std::clamp(row, 0, rows - 1);
    return model()->index(row, 0, rootIndex());
}

void PaintedListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const PaintedRowDelegate* d = heights();
    if (!d || !selectionModel() || d->rowCount() == 0) return;
    const QRect r = rect.normalized();
    const int first = std::clamp(d->rowAt(offset_ + r.top()), 0, d->rowCount() - 1);
    const int last = std::clamp(d->rowAt(offset_ + r.bottom()), 0, d->rowCount() - 1);
    selectionModel()->select(QItemSelection(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex())), command);
}

QRegion PaintedListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        const QRect first = visualRect(range.topLeft());
        const QRect last = visualRect(range.bottomRight());
        region += QRect(first.topLeft(), last.bottomRight()).intersected(shown);
    }
    return region;
}

// ---- Painting -----------------------------------------------------------------------------------

void PaintedListView::paintEvent(QPaintEvent*) {
    // Measuring the rows in sight and making them ready to paint share the turn's slice: a row
    // not ready whole by then paints what is ready and is painted again in a later turn.
    settle();
    const QDeadlineTimer slice = this->slice();
    PaintedRowDelegate* d = heights();
    if (!d) return;
    QPainter painter(viewport());
    // The rows' width (narrower than the list while its bar is about to come).
    const int width = d->width();
    const int shown = viewport()->height();
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    const QPoint mouse = viewport()->mapFromGlobal(QCursor::pos());
    bool unready = false;
    for (int row = std::max(0, d->rowAt(offset_)); row < d->rowCount(); ++row) {
        const qint64 top = d->top(row) - offset_;
        if (top >= shown) break;
        // A row not measured yet paints what is ready of it within its guessed height (with the
        // focus mark where it is current), and whole once measured, within the next slices.
        const bool measured = d->isMeasured(row);
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(0, int(top), width, d->height(row));
        option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Selected);
        if (isEnabled()) option.state |= QStyle::State_Enabled;
        if (focused && index == current) option.state |= QStyle::State_HasFocus;
        if (underMouse() && option.rect.contains(mouse)) option.state |= QStyle::State_MouseOver;
        // With the slice spent, a row is ready only as far as it is already: it is painted again
        // in a later turn only when something of it is still missing (or it would be painted
        // again and again, where painting alone outlasts a slice).
        const bool ready = slice.hasExpired() ? d->isPrepared(index, width) : d->prepareRow(index, width, slice);
        if (!ready || !measured) unready = true;
        painter.save();
        if (!measured) painter.setClipRect(option.rect);
        d->paint(&painter, option, index);
        painter.restore();
    }
    if (unready) repaintTimer_.start();
}

// ---- Keys, mouse and focus -----------------------------------------------------------------------

void PaintedListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (press && event->modifiers() == Qt::NoModifier) {
        if (!opens_) {
            // Nothing to open here: the key goes on to the window (its default button).
            event->ignore();
            return;
        }
        if (current.isValid()) emit opened(current.row());
        event->accept();
        return;
    }
    // An entry taller than the list is read to its end first: Up, Down, Page Up and Page Down
    // scroll through it before they move on.
    const int key = event->key();
    const bool line = key == Qt::Key_Down || key == Qt::Key_Up;
    const bool page = key == Qt::Key_PageDown || key == Qt::Key_PageUp;
    if ((line || page) && event->modifiers() == Qt::NoModifier && current.isValid()) {
        const bool down = key == Qt::Key_Down || key == Qt::Key_PageDown;
        const QRect entry = visualRect(current);
        const QRect shown = viewport()->rect();
        const int step = line ? 3 * fontMetrics().lineSpacing() : std::max(1, shown.height() - fontMetrics().lineSpacing());
        if (down && entry.top() <= shown.bottom() && entry.bottom() > shown.bottom()) {
            scrollByPixels(std::min(step, entry.bottom() - shown.bottom()));
            event->accept();
            return;
        }
        if (!down && entry.bottom() >= shown.top() && entry.top() < shown.top()) {
            scrollByPixels(-std::min(step, shown.top() - entry.top()));
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
    if (event->modifiers() == Qt::NoModifier && (key == Qt::Key_End || key == Qt::Key_Home)) {
        // End shows the last entry to its end, and keeps it there while the rows above are
        // measured; Home the first from its start.
        anchorRow_ = -1;
        atEnd_ = key == Qt::Key_End;
        placeAt(atEnd_ ? (heights() ? heights()->totalHeight() : 0) : 0);
        settle();
    }
}

void PaintedListView::mousePressEvent(QMouseEvent* event) {
    pressedRow_ = indexAt(event->position().toPoint()).row();
    // The entry under the mouse becomes current where it is: the list does not move under it
    // between the press and the release.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    QListView::mousePressEvent(event);
    setAutoScroll(scrolls);
}

void PaintedListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    const int pressed = std::exchange(pressedRow_, -1);
    if (!opens_ || event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.row() == pressed) emit opened(index.row());
}

void PaintedListView::focusInEvent(QFocusEvent* event) {
    // Screen readers hear the list itself take the focus once this event is handled: the current
    // entry (the one chosen now, or by the click or keys of this turn) is told right after that.
    if (QAccessible::isActive() && !focusToTell_) {
        focusToTell_ = true;
        QTimer::singleShot(0, this, [this] {
            focusToTell_ = false;
            if (hasFocus()) tellScreenReaders(QAccessible::Focus, currentIndex());
        });
    }
    // The focus mark needs an entry to stand on: reached by keyboard with none current yet, the
    // first one in sight, without scrolling. A click leaves the entry to the row it hits.
    if (event->reason() != Qt::MouseFocusReason && !currentIndex().isValid() && model() && model()->rowCount() > 0) {
        setCurrentIndexInPlace(model()->index(std::max(0, firstShownRow()), 0, rootIndex()));
    }
    QListView::focusInEvent(event);
}

// ---- Screen readers ------------------------------------------------------------------------------
// QListView would name the current and the selected entries by their place in its own item layout,
// which this list does not use (it named the list itself): they are named by their row, their place
// among the list's accessible children (the rows of one column, none hidden).

void PaintedListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    if (hasFocus() && !focusToTell_) tellScreenReaders(QAccessible::Focus, current);
}

void PaintedListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    tellScreenReaders(QAccessible::SelectionAdd, selected.isEmpty() ? QModelIndex() : QModelIndex(selected.first().topLeft()));
    tellScreenReaders(QAccessible::SelectionRemove, deselected.isEmpty() ? QModelIndex() : QModelIndex(deselected.first().topLeft()));
}

void PaintedListView::tellScreenReaders(QAccessible::Event type, const QModelIndex& index) {
    if (!QAccessible::isActive() || !index.isValid() || index.model() != model()) return;
    QAccessibleEvent event(this, type);
    event.setChild(index.row());
    QAccessible::updateAccessibility(&event);
}

void PaintedListView::setCurrentIndexInPlace(const QModelIndex& index) {
    if (!selectionModel()) return;
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

}  // namespace brenvoly
