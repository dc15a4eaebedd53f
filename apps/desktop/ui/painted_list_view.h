#pragma once
// A list whose rows a delegate paints, for lists of any length from the server (real contacts,
// support tickets, a ticket's messages, the administrators' inquiries): no widget per entry, the
// texts of each row offered to screen readers through the model's accessible roles. One tab stop:
// the arrow, page, Home and End keys move between the entries, and Enter, Space or a click open
// the current one where the list opens anything (elsewhere those keys go on to the window). Rows
// take the list's width; it never scrolls sideways and it scrolls by pixels.
//
// What the list costs follows what it shows: the rows' heights are kept by its PaintedRowDelegate
// for the list's width; the rows in sight are measured before they are painted, and the others,
// guessed until then, a slice of at most kMeasureSlice at a time between which the window
// answers. While rows change height, or rows come or go above it, the entry the list is placed at
// stays where it is on screen (at the end, the list stays at the end). A row may be of any
// height: Up, Down, Page Up and Page Down read a row taller than the list through before they
// move on. Screen readers hear the row the keyboard is on, by the row's text (the model's
// accessible roles).
//
// The vertical scroll bar follows measured rows only, so that a list settles whatever its rows'
// guesses: it comes once the rows measured so far overflow the list, and goes only when every row
// is measured and all fit.
#include <QAccessible>
#include <QListView>
#include <QTimer>
#include <chrono>
#include <optional>
#include <utility>

#include "desktop/ui/painted_row_delegate.h"

namespace brenvoly {

class PaintedListView : public QListView {
    Q_OBJECT
public:
    // The longest the list measures in one go before the window answers again.
    static constexpr std::chrono::milliseconds kMeasureSlice{50};

    explicit PaintedListView(QWidget* parent = nullptr);

    // Whether Enter, Space and a click open an entry (announced with opened()).
    void setOpensEntries(bool opens) { opens_ = opens; }
    // The delegate that paints the rows and keeps their heights.
    void setRowDelegate(PaintedRowDelegate* delegate);
    PaintedRowDelegate* rowDelegate() const;

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;
    void reset() override;

signals:
    void opened(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = {}) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // The rows' heights or the list's height changed (measured, or the rows changed).
    virtual void rowHeightsChanged() {}
    // Makes `index` the current entry where the list is, without scrolling to it.
    void setCurrentIndexInPlace(const QModelIndex& index);

private:
    // The delegate's heights for the viewport's width (the place in the list kept).
    PaintedRowDelegate* heights() const;
    // Until when the list may measure and lay out rows before the window answers again: one slice
    // of kMeasureSlice a turn of the event loop. Each row goes on by a piece at least, also when
    // it has passed.
    QDeadlineTimer slice() const;
    // Measures the rows in sight (within the slice); the rest follows later.
    void settle();
    // Measures `row` as far as `until` allows, keeping the entry the list is placed at where it is
    // on screen.
    void measureKeepingPlace(int row, const QDeadlineTimer& until, bool keepLayout = true);
    void measureLater();
    // The width the rows are laid out at: the viewport's, or while the bar is expected, what is left
    // of it once the bar comes.
    int rowWidth() const;
    // Whether the scroll bar should show, as the measured rows say.
    bool barWanted() const;
    // Lets the scroll bar come or go now where the measured rows say so (and with it the rows'
    // width change); whether it did.
    bool settleScrollBar();
    void measureSome();
    void placeAt(qint64 offset);
    // Scrolls by `pixels`, as the reader does (the place is no longer kept at a row or the end).
    void scrollByPixels(qint64 pixels);
    void placeScrollBar();
    int firstShownRow() const;
    // Tells screen readers of `event` (the focus, a row selected or no longer) on the entry at
    // `index`.
    void tellScreenReaders(QAccessible::Event event, const QModelIndex& index);
    // The row the list is placed at: the one it keeps in place, else the first shown.
    int placeRow() const;

    bool opens_ = false;
    mutable bool atEnd_ = false;       // kept at the end while rows above change height
    mutable int anchorRow_ = -1;       // the row kept in place while others change height (-1: the first shown)
    mutable qint64 offset_ = 0;        // the list's top within all rows
    int pressedRow_ = -1;
    bool placing_ = false;     // the list sets its scroll bar itself
    bool barWaiting_ = false;  // the scroll bar is being shown or hidden
    bool barShown_ = false;    // whether the list shows its scroll bar (its range says so to the area)
    mutable bool barExpected_ = false;  // new rows overflow the list as guessed
    int barExtent_ = -1;                // how much narrower the bar makes the rows, once seen
    quint64 rowsChanged_ = 0;           // counts the changes of the rows
    mutable quint64 expectedFor_ = 0;   // the rows the bar was last expected (or not) for
    // The list's size and rows when it last gave its bar back because every row fit with it: at
    // the wider width they are not given the bar again (a text may break otherwise there).
    std::optional<std::pair<QSize, quint64>> fitWithBar_;
    QTimer measureTimer_;
    QTimer repaintTimer_;  // paints again rows that were not ready to paint whole
    mutable QDeadlineTimer slice_;
    mutable bool sliceRunning_ = false;
    bool focusToTell_ = false;  // the current entry is told once the list is heard taking the focus
};

}  // namespace brenvoly
