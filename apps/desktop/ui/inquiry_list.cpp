/*
 * Shows the admin's messages as painted boxes in a list that grows with its content up to a limit
 * and then scrolls. setInquiries() reports just the rows that differ. The delegate measures,
 * estimates and paints a row from the same sums, heightFor() and messageHeight(), so a row's
 * height and its drawing agree. As rows are measured, rowHeightsChanged() works out the wanted
 * height, and sizeHint() passes it to the surrounding page. At its ends the list leaves the wheel
 * to that page.
 */
#include "desktop/ui/inquiry_list.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>
#include <cmath>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/piecewise_text_layout.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {

// The box within its row: 16 in from the sides and 8 below; 12 of padding inside it, 6 between
// its lines.
constexpr int kSide = 16;
constexpr int kBelow = 8;
constexpr int kPadding = 12;
constexpr int kGap = 6;
constexpr qreal kRadius = 8;

const ui::TextStyle& adminStyle() {
    static const ui::TextStyle s{colors::yellow, 12, QFont::Bold};
    return s;
}
const ui::TextStyle& messageStyle() {
    static const ui::TextStyle s{colors::orange, 13, QFont::Normal};
    return s;
}
const ui::TextStyle& timeStyle() {
    static const ui::TextStyle s{colors::grey, 10, QFont::Normal};
    return s;
}
QString adminText() { return QStringLiteral("Admin:"); }

// A row 400 wide leaves 400 - 32 - 24 = 344 for the text. Measuring, estimating and painting must
// agree on this width, or lines would break differently from how they were counted.
int textWidth(int rowWidth) { return rowWidth - 2 * kSide - 2 * kPadding; }

}  // namespace

// ---- Inquiry -----------------------------------------------------------------------------------

Inquiry Inquiry::fromJson(const Json& inquiry) {
    Inquiry out;
    // The text comes from outside; bounding it here keeps the work of comparing, laying out and
    // speaking it limited.
    out.message = boundedText(json::string(inquiry, "message"), kShownTextMaxUnits);
    // The key is checked first because reading a missing key from a const Json object is not
    // allowed. Without it createdAt stays empty, and the box has no time line.
    if (inquiry.is_object() && inquiry.contains("created_at")) {
        const Json& at = inquiry["created_at"];
        // A string is taken without its JSON quotes; another value is shown as its JSON text, so
        // the number 42 becomes "42".
        out.createdAt = boundedText(at.is_string() ? QString::fromStdString(at.get<std::string>()) : QString::fromStdString(at.dump()),
                                    kShownLineMaxUnits);
    }
    return out;
}

// ---- InquiryListModel --------------------------------------------------------------------------

void InquiryListModel::setInquiries(const QList<Inquiry>& inquiries) {
    // Finds the common head and tail and touches just the middle. Going from A, B, C, D to A, X, D
    // gives head 1 and tail 1; B is replaced by X and row 2 is removed. Equal lists emit no
    // signal, so the view keeps its measured heights, selection and scroll position.
    const qsizetype oldSize = rows_.size();
    const qsizetype newSize = inquiries.size();
    // The rows alike at the start and at the end stay untouched.
    qsizetype head = 0;
    while (head < oldSize && head < newSize && rows_.at(head) == inquiries.at(head)) ++head;
    // The bounds leave out the head, so no row counts twice: from A to A, A the head is 1, the
    // tail stays 0, and one row is inserted at 1.
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < newSize - head && rows_.at(oldSize - 1 - tail) == inquiries.at(newSize - 1 - tail)) {
        ++tail;
    }
    const qsizetype oldMiddle = oldSize - head - tail;
    const qsizetype newMiddle = newSize - head - tail;
    const qsizetype replaced = std::min(oldMiddle, newMiddle);
    if (replaced > 0) {
        for (qsizetype i = head; i < head + replaced; ++i) rows_[i] = inquiries.at(i);
        emit dataChanged(index(static_cast<int>(head)), index(static_cast<int>(head + replaced - 1)));
    }
    // Up to here both lists run in step, so the same position serves for rows_ and for the new
    // list.
    const qsizetype at = head + replaced;
    if (newMiddle > oldMiddle) {
        beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + newMiddle - oldMiddle - 1));
        // Makes room with empty entries and fills them before endInsertRows(), when views may
        // start to read the new rows.
        rows_.insert(at, newMiddle - oldMiddle, Inquiry{});
        std::copy(inquiries.begin() + at, inquiries.begin() + at + (newMiddle - oldMiddle), rows_.begin() + at);
        endInsertRows();
    } else if (oldMiddle > newMiddle) {
        beginRemoveRows({}, static_cast<int>(at), static_cast<int>(at + oldMiddle - newMiddle - 1));
        rows_.remove(at, oldMiddle - newMiddle);
        endRemoveRows();
    }
}

// A flat list: a valid parent is a row, and rows have no children.
int InquiryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

QVariant InquiryListModel::data(const QModelIndex& index, int role) const {
    // Refuses indexes of other models and rows out of range, so rows_.at() below gets a position
    // that exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Inquiry& inquiry = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case MessageRole:
        return inquiry.message;
    case Qt::AccessibleTextRole:
        return spokenText(inquiry);
    case CreatedAtRole:
        return inquiry.createdAt ? QVariant(*inquiry.createdAt) : QVariant();
    default:
        return {};
    }
}

// What a screen reader says for the box: the parts in the order they are painted, "Admin: text,
// time", without the time if there is none.
QString InquiryListModel::spokenText(const Inquiry& inquiry) {
    QString text = adminText() + QLatin1Char(' ') + inquiry.message;
    if (inquiry.createdAt) text += QStringLiteral(", ") + *inquiry.createdAt;
    return text;
}

// ---- InquiryDelegate ---------------------------------------------------------------------------

namespace {

// The message, to be laid out wrapped as every outside text wraps, in a row `width` wide.
std::shared_ptr<ui::PiecewiseTextLayout> messagePieces(const Inquiry& inquiry, int width) {
    return std::make_shared<ui::PiecewiseTextLayout>(inquiry.message, messageStyle().font(), textWidth(width));
}

// The box's height (with the gap below it) for a message `message` pixels high.
int heightFor(const Inquiry& inquiry, int message) {
    // With font heights of 15 for the heading and 12 for the time and a message of 34, the sum is
    // 12 + 15 + 6 + 34, then 6 + 12 for the time, then 12 + 8: 105 in all. paint() steps down by
    // the same amounts.
    int height = kPadding + QFontMetrics(adminStyle().font()).height() + kGap + message;
    if (inquiry.createdAt) height += kGap + QFontMetrics(timeStyle().font()).height();
    return height + kPadding + kBelow;
}

// The height of the message's lines, at least one line's.
int messageHeight(const ui::PiecewiseTextLayout& layout) {
    // An empty message still takes one line, and fractions are rounded up so that the last line is
    // not cut.
    return std::max(static_cast<int>(std::ceil(layout.height())), QFontMetrics(messageStyle().font()).height());
}

}  // namespace

int InquiryDelegate::boxHeight(const Inquiry& inquiry, int width) {
    // Measures the whole message in one go, without a row, a kept layout or a deadline.
    QTextLayout message(ui::lineBreakingText(inquiry.message), messageStyle().font());
    const int lines = static_cast<int>(std::ceil(ui::layOutLines(message, textWidth(width))));
    return heightFor(inquiry, std::max(lines, QFontMetrics(messageStyle().font()).height()));
}

ui::PiecewiseTextLayout& InquiryDelegate::messageLayout(int row, const Inquiry& inquiry, int width) const {
    // The layout is kept by row and width, so measuring, preparing and painting share it; the
    // function builds one when it is needed.
    return keptLayout(row, width, [&] { return messagePieces(inquiry, width); });
}

int InquiryDelegate::measureRow(const QModelIndex& index, int width) const {
    // Without a deadline the message is laid out to its end, however long that takes.
    return measureRowUntil(index, width, QDeadlineTimer(QDeadlineTimer::Forever)).value_or(0);
}

std::optional<int> InquiryDelegate::measureRowUntil(const QModelIndex& index, int width, const QDeadlineTimer& until) const {
    const auto* model = qobject_cast<const InquiryListModel*>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rowCount()) return 0;
    const Inquiry& inquiry = model->inquiry(index.row());
    ui::PiecewiseTextLayout& message = messageLayout(index.row(), inquiry, width);
    // No value means that the time ran out before the end of the message, which differs from the 0
    // given for a row that does not exist.
    if (!message.layOutUntil(until)) return std::nullopt;
    return heightFor(inquiry, messageHeight(message));
}

bool InquiryDelegate::prepareRow(const QModelIndex& index, int width, const QDeadlineTimer& until) const {
    const auto* model = qobject_cast<const InquiryListModel*>(index.model());
    // True means nothing is left to do, which also holds for a row that does not exist.
    if (!model || index.row() < 0 || index.row() >= model->rowCount()) return true;
    return messageLayout(index.row(), model->inquiry(index.row()), width).layOutUntil(until);
}

int InquiryDelegate::estimateRow(const QModelIndex& index, int width) const {
    const auto* model = qobject_cast<const InquiryListModel*>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rowCount()) return 0;
    const Inquiry& inquiry = model->inquiry(index.row());
    // A guess without laying out the text, but with the real heights of the other parts.
    return heightFor(inquiry, guessedTextHeight(inquiry.message, messageStyle().font(), textWidth(width)));
}

void InquiryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const InquiryListModel*>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rowCount()) return;
    const Inquiry& inquiry = model->inquiry(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(option.rect).adjusted(kSide, 0, -kSide, -kBelow);
    painter->setPen(QPen(ui::withOpacity(colors::yellow, 0.5), 1));
    painter->setBrush(QColor::fromRgba(colors::surface));
    // Moved in by half a pixel so that the border, one pixel wide, covers whole pixels and stays
    // inside the box.
    painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

    const QRect inner = option.rect.adjusted(kSide + kPadding, kPadding, -kSide - kPadding, -kBelow - kPadding);
    int y = inner.top();
    const QFont admin = adminStyle().font();
    const int adminHeight = QFontMetrics(admin).height();
    painter->setFont(admin);
    painter->setPen(QColor::fromRgba(adminStyle().color));
    painter->drawText(QRect(inner.left(), y, inner.width(), adminHeight), Qt::AlignLeft | Qt::AlignTop, adminText());
    y += adminHeight + kGap;

    // Only the lines in sight are drawn, however long the message is.
    // What is laid out of the message: all of it once the row is ready (prepareRow).
    const ui::PiecewiseTextLayout& message = messageLayout(index.row(), inquiry, option.rect.width());
    painter->setPen(QColor::fromRgba(messageStyle().color));
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    message.draw(painter, QPointF(inner.left(), y), view ? QRectF(view->viewport()->rect()) : QRectF());
    // The same rounding as in the measured height, so the time lands in the space that heightFor()
    // counted for it.
    y += messageHeight(message);

    if (inquiry.createdAt) {
        y += kGap;
        const QFont font = timeStyle().font();
        const QFontMetrics metrics(font);
        painter->setFont(font);
        painter->setPen(QColor::fromRgba(timeStyle().color));
        painter->drawText(QRect(inner.left(), y, inner.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                          ui::elideToWidth(*inquiry.createdAt, metrics, inner.width()));
    }
    painter->restore();
    // Drawn after restore(), so the painter's settings for the box do not affect it, and last, so
    // it lies on top.
    if (option.state & QStyle::State_HasFocus) ui::paintFocusMark(*painter, box, kRadius);
}

// ---- InquiryList -------------------------------------------------------------------------------

InquiryList::InquiryList(QWidget* parent) : PaintedListView(parent) {
    setObjectName(QStringLiteral("inquiryList"));
    setAccessibleName(QStringLiteral("Rückfragen vom Admin"));
    setModel(&model_);
    setRowDelegate(new InquiryDelegate(this));
    setMouseTracking(false);
    setStyleSheet(QStringLiteral("QListView#inquiryList { background: transparent; border: none; }"));
    viewport()->setAutoFillBackground(false);
    // With a fixed vertical policy the page's layout takes sizeHint() as the exact height, so a
    // new height takes effect through updateGeometry().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // After a change of the rows the earlier measurements no longer count, and wantedHeight() may
    // use guesses again, even to shrink.
    const auto changed = [this] { heightMeasured_ = false; };
    connect(&model_, &QAbstractItemModel::modelReset, this, changed);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, changed);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(&model_, &QAbstractItemModel::dataChanged, this, changed);
}

QSize InquiryList::sizeHint() const {
    // hinted_ is negative until rowHeightsChanged() has run for the first time; until then the
    // height is worked out on request.
    return {width(), (hinted_ >= 0 ? hinted_ : wantedHeight()) + frameWidth() * 2};
}

// The width of 56 covers the margins and padding alone, at which textWidth() is 0.
QSize InquiryList::minimumSizeHint() const { return {2 * (kSide + kPadding), 0}; }

int InquiryList::wantedHeight() const {
    // As high as the boxes, up to kMaxShownHeight. Until every box is measured at the width, the
    // list grows with the measured ones and does not shrink: a guess may be far off, and each
    // change of the width (as the scroll bar comes or goes) makes every box a guess again. Only
    // new boxes none of which is measured yet are as high as guessed.
    const auto capped = [](qint64 height) { return int(std::min<qint64>(height, kMaxShownHeight)); };
    const PaintedRowDelegate* d = rowDelegate();
    // Before there is a width no row can be measured, so the last height stays or 60 per row is
    // assumed: 5 rows ask for 300, if the limit allows it.
    if (!d || d->width() < 0) return hinted_ >= 0 ? hinted_ : capped(qint64(model_.rowCount()) * 60);
    const int measured = d->measuredRows(d->width());
    // The total, guesses included, counts in three cases: every row is measured, the rows are new
    // and none is measured, or there is no earlier height to hold on to.
    if (measured == d->rowCount() || (measured == 0 && !heightMeasured_) || hinted_ < 0) return capped(d->totalHeight());
    // With 300 shown and 220 measured so far the list stays at 300; at 350 measured it grows to
    // 350, unless the limit is lower.
    return std::max(hinted_, capped(d->measuredHeight()));
}

void InquiryList::rowHeightsChanged() {
    // Remembered beyond this width: when a new width turns all rows into guesses again,
    // wantedHeight() then keeps the old height instead of jumping to a guess.
    if (const PaintedRowDelegate* d = rowDelegate(); d && d->measuredRows(d->width()) > 0) heightMeasured_ = true;
    const int wanted = wantedHeight();
    // An unchanged height asks for no new layout, so a resize that leads to the same height comes
    // to rest here.
    if (wanted != hinted_) {
        hinted_ = wanted;
        updateGeometry();
    }
}

void InquiryList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The base class goes first, so any scrolling it does is finished before the box's position is
    // read.
    PaintedListView::currentChanged(current, previous);
    if (!current.isValid()) return;
    // The page scrolls to the current box, as far as the list shows it.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<QScrollArea*>(w)) {
            if (QWidget* content = page->widget(); content && content->isAncestorOf(this)) {
                // Cut to the visible part, since a box can be higher than the list and the page
                // cannot show more than the list does.
                const QRect box = visualRect(current).intersected(viewport()->rect());
                const QPoint top = viewport()->mapTo(content, box.topLeft());
                // Asks for the box's middle with half its height plus 8 as margin: a box 100 high
                // at 500 gives 550 with 58, so 492 to 608 comes into view.
                page->ensureVisible(top.x(), top.y() + box.height() / 2, 0, box.height() / 2 + 8);
            }
            // Stops at the nearest scroll area, so outer ones are not moved.
            break;
        }
    }
}

void InquiryList::wheelEvent(QWheelEvent* event) {
    // The list scrolls while it can; at its ends the page takes the wheel.
    const QScrollBar* bar = verticalScrollBar();
    const int delta = event->angleDelta().y();
    // A positive delta scrolls up, so it is passed on at the top, and a negative one at the
    // bottom. An ignored wheel event travels to the parent widget, which lets the page scroll on.
    if (bar->maximum() == 0 || (delta > 0 && bar->value() == bar->minimum()) || (delta < 0 && bar->value() == bar->maximum())) {
        event->ignore();
        return;
    }
    PaintedListView::wheelEvent(event);
}

}  // namespace brenvoly
