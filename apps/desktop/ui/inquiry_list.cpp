#include "desktop/ui/inquiry_list.h"

#include <QPainter>
#include <QScrollArea>
#include <QResizeEvent>
#include <QTextLayout>
#include <QWheelEvent>
#include <cmath>

#include "brenvoly_ui/common/accessible_roles.h"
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

// Lays `layout` out wrapped to `width` as every outside text wraps; the height of its lines, at
// least one line's. `widest` takes the widest line's width.
int wrap(QTextLayout& layout, int width, qreal* widest = nullptr) {
    const qreal height = ui::layOutLines(layout, width, {}, widest);
    return std::max(static_cast<int>(std::ceil(height)), QFontMetrics(layout.font()).height());
}

int textWidth(int rowWidth) { return rowWidth - 2 * kSide - 2 * kPadding; }

}  // namespace

// ---- Inquiry -----------------------------------------------------------------------------------

Inquiry Inquiry::fromJson(const Json& inquiry) {
    Inquiry out;
    out.message = boundedText(json::string(inquiry, "message"), kShownTextMaxUnits);
    if (inquiry.is_object() && inquiry.contains("created_at")) {
        const Json& at = inquiry["created_at"];
        out.createdAt = boundedText(at.is_string() ? QString::fromStdString(at.get<std::string>()) : QString::fromStdString(at.dump()),
                                    kShownLineMaxUnits);
    }
    return out;
}

// ---- InquiryListModel --------------------------------------------------------------------------

void InquiryListModel::setInquiries(const QList<Inquiry>& inquiries) {
    const qsizetype oldSize = rows_.size();
    const qsizetype newSize = inquiries.size();
    // The rows alike at the start and at the end stay untouched.
    qsizetype head = 0;
    while (head < oldSize && head < newSize && rows_.at(head).inquiry == inquiries.at(head)) ++head;
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < newSize - head &&
           rows_.at(oldSize - 1 - tail).inquiry == inquiries.at(newSize - 1 - tail)) {
        ++tail;
    }
    const qsizetype oldMiddle = oldSize - head - tail;
    const qsizetype newMiddle = newSize - head - tail;
    const qsizetype replaced = std::min(oldMiddle, newMiddle);
    if (replaced > 0) {
        for (qsizetype i = head; i < head + replaced; ++i) rows_[i] = Row{inquiries.at(i)};
        emit dataChanged(index(static_cast<int>(head)), index(static_cast<int>(head + replaced - 1)));
    }
    const qsizetype at = head + replaced;
    if (newMiddle > oldMiddle) {
        beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + newMiddle - oldMiddle - 1));
        QList<Row> added;
        added.reserve(newMiddle - oldMiddle);
        for (qsizetype i = at; i < at + newMiddle - oldMiddle; ++i) added.append(Row{inquiries.at(i)});
        rows_.insert(at, added.size(), Row{});
        std::move(added.begin(), added.end(), rows_.begin() + at);
        endInsertRows();
    } else if (oldMiddle > newMiddle) {
        beginRemoveRows({}, static_cast<int>(at), static_cast<int>(at + oldMiddle - newMiddle - 1));
        rows_.remove(at, oldMiddle - newMiddle);
        endRemoveRows();
    }
}

int InquiryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

QVariant InquiryListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Inquiry& inquiry = rows_.at(index.row()).inquiry;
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

int InquiryListModel::rowHeight(int row, int width) const {
    const Row& r = rows_.at(row);
    for (const Measured& m : r.measured) {
        if (m.holdsAt(width)) return m.height;
    }
    const InquiryDelegate::Measure m = InquiryDelegate::measure(r.inquiry, width);
    r.measured[r.older] = Measured{width, m.fitsFrom, m.oneLine, m.height};
    r.older = 1 - r.older;
    return m.height;
}

QString InquiryListModel::spokenText(const Inquiry& inquiry) {
    QString text = adminText() + QLatin1Char(' ') + inquiry.message;
    if (inquiry.createdAt) text += QStringLiteral(", ") + *inquiry.createdAt;
    return text;
}

// ---- InquiryDelegate ---------------------------------------------------------------------------

int InquiryDelegate::boxHeight(const Inquiry& inquiry, int width) { return measure(inquiry, width).height; }

InquiryDelegate::Measure InquiryDelegate::measure(const Inquiry& inquiry, int width) {
    QTextLayout message(ui::lineBreakingText(inquiry.message), messageStyle().font());
    qreal widest = 0;
    Measure out;
    out.height = kPadding + QFontMetrics(adminStyle().font()).height() + kGap + wrap(message, textWidth(width), &widest);
    if (inquiry.createdAt) out.height += kGap + QFontMetrics(timeStyle().font()).height();
    out.height += kPadding + kBelow;
    // Lines are filled one after the other as far as they go: at a narrower row that still holds
    // the widest line (a pixel to spare against rounding), each line ends where it ends here.
    out.fitsFrom = std::max(width - textWidth(width) + static_cast<int>(std::ceil(widest)) + 1, 1);
    out.fitsFrom = std::min(out.fitsFrom, width);
    out.oneLine = message.lineCount() <= 1;
    return out;
}

QSize InquiryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = option.widget ? option.widget->width() : option.rect.width();
    const auto* model = qobject_cast<const InquiryListModel*>(index.model());
    if (!model) return {width, 0};
    // Before the page has given the list its width, the boxes are not measured: the list lays
    // them out again once it has it.
    if (const auto* list = qobject_cast<const InquiryList*>(option.widget); list && !list->placed()) return {width, 0};
    return {width, model->rowHeight(index.row(), width)};
}

void InquiryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const InquiryListModel*>(index.model());
    if (!model) return;
    const Inquiry& inquiry = model->inquiry(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(option.rect).adjusted(kSide, 0, -kSide, -kBelow);
    painter->setPen(QPen(ui::withOpacity(colors::yellow, 0.5), 1));
    painter->setBrush(QColor::fromRgba(colors::surface));
    painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

    const QRect inner = option.rect.adjusted(kSide + kPadding, kPadding, -kSide - kPadding, -kBelow - kPadding);
    int y = inner.top();
    const QFont admin = adminStyle().font();
    const int adminHeight = QFontMetrics(admin).height();
    painter->setFont(admin);
    painter->setPen(QColor::fromRgba(adminStyle().color));
    painter->drawText(QRect(inner.left(), y, inner.width(), adminHeight), Qt::AlignLeft | Qt::AlignTop, adminText());
    y += adminHeight + kGap;

    QTextLayout message(ui::lineBreakingText(inquiry.message), messageStyle().font());
    const int messageHeight = wrap(message, inner.width());
    painter->setPen(QColor::fromRgba(messageStyle().color));
    message.draw(painter, QPointF(inner.left(), y));
    y += messageHeight;

    if (inquiry.createdAt) {
        y += kGap;
        const QFont font = timeStyle().font();
        const QFontMetrics metrics(font);
        painter->setFont(font);
        painter->setPen(QColor::fromRgba(timeStyle().color));
        painter->drawText(QRect(inner.left(), y, inner.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                          ui::elideToWidth(*inquiry.createdAt, metrics, inner.width()));
    }
    if (option.state & QStyle::State_HasFocus) ui::paintFocusMark(*painter, box, kRadius);
    painter->restore();
}

// ---- InquiryList -------------------------------------------------------------------------------

InquiryList::InquiryList(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("inquiryList"));
    setAccessibleName(QStringLiteral("Rückfragen vom Admin"));
    setModel(&model_);
    setItemDelegate(new InquiryDelegate(this));
    // The page scrolls; the list is as high as its boxes. Tab comes to it and the arrows go from
    // box to box (the page follows), so that each inquiry is reached without a mouse.
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setMouseTracking(false);
    setStyleSheet(QStringLiteral("QListView#inquiryList { background: transparent; border: none; }"));
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(&model_, signal, this, [this] { changed(); });
    }
    connect(&model_, &QAbstractItemModel::dataChanged, this, [this] { changed(); });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { changed(); });
}

void InquiryList::changed() {
    totalWidth_ = -1;
    updateGeometry();
}

int InquiryList::heightForWidth(int width) const {
    if (width != totalWidth_) {
        int total = 0;
        for (int row = 0; row < model_.rowCount(); ++row) total += model_.rowHeight(row, width);
        totalWidth_ = width;
        totalHeight_ = total;
    }
    return totalHeight_;
}

bool InquiryList::placed() const { return testAttribute(Qt::WA_Resized); }

QSize InquiryList::sizeHint() const {
    // Until the page has placed the list, its width is no more than a default: the boxes are not
    // measured at it, and the list asks for one line per message until it has its width.
    if (!placed()) {
        const int line = InquiryDelegate::boxHeight(Inquiry{QString(), QString()}, width());
        return {width(), model_.rowCount() * line};
    }
    return {width(), heightForWidth(width())};
}

QSize InquiryList::minimumSizeHint() const { return {2 * (kSide + kPadding), 0}; }

void InquiryList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (!laidOutPlaced_ && placed()) {
        // The boxes were laid out before the list had its width, unmeasured, and the page was
        // told no height.
        laidOutPlaced_ = true;
        doItemsLayout();
        updateGeometry();
    } else if (event->oldSize().width() != event->size().width()) {
        updateGeometry();
    }
}

void InquiryList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    if (!current.isValid()) return;
    // The page scrolls to the current box.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<QScrollArea*>(w)) {
            if (QWidget* content = page->widget(); content && content->isAncestorOf(this)) {
                const QRect box = visualRect(current);
                const QPoint top = viewport()->mapTo(content, box.topLeft());
                page->ensureVisible(top.x(), top.y() + box.height() / 2, 0, box.height() / 2 + 8);
            }
            break;
        }
    }
}

void InquiryList::wheelEvent(QWheelEvent* event) {
    // Nothing to scroll here: the page takes the wheel.
    event->ignore();
}

}  // namespace brenvoly
