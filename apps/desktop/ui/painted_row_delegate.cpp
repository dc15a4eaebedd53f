/*
 * Keeps one height per top-level model row for the current width, swapping cheap guesses for
 * measured heights as callers ask for them. Model signals arrive through the connections made in
 * watch() and either patch the affected rows or rebuild the lot; guess() fills in fresh heights,
 * and stale() drops the cached offsets and laid-out texts. Position queries go through top(),
 * which recomputes the running sums only after something changed. A width must be set first: while
 * it is negative the vectors stay empty.
 */
#include "desktop/ui/painted_row_delegate.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "brenvoly_ui/common/piecewise_text_layout.h"

namespace brenvoly {

QSize PaintedRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = width_ >= 0 ? width_ : option.rect.width();
    if (!index.isValid()) return {width, 0};
    // A row of another model, or one asked for before a width is set, is measured directly and its
    // height is not stored.
    if (index.model() != model_ || width_ < 0) return {width, measureRow(index, width)};
    measure(index.row());
    return {width, height(index.row())};
}

void PaintedRowDelegate::watch(const QAbstractItemModel* model) {
    if (model_ == model) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    rebuild();
    if (!model) return;
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        // Row numbers mean nothing while the counts differ, for instance before a width is set,
        // when no heights are held at all.
        if (!from.isValid() || !to.isValid() || int(heights_.size()) != model_->rowCount()) return rebuild();
        guess(from.row(), to.row());
        stale();
    });
    // A valid parent means child rows, which have no entry in the heights.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) { parent.isValid() ? void() : insertRows(first, last); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex& parent, int first, int last) { parent.isValid() ? void() : removeRows(first, last); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { rebuild(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { rebuild(); });
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] { rebuild(); });
}

void PaintedRowDelegate::setWidth(int width) const {
    if (width == width_) return;
    width_ = width;
    rebuild();
}

void PaintedRowDelegate::rebuild() const {
    const int rows = model_ && width_ >= 0 ? model_->rowCount() : 0;
    heights_.assign(size_t(rows), 0);
    measured_.assign(size_t(rows), false);
    measuredCount_ = 0;
    measuredHeight_ = 0;
    if (rows > 0) guess(0, rows - 1);
    stale();
}

void PaintedRowDelegate::guess(int first, int last) const {
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    for (int row = first; row <= last; ++row) {
        // A measured height must leave the count and the sum before it is overwritten, or both
        // would go on including a row that is a guess again.
        if (measured_[size_t(row)]) {
            measured_[size_t(row)] = false;
            --measuredCount_;
            measuredHeight_ -= heights_[size_t(row)];
        }
        heights_[size_t(row)] = std::max(0, estimateRow(model_->index(row, 0), width_));
    }
    topsStale_ = true;
}

void PaintedRowDelegate::insertRows(int first, int last) const {
    if (width_ < 0 || !model_) return;
    // With 10 heights held and rows 3 to 4 inserted, the model must now report 12 rows. Any other
    // count means the heights are out of step, so they are built anew.
    if (first < 0 || first > rowCount() || last < first || int(heights_.size()) + (last - first + 1) != model_->rowCount()) return rebuild();
    heights_.insert(heights_.begin() + first, size_t(last - first + 1), 0);
    measured_.insert(measured_.begin() + first, size_t(last - first + 1), false);
    guess(first, last);
    stale();
}

void PaintedRowDelegate::removeRows(int first, int last) const {
    if (width_ < 0 || !model_) return;
    if (first < 0 || last >= rowCount() || last < first || int(heights_.size()) - (last - first + 1) != model_->rowCount()) return rebuild();
    for (int row = first; row <= last; ++row) {
        if (!measured_[size_t(row)]) continue;
        --measuredCount_;
        measuredHeight_ -= heights_[size_t(row)];
    }
    heights_.erase(heights_.begin() + first, heights_.begin() + last + 1);
    measured_.erase(measured_.begin() + first, measured_.begin() + last + 1);
    stale();
}

// Kept layouts are keyed by row number, so after an insertion or removal they could be handed out
// for the wrong row.
void PaintedRowDelegate::stale() const {
    topsStale_ = true;
    keptLayouts_.clear();
}

int PaintedRowDelegate::guessedTextHeight(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    // At width 200 and an average character of 8, 25 characters fit a line, so 60 characters count
    // as 3 lines.
    const double perLine = std::max(1.0, double(std::max(1, width)) / std::max(1, metrics.averageCharWidth()));
    int lines = 0;
    qsizetype units = 0;
    const auto endLine = [&] {
        lines += std::max(1, int(std::ceil(double(units) / perLine)));
        units = 0;
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) endLine();
        else if (c != QLatin1Char('\r')) ++units;
    }
    endLine();
    return lines * metrics.lineSpacing();
}

ui::PiecewiseTextLayout& PaintedRowDelegate::keptLayout(int row, int width,
                                                       const std::function<std::shared_ptr<ui::PiecewiseTextLayout>()>& make) const {
    constexpr size_t kKept = 24;  // a few screens of rows
    for (KeptLayout& k : keptLayouts_) {
        if (k.row == row && k.width == width) {
            k.used = ++layoutUses_;
            return *k.layout;
        }
    }
    // Growing the vector moves the shared pointers, not the layouts, so references returned
    // earlier survive it. They end with eviction or stale() unless someone else holds the layout.
    KeptLayout made{row, width, make(), ++layoutUses_};
    if (keptLayouts_.size() < kKept) {
        keptLayouts_.push_back(std::move(made));
        return *keptLayouts_.back().layout;
    }
    KeptLayout& oldest = *std::min_element(keptLayouts_.begin(), keptLayouts_.end(),
                                           [](const KeptLayout& a, const KeptLayout& b) { return a.used < b.used; });
    oldest = std::move(made);
    return *oldest.layout;
}

bool PaintedRowDelegate::keptLayoutDone(int row, int width) const {
    for (const KeptLayout& k : keptLayouts_) {
        if (k.row == row && k.width == width) return k.layout->isDone();
    }
    return false;
}

int PaintedRowDelegate::height(int row) const {
    return row >= 0 && row < rowCount() ? heights_[size_t(row)] : 0;
}

bool PaintedRowDelegate::isMeasured(int row) const {
    return row >= 0 && row < rowCount() && measured_[size_t(row)];
}

int PaintedRowDelegate::measure(int row, const QDeadlineTimer& until, bool keepLayout) const {
    // Zero means "no change", whether the row is unknown, already measured or not finished in
    // time.
    if (row < 0 || row >= rowCount() || measured_[size_t(row)] || !model_) return 0;
    const std::optional<int> measured = measureRowUntil(model_->index(row, 0), width_, until);
    if (!measured) return 0;
    if (!keepLayout) {
        for (KeptLayout& k : keptLayouts_) {
            // Real uses count from 1, so 0 makes this layout the minimum at the next eviction.
            if (k.row == row) k.used = 0;
        }
    }
    const int height = std::max(0, *measured);
    const int change = height - heights_[size_t(row)];
    heights_[size_t(row)] = height;
    measured_[size_t(row)] = true;
    ++measuredCount_;
    measuredHeight_ += height;
    if (change != 0) topsStale_ = true;
    return change;
}

int PaintedRowDelegate::measuredRows(int width) const { return width == width_ ? measuredCount_ : 0; }

int PaintedRowDelegate::nextUnmeasured(int from) const {
    if (measuredCount_ == rowCount()) return rowCount();
    const auto at = std::find(measured_.begin() + std::clamp(from, 0, rowCount()), measured_.end(), false);
    return int(at - measured_.begin());
}

qint64 PaintedRowDelegate::top(int row) const {
    if (topsStale_) {
        // Heights 20, 30, 10 give tops 0, 20, 50, 60; the extra last entry is the total height.
        tops_.resize(heights_.size() + 1);
        qint64 y = 0;
        for (size_t i = 0; i < heights_.size(); ++i) {
            tops_[i] = y;
            y += heights_[i];
        }
        tops_[heights_.size()] = y;
        topsStale_ = false;
    }
    return tops_[size_t(std::clamp(row, 0, rowCount()))];
}

qint64 PaintedRowDelegate::totalHeight() const { return top(rowCount()); }

int PaintedRowDelegate::rowAt(qint64 y) const {
    if (y < 0) return -1;
    // Called for its side effect: it brings tops_ up to date before the search.
    top(0);
    // The last row whose top lies at or above y.
    const auto after = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
    // With tops 0, 20, 50, 60, y = 20 finds 50 at index 2 and so gives row 1. At y = 60 the row
    // found is the last one, and the next test turns it into 3, below the list.
    const int row = int(after - tops_.begin()) - 1;
    if (row >= rowCount() - 1 && y >= tops_.back()) return rowCount();
    return row;
}

}  // namespace brenvoly
