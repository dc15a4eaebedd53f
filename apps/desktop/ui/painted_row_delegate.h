#pragma once
// The painting delegate of a PaintedListView and the one place where its rows' heights are kept:
// a height per row for the list's width, each either measured (the row laid out, as it is
// painted) or, until then, guessed cheaply. The heights follow the model's signals (rows inserted,
// removed, changed, moved or reset) and are guessed anew when the width changes; the list
// measures the rows it shows first and the rest a slice at a time.
#include <QDeadlineTimer>
#include <QStyledItemDelegate>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractItemModel;
class QFont;

namespace brenvoly {

namespace ui {
class PiecewiseTextLayout;
}

class PaintedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The row's exact height at `width`. A delegate whose rows need a laid-out text keeps that
    // layout for painting the row (keptLayout).
    virtual int measureRow(const QModelIndex& index, int width) const = 0;
    // The same, or nothing yet when `until` passed first: a row whose text is laid out a piece at
    // a time goes on where it stopped on the next call.
    virtual std::optional<int> measureRowUntil(const QModelIndex& index, int width, const QDeadlineTimer&) const {
        return measureRow(index, width);
    }
    // A guess of the row's height at `width` that costs next to nothing (no text laid out).
    virtual int estimateRow(const QModelIndex& index, int width) const { return measureRow(index, width); }

    // Makes ready what painting the row at `width` takes (its text laid out), as far as `until`
    // allows; whether it is ready. A row painted before it is paints what is ready of it.
    virtual bool prepareRow(const QModelIndex&, int /*width*/, const QDeadlineTimer&) const { return true; }
    // Whether the row is ready to paint at `width` as it is, at no cost (nothing laid out).
    virtual bool isPrepared(const QModelIndex&, int /*width*/) const { return true; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Follows `model`'s signals (rows changed, inserted, removed, moved, reset).
    void watch(const QAbstractItemModel* model);
    const QAbstractItemModel* watched() const { return model_; }
    // The width the heights hold for; a new one makes every row a guess again.
    int width() const { return width_; }
    void setWidth(int width) const;
    int rowCount() const { return static_cast<int>(heights_.size()); }
    // The row's height as known: measured, or guessed.
    int height(int row) const;
    bool isMeasured(int row) const;
    // Measures the row when it is not measured yet, as far as `until` allows (a row not measured
    // whole by then keeps its guess); by how much its height changed.
    // A row measured with `keepLayout` false is not about to be painted: its layout is the first
    // of the kept ones to give way.
    int measure(int row, const QDeadlineTimer& until = QDeadlineTimer(QDeadlineTimer::Forever), bool keepLayout = true) const;
    // How many rows are measured at `width`.
    int measuredRows(int width) const;
    // The height of the rows measured at the width, together (the guessed ones left out).
    qint64 measuredHeight() const { return measuredHeight_; }
    // The first row not measured at or after `from` (rowCount() when none).
    int nextUnmeasured(int from) const;
    // Where a row begins, from the list's top, and the height of all rows.
    qint64 top(int row) const;
    qint64 totalHeight() const;
    // The row at `y` from the list's top (-1 above the first, rowCount() below the last).
    int rowAt(qint64 y) const;

protected:
    // A guess of the height of `text` in `font` wrapped to `width`, with nothing laid out: lines
    // of characters of the font's average width, at least one line per line break.
    static int guessedTextHeight(const QString& text, const QFont& font, int width);
    // The text of `row` for `width`, as far as it is laid out: made by `make` once and kept for the
    // next calls, the last few rows' layouts (a few screens), until the rows or the width change.
    ui::PiecewiseTextLayout& keptLayout(int row, int width, const std::function<std::shared_ptr<ui::PiecewiseTextLayout>()>& make) const;
    // Whether the text of `row` for `width` is kept laid out whole.
    bool keptLayoutDone(int row, int width) const;

private:
    void rebuild() const;
    void guess(int first, int last) const;
    void insertRows(int first, int last) const;
    void removeRows(int first, int last) const;
    void stale() const;

    QPointer<const QAbstractItemModel> model_;
    mutable int width_ = -1;
    mutable std::vector<int> heights_;
    mutable std::vector<bool> measured_;
    mutable int measuredCount_ = 0;
    mutable qint64 measuredHeight_ = 0;
    mutable std::vector<qint64> tops_;  // rowCount() + 1 entries when current
    mutable bool topsStale_ = true;

    struct KeptLayout {
        int row = -1;
        int width = -1;
        std::shared_ptr<ui::PiecewiseTextLayout> layout;
        quint64 used = 0;
    };
    mutable std::vector<KeptLayout> keptLayouts_;
    mutable quint64 layoutUses_ = 0;
};

}  // namespace brenvoly
