/*
 * Drives the jump to a chat message against real widgets: a QListView with rows of uneven height
 * and a scroll area that paints its rows itself. Rows become known to ChatJump when painting
 * attaches them to the key of their message id, so a distant row has to be approached by estimate
 * until a paint makes it findable. The tests await the task from jumpTo and compare its result,
 * the scroll bar's movement and the row's final place. They start at the end of the list with the
 * keys of distant rows not mounted, since a row already known would take the direct way.
 */
#include "brenvoly_ui/chat/chat_jump.h"
#include "support/task_wait.h"

#include <QAbstractItemModelTester>
#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QPainter>
#include <QEvent>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace brenvoly {
namespace {

using namespace std::chrono_literals;
using testing::waitTask;

// A timeline of `rows` message rows of varying height; message i has the id "m<i>".
class TimelineModel : public QAbstractListModel {
public:
    using QAbstractListModel::beginResetModel;
    using QAbstractListModel::endResetModel;
    explicit TimelineModel(int rows) : rows_(rows) {}
    // A valid parent is itself a row, and rows of a flat list have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex& index, int role) const override {
        // Rejects invalid indexes and those of another model before their row number is used.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
            return {};
        }
        switch (role) {
            case Qt::DisplayRole:
                return QStringLiteral("Nachricht %1").arg(index.row());
            case Qt::SizeHintRole:
                return QSize(300, heightOf(index.row()));
            case Qt::UserRole:
                return QStringLiteral("m%1").arg(index.row());
            default:
                return {};
        }
    }
    // Heights cycle through 30, 42 and 54 pixels, so a position estimated from the row number is
    // close but not exact. Row 10 gives 10 % 3 = 1 and is 42 high.
    static int heightOf(int row) { return 30 + (row % 3) * 12; }

private:
    int rows_;
};

// Stands in for the chat panel building rows lazily: on every paint of the viewport, the rows
// within a screen of it get their keys attached; the others have none yet.
class LazyRowBuilder : public QObject {
public:
    LazyRowBuilder(QListView* view, ChatJump* jump) : view_(view), jump_(jump) {
        // A scroll area paints on its viewport, so the paint events arrive there and not at the
        // view itself.
        view->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const int h = view_->viewport()->height();
            const QModelIndex top = view_->indexAt(QPoint(1, 0));
            // Starts at the row touching the viewport's upper edge, or at row 0 when no row is
            // found there, and walks downwards.
            for (int row = top.isValid() ? top.row() : 0; row >= 0 && row < view_->model()->rowCount(); ++row) {
                const QModelIndex index = view_->model()->index(row, 0);
                const QRect r = view_->visualRect(index);
                // With a viewport 600 high, rows whose top lies at 1200 or above are attached:
                // those on screen and about one screen below.
                if (r.top() > 2 * h) {
                    break;
                }
                jump_->keyFor(index.data(Qt::UserRole).toString())->attach(index);
            }
        }
        // Lets the paint event go on to the view; returning true would leave the list unpainted.
        return false;
    }

private:
    QListView* view_;
    ChatJump* jump_;
};

class ChatJumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<TimelineModel>(1000);
        // Checks the model's behaviour towards views throughout the test and aborts the run at the
        // first breach.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        view = std::make_unique<QListView>();
        // Makes the scroll bar count pixels. Scrolling by whole rows could not meet the one-pixel
        // tolerance of the position checks.
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setUniformItemSizes(false);
        view->setModel(model.get());
        view->resize(320, 600);
        builder = std::make_unique<LazyRowBuilder>(view.get(), &jump);
        view->show();
        // Layout, scroll range and paint events depend on a window that is really shown, so the
        // steps below have to come after it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Opened at the newest message: only the rows near the end are built.
        bar()->setValue(bar()->maximum());
        // Showing the list painted its top and attached the first rows, m10 among them. Without
        // clearing, the tests for distant rows would start with a key that already has its row.
        jump.clear();
        // Paints at once instead of queueing an update, so the keys of the last rows exist when
        // the next line counts them.
        view->viewport()->repaint();
        ASSERT_GT(jump.keyCount(), 0);
    }

    QScrollBar* bar() const { return view->verticalScrollBar(); }
    // Where the row's top stands in the viewport when the jump put it at the alignment.
    int alignedTop(int row) const {
        // The alignment is a share of the space the row leaves free: 0 puts it at the top edge, 1
        // at the bottom edge. A row 42 high in a viewport of 600 leaves 558 pixels to share out.
        return static_cast<int>(std::lround(ChatJump::kAlignment * (view->viewport()->height() - TimelineModel::heightOf(row))));
    }
    int rowTop(int row) const { return view->visualRect(model->index(row, 0)).top(); }

    // Members are destroyed in reverse order, so the builder goes before the view and the jump it
    // points to, and the view goes before its model.
    ChatJump jump{20ms};
    std::unique_ptr<TimelineModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QListView> view;
    std::unique_ptr<LazyRowBuilder> builder;
};

TEST_F(ChatJumpTest, NothingToFindEndsAtOnceWithoutScrolling) {
    const int before = bar()->value();
    struct Case {
        QAbstractItemView* view;
        int index;
        // The cases are an empty list, a negative index, a negative count and a missing view.
        int count;
    } cases[] = {{view.get(), 5, 0}, {view.get(), -1, 1000}, {view.get(), 5, -3}, {nullptr, 5, 1000}};
    for (const auto& c : cases) {
        QCoro::Task<bool> task = jump.jumpTo(QStringLiteral("m5"), c.view, c.index, c.count);
        // Ready right after the call means that the coroutine ended without waiting for the event
        // loop.
        EXPECT_TRUE(task.isReady());
        EXPECT_FALSE(waitTask(std::move(task), 5s));
        EXPECT_EQ(bar()->value(), before);
    }
}

TEST_F(ChatJumpTest, RowOnScreenIsScrolledIntoViewWithoutAJump) {
    const int row = 990;
    // Rows 990 to 999 are 408 pixels high together, less than the viewport, so row 990 is on
    // screen while the list stands at its end.
    ASSERT_TRUE(jump.keyFor(QStringLiteral("m990"))->mountedIndex(view.get()).isValid());
    const int start = bar()->value();
    QList<int> values;
    QObject::connect(bar(), &QScrollBar::valueChanged, [&](int v) { values << v; });

    EXPECT_TRUE(waitTask(jump.jumpTo(QStringLiteral("m990"), view.get(), row, 1000), 10s));
    EXPECT_NEAR(rowTop(row), alignedTop(row), 1);
    ASSERT_FALSE(values.isEmpty());
    // One animated movement from the start to the end, never a jump elsewhere first.
    const int end = values.last();
    for (int v : values) {
        EXPECT_GE(v, std::min(start, end));
        EXPECT_LE(v, std::max(start, end));
    }
    // Compares neighbouring values, since an animation could stay within the range checked above
    // and still swing back and forth.
    for (int i = 1; i < values.size(); ++i) {
        EXPECT_LE(values[i], values[i - 1]);  // upwards only
    }
}

TEST_F(ChatJumpTest, RowFarAwayIsReachedThroughEstimatedJumps) {
    // Guards the premise: asking for the key creates it, but no paint has given it a row yet.
    ASSERT_FALSE(jump.keyFor(QStringLiteral("m10"))->mountedIndex(view.get()).isValid());
    EXPECT_TRUE(waitTask(jump.jumpTo(QStringLiteral("m10"), view.get(), 10, 1000), 10s));
    EXPECT_NEAR(rowTop(10), alignedTop(10), 1);
}

TEST_F(ChatJumpTest, RowThatNeverAppearsStopsOnceThePositionHolds) {
    QSignalSpy moved(bar(), &QScrollBar::valueChanged);
    // The model's ids run from m0 to m999, so no paint can attach this one, although row 500
    // itself exists.
    EXPECT_FALSE(waitTask(jump.jumpTo(QStringLiteral("gone"), view.get(), 500, 1000), 10s));
    // One jump to the estimate; the second pass finds the list already there and stops.
    EXPECT_EQ(moved.count(), 1);
    // The estimate is index over count, 500 / 1000 = 0.5, applied to the scroll range.
    EXPECT_NEAR(bar()->value(), 0.5 * bar()->maximum(), 1.0);
}

TEST_F(ChatJumpTest, AtMostEightJumps) {
    // The estimate moves on every pass because the list grows under it; the row stays missing.
    QSignalSpy moved(bar(), &QScrollBar::valueChanged);
    int jumps = 0;
    QObject::connect(bar(), &QScrollBar::valueChanged, [&] {
        // Stops the growth after 19 changes. Were the pass limit broken, the estimate would settle
        // then and the count below would show the error instead of the jump going on.
        if (++jumps < 20) {
            view->setSpacing(jumps);  // changes every row's extent, so the next estimate differs
        }
    });
    EXPECT_FALSE(waitTask(jump.jumpTo(QStringLiteral("gone"), view.get(), 500, 1000), 20s));
    EXPECT_EQ(jumps, ChatJump::kMaxPasses);
}

TEST_F(ChatJumpTest, ViewGoneDuringTheJumpEndsWithFalse) {
    // The signal comes from a child of the view, so deleting the view right here would destroy the
    // sender during its own signal. The connection fires once because a second release() would
    // yield null.
    QObject::connect(bar(), &QScrollBar::valueChanged, view.get(), [this] { view.release()->deleteLater(); },
                     Qt::SingleShotConnection);
    EXPECT_FALSE(waitTask(jump.jumpTo(QStringLiteral("m10"), view.get(), 10, 1000), 10s));
    EXPECT_EQ(view, nullptr);
}

TEST_F(ChatJumpTest, ViewNotOnScreenStillEnds) {
    // A hidden view gets no paint events, so the jump must not depend on one to come to its end.
    view->hide();
    QSignalSpy moved(bar(), &QScrollBar::valueChanged);
    EXPECT_FALSE(waitTask(jump.jumpTo(QStringLiteral("gone"), view.get(), 500, 1000), 10s));
    EXPECT_LE(moved.count(), ChatJump::kMaxPasses);
}

TEST_F(ChatJumpTest, KeysFollowTheirRowsAndClearForgetsThem) {
    auto key = jump.keyFor(QStringLiteral("x"));
    EXPECT_EQ(jump.keyFor(QStringLiteral("x")), key);
    EXPECT_FALSE(key->mountedIndex(view.get()).isValid());
    // Row 7 is far off screen. A key counts as mounted through its attached index, not through
    // being visible.
    key->attach(model->index(7, 0));
    EXPECT_EQ(key->mountedIndex(view.get()).row(), 7);
    EXPECT_EQ(key->mountedRect(view.get()), std::optional<QRect>(view->visualRect(model->index(7, 0))));
    EXPECT_FALSE(key->mountedIndex(nullptr).isValid());
    EXPECT_FALSE(key->mountedRect(nullptr).has_value());
    TimelineModel other(3);
    QListView otherView;
    otherView.setModel(&other);
    EXPECT_FALSE(key->mountedIndex(&otherView).isValid());  // a row of another model
    // Both calls are protected in Qt; TimelineModel makes them public for this test. The attached
    // index becomes invalid, yet the key lives on and takes a new row below.
    model->beginResetModel();  // a reset drops every row
    model->endResetModel();
    EXPECT_FALSE(key->mountedIndex(view.get()).isValid());
    key->attach(model->index(8, 0));
    EXPECT_EQ(key->mountedIndex(view.get()).row(), 8);
    // A key can also be given a function that returns the row's rectangle. There is no model index
    // then, so the rectangle is the one way to find the row.
    key->attach([] { return QRect(0, 5, 10, 20); });  // a row of a view of its own
    EXPECT_FALSE(key->mountedIndex(view.get()).isValid());
    EXPECT_EQ(key->mountedRect(view.get()), std::optional<QRect>(QRect(0, 5, 10, 20)));
    key->detach();
    EXPECT_FALSE(key->mountedIndex(view.get()).isValid());
    EXPECT_FALSE(key->mountedRect(view.get()).has_value());

    const int before = jump.keyCount();
    EXPECT_GT(before, 1);
    jump.clear();
    EXPECT_EQ(jump.keyCount(), 0);
    EXPECT_NE(jump.keyFor(QStringLiteral("x")), key);
}

// A view of its own: rows of 40 pixels, laid out only while within a screen of the viewport; the
// keys of those rows locate them.
class PlainRowsView : public QAbstractScrollArea {
public:
    PlainRowsView(int rows, ChatJump* jump) : rows_(rows), jump_(jump) {
        verticalScrollBar()->setSingleStep(kRowHeight);
    }
    static constexpr int kRowHeight = 40;
    // Relative to the viewport's upper edge: row 20 at scroll value 600 stands at 800 - 600 = 200.
    int rowTop(int row) const { return row * kRowHeight - verticalScrollBar()->value(); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // At the maximum the last row ends at the viewport's lower edge: 1000 rows in a height of
        // 600 give 40000 - 600 = 39400.
        verticalScrollBar()->setRange(0, rows_ * kRowHeight - viewport()->height());
        verticalScrollBar()->setPageStep(viewport()->height());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(viewport());
        const int h = viewport()->height();
        // One screen is added on either side. At value 2000 and height 600 the rows run from 1400
        // / 40 = 35 to 3200 / 40 = 80, kept within the existing rows.
        const int first = std::max(0, (verticalScrollBar()->value() - h) / kRowHeight);
        const int last = std::min(rows_ - 1, (verticalScrollBar()->value() + 2 * h) / kRowHeight);
        laidOut_ = {first, last};
        for (int row = first; row <= last; ++row) {
            // The row is captured by value, but the range is read when the function is called. A
            // key attached by an earlier paint therefore yields an empty rectangle once its row
            // has left the range.
            jump_->keyFor(QStringLiteral("m%1").arg(row))->attach([this, row]() -> QRect {
                if (row < laidOut_.first || row > laidOut_.second) {
                    return {};
                }
                return QRect(0, rowTop(row), viewport()->width(), kRowHeight);
            });
            p.drawText(QRect(0, rowTop(row), viewport()->width(), kRowHeight), QStringLiteral("Nachricht %1").arg(row));
        }
    }

private:
    int rows_;
    ChatJump* jump_;
    // An empty range, so no row counts as laid out before the first paint.
    std::pair<int, int> laidOut_{0, -1};
};

TEST(ChatJumpOwnView, RowFarAwayIsFoundThroughItsLocator) {
    // Declared before the view, so it outlives the view that holds a pointer to it.
    ChatJump jump(20ms);
    PlainRowsView view(1000, &jump);
    view.resize(320, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    // Moves the laid-out range to the end of the list. The key of m20 from the first paint then
    // finds no rectangle, without the keys being cleared.
    view.viewport()->repaint();
    ASSERT_FALSE(jump.keyFor(QStringLiteral("m20"))->mountedRect(&view).has_value());

    EXPECT_TRUE(waitTask(jump.jumpTo(QStringLiteral("m20"), &view, 20, 1000), 10s));
    const int aligned = static_cast<int>(
        std::lround(ChatJump::kAlignment * (view.viewport()->height() - PlainRowsView::kRowHeight)));
    EXPECT_NEAR(view.rowTop(20), aligned, 1);
    // Row 20 is in place from the jump before, but no row attaches this id, so the right position
    // alone does not count as found.
    EXPECT_FALSE(waitTask(jump.jumpTo(QStringLiteral("nirgends"), &view, 20, 1000), 10s));
}

}  // namespace
}  // namespace brenvoly
