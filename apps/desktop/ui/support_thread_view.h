#pragma once
// The messages of one support ticket: painted bubbles of any height, the team's ("Support") at
// the left and tinted, the user's ("Du") at the right; each shows its whole body, wrapped at
// blanks and, where one word is wider than the bubble, inside the word, and under it the
// signature with the time. A model over the messages and a delegate that caches each bubble's
// height for the list's width: no widget per message, and a thread of any length lays out once.
#include <QAbstractListModel>
#include <QRect>
#include <QStyledItemDelegate>
#include <vector>

#include "desktop/ui/painted_list_view.h"

class QTextLayout;

namespace brenvoly {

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

class SupportMessageDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Forgets the heights measured (the messages changed).
    void clearHeights() const;
    // How many bubbles have been measured at `width`.
    int measuredRows(int width) const;

    // The width of the body's lines in a row `rowWidth` wide.
    static int bodyWidth(int rowWidth);
    // The body laid out in lines of at most `width` pixels.
    static void layoutBody(QTextLayout& layout, int width);
    // The body's lines as they are shown, each as its text.
    static QStringList bodyLines(const QString& body, int width);
    static SupportBubbleGeometry geometry(const SupportMessageRow& row, const QRect& rect);

private:
    int heightOf(const SupportMessageRow& row, int index, int width) const;

    mutable std::vector<int> heights_;
    mutable int measuredWidth_ = -1;
};

class SupportThreadView : public PaintedListView {
    Q_OBJECT
public:
    explicit SupportThreadView(QWidget* parent = nullptr);

    void setRows(QList<SupportMessageRow> rows);
    const QList<SupportMessageRow>& rows() const { return model_.rows(); }
    SupportMessageDelegate* bubbleDelegate() const { return delegate_; }
    void doItemsLayout() override;

private:
    SupportMessageModel model_;
    SupportMessageDelegate* delegate_;
};

}  // namespace brenvoly
