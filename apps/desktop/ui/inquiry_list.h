#pragma once
// The administrators' inquiries about the own verification request, as the settings show them:
// one box per inquiry ("Admin:", the question, the time it came as the server wrote it), painted
// by a delegate of a list view that is as high as its boxes and leaves scrolling to the page.
// Tab comes to the list and the arrow keys go from box to box, the page following.
// The model takes each new list of the service row by row and reports only the rows that
// changed, so the page can be laid out again without building any inquiry anew; the boxes' heights
// are kept per row for the widths at which their lines break as where they were measured, and no
// box is measured before the page has given the list its width.
#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "shared/util/json_util.h"

namespace brenvoly {

// One inquiry as shown: the bounded start of its texts.
struct Inquiry {
    QString message;
    std::optional<QString> createdAt;  // the server's "created_at" as it came (a text, or its JSON form)
    bool operator==(const Inquiry&) const = default;

    static Inquiry fromJson(const Json& inquiry);
};

class InquiryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { MessageRole = Qt::UserRole + 1, CreatedAtRole };
    using QAbstractListModel::QAbstractListModel;

    // Takes the new inquiries: a row whose inquiry is the same stays as it is (with its measured
    // height), a changed one is reported as changed, rows past the old end as inserted, rows past
    // the new end as removed.
    void setInquiries(const QList<Inquiry>& inquiries);
    const Inquiry& inquiry(int row) const { return rows_.at(row).inquiry; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The height of `row`'s box at `width` (measured once per width).
    int rowHeight(int row, int width) const;
    // What screen readers read for an inquiry: "Admin: <message>, <time>".
    static QString spokenText(const Inquiry& inquiry);

private:
    // A box's height measured at `width`; it holds for row widths from `fitsFrom` to `width` (to
    // any wider one if the message took one line): the message's lines break at the same places there.
    struct Measured {
        int width = -1;
        int fitsFrom = 0;
        bool oneLine = false;
        int height = 0;
        bool holdsAt(int w) const { return width >= 0 && w >= fitsFrom && (w <= width || oneLine); }
    };
    struct Row {
        Inquiry inquiry;
        // The last two widths measured: the page asks for its height with and without its scroll bar.
        mutable Measured measured[2];
        mutable int older = 0;
    };
    QList<Row> rows_;
};

// Paints one inquiry's box within the row's rectangle.
class InquiryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The box's height for `inquiry` at a row width of `width`.
    static int boxHeight(const Inquiry& inquiry, int width);

    struct Measure {
        int height = 0;
        int fitsFrom = 0;      // the narrowest row width whose lines break as at `width`
        bool oneLine = false;  // the message took one line (and so does at any wider row)
    };
    static Measure measure(const Inquiry& inquiry, int width);
};

class InquiryList : public QListView {
    Q_OBJECT
public:
    explicit InquiryList(QWidget* parent = nullptr);

    InquiryListModel& inquiries() { return model_; }
    void setInquiries(const QList<Inquiry>& inquiries) { model_.setInquiries(inquiries); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Whether the page has given the list its place (and so its width).
    bool placed() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void changed();

    InquiryListModel model_;
    mutable int totalWidth_ = -1;
    mutable int totalHeight_ = 0;
    bool laidOutPlaced_ = false;
};

}  // namespace brenvoly
