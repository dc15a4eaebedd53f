#pragma once
// The messages of one support ticket: painted bubbles of any height, the team's ("Support") at
// the left and tinted, the user's ("Du") at the right; each shows its whole body, wrapped at
// blanks and, where one word is wider than the bubble, inside the word, and under it the
// signature with the time. A model over the messages and a delegate that paints them: no widget
// per message, and what a thread costs follows the bubbles in sight.
#include <QAbstractListModel>
#include <QRect>
#include <memory>
#include <vector>

#include "desktop/ui/painted_list_view.h"

namespace brenvoly {

namespace ui {
class PiecewiseTextLayout;
}

// What the message box takes, and so how much of a message the thread shows: a message the user
// wrote, or an answer of the team of that length, shows whole; a longer text from the server its
// start.
inline constexpr int kSupportMessageMaxUnits = 5000;

struct SupportMessageRow {
    QString body;       // bounded to kSupportMessageMaxUnits
    QString signature;  // "Support · 07.03. 09:05" or "Du · ..."
    bool admin = false;
};

class SupportMessageModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<SupportMessageRow> rows);
    const QList<SupportMessageRow>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<SupportMessageRow> rows_;
};

// Where the parts of one bubble go within its row rectangle.
struct SupportBubbleGeometry {
    QRect bubble;     // the framed bubble
    QRect body;       // the wrapped body
    QRect signature;  // the signature line
};

// Paints the bubbles. A bubble's body is laid out once for its row and width, and that layout
// serves measuring the row and painting it (the last few rows' layouts are kept).
class SupportMessageDelegate : public PaintedRowDelegate {
    Q_OBJECT
public:
    using PaintedRowDelegate::PaintedRowDelegate;

    // Between two bubbles: a row is its bubble and this gap below it.
    static constexpr int kBubbleGap = 8;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int measureRow(const QModelIndex& index, int width) const override;
    std::optional<int> measureRowUntil(const QModelIndex& index, int width, const QDeadlineTimer& until) const override;
    bool prepareRow(const QModelIndex& index, int width, const QDeadlineTimer& until) const override;
    bool isPrepared(const QModelIndex& index, int width) const override { return keptLayoutDone(index.row(), width); }
    int estimateRow(const QModelIndex& index, int width) const override;

    // The width of the body's lines in a row `rowWidth` wide.
    static int bodyWidth(int rowWidth);
    // The body's lines as they are shown, each as its text.
    static QStringList bodyLines(const QString& body, int width);
    // Where the parts of the bubble go in the row `rect`, its body laid out whole, in one go (what
    // laying it out a piece at a time comes to).
    static SupportBubbleGeometry geometry(const SupportMessageRow& row, const QRect& rect);

private:
    // The body of `row` for a row `width` wide, as far as it is laid out: made once, kept for the
    // next calls.
    ui::PiecewiseTextLayout& bodyLayout(int row, const QString& body, int width) const;
};

class SupportThreadView : public PaintedListView {
    Q_OBJECT
public:
    explicit SupportThreadView(QWidget* parent = nullptr);

    void setRows(QList<SupportMessageRow> rows);
    const QList<SupportMessageRow>& rows() const { return model_.rows(); }
    SupportMessageDelegate* bubbleDelegate() const { return delegate_; }

private:
    SupportMessageModel model_;
    SupportMessageDelegate* delegate_;
};

}  // namespace brenvoly
