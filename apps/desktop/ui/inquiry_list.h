#pragma once
// The administrators' inquiries about the own verification request, as the settings show them:
// one box per inquiry ("Admin:", the question, the time it came as the server wrote it), painted
// by the delegate of a painted list that scrolls within the page when its boxes are higher than
// it. Tab comes to the list; the arrow and page keys go from box to box and read a box taller
// than the list through, and the page follows the list.
// The model takes each new list of the service row by row and reports only the rows that
// changed, so the page can be laid out again without measuring any inquiry anew.
#include <QAbstractListModel>
#include <memory>
#include <vector>

#include "desktop/ui/painted_list_view.h"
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

    // Takes the new inquiries: a row whose inquiry is the same stays as it is, a changed one is
    // reported as changed, rows past the old end as inserted, rows past the new end as removed.
    void setInquiries(const QList<Inquiry>& inquiries);
    const Inquiry& inquiry(int row) const { return rows_.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // What screen readers read for an inquiry: "Admin: <message>, <time>".
    static QString spokenText(const Inquiry& inquiry);

private:
    QList<Inquiry> rows_;
};

// Paints one inquiry's box within the row's rectangle. The message is laid out once for its row
// and width; that layout serves measuring and painting (the last few are kept).
class InquiryDelegate : public PaintedRowDelegate {
    Q_OBJECT
public:
    using PaintedRowDelegate::PaintedRowDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int measureRow(const QModelIndex& index, int width) const override;
    std::optional<int> measureRowUntil(const QModelIndex& index, int width, const QDeadlineTimer& until) const override;
    bool prepareRow(const QModelIndex& index, int width, const QDeadlineTimer& until) const override;
    bool isPrepared(const QModelIndex& index, int width) const override { return keptLayoutDone(index.row(), width); }
    int estimateRow(const QModelIndex& index, int width) const override;

    // The box's height for `inquiry` at a row width of `width`, its message laid out whole, in one
    // go (what laying it out a piece at a time comes to).
    static int boxHeight(const Inquiry& inquiry, int width);

private:
    ui::PiecewiseTextLayout& messageLayout(int row, const Inquiry& inquiry, int width) const;
};

class InquiryList : public PaintedListView {
    Q_OBJECT
public:
    // The highest the list stands in the page; higher boxes scroll within it.
    static constexpr int kMaxShownHeight = 400;

    explicit InquiryList(QWidget* parent = nullptr);

    InquiryListModel& inquiries() { return model_; }
    void setInquiries(const QList<Inquiry>& inquiries) { model_.setInquiries(inquiries); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void wheelEvent(QWheelEvent* event) override;
    void rowHeightsChanged() override;

private:
    // The height to ask of the page: that of the boxes, up to kMaxShownHeight, as far as they are
    // measured.
    int wantedHeight() const;

    InquiryListModel model_;
    int hinted_ = -1;  // the height last asked of the page
    bool heightMeasured_ = false;  // a box was measured since the boxes last changed
};

}  // namespace brenvoly
