#include "desktop/ui/support_thread_view.h"

#include <QPainter>
#include <algorithm>
#include <QTextLayout>
#include <cmath>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {
constexpr int kBubbleMaxWidth = 400;
constexpr int kRowGap = 8;       // between two bubbles
constexpr int kHorizontal = 12;  // inside a bubble, left and right
constexpr int kVertical = 8;     // inside a bubble, top and bottom
constexpr int kSignatureGap = 6;
constexpr qreal kBubbleRadius = 12;
// Bubbles measured in one go: first about a screenful of one-line bubbles in a tall window, then
// larger batches, between which the window answers.
constexpr int kFirstBatch = 32;
constexpr int kLaterBatch = 200;

QFont bodyFont() { return ui::AppTheme::bodyMedium().font(); }
QFont signatureFont() { return ui::AppTheme::labelSmall().font(); }

int bubbleWidth(int rowWidth) {
    // At most 400 px; the rest of the row stays free on the other side (a fifth of it at least).
    return std::max(0, std::min(kBubbleMaxWidth, rowWidth * 4 / 5));
}

// The body as it is laid out: its line breaks as breaks of the layout.
QString laidOut(QString body) {
    body.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    body.replace(QLatin1Char('\n'), QChar::LineSeparator);
    body.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return body;
}

int bodyHeight(const QString& body, int width) {
    QTextLayout layout(laidOut(body), bodyFont());
    SupportMessageDelegate::layoutBody(layout, width);
    return static_cast<int>(std::ceil(layout.boundingRect().height()));
}
}  // namespace

// ---- Model ---------------------------------------------------------------------------------------

void SupportMessageModel::setRows(QList<SupportMessageRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int SupportMessageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SupportMessageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const SupportMessageRow& r = rows_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return r.body;
        case Qt::AccessibleDescriptionRole: return r.signature;
        default: return {};
    }
}

// ---- Delegate ------------------------------------------------------------------------------------

int SupportMessageDelegate::bodyWidth(int rowWidth) {
    return std::max(1, bubbleWidth(rowWidth) - 2 * (1 + kHorizontal));
}

void SupportMessageDelegate::layoutBody(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

QStringList SupportMessageDelegate::bodyLines(const QString& body, int width) {
    const QString text = laidOut(body);
    QTextLayout layout(text, bodyFont());
    layoutBody(layout, width);
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    return lines;
}

SupportBubbleGeometry SupportMessageDelegate::geometry(const SupportMessageRow& row, const QRect& rect) {
    const int width = bubbleWidth(rect.width());
    const int inner = bodyWidth(rect.width());
    const int body = bodyHeight(row.body, inner);
    const int signature = QFontMetrics(signatureFont()).height();
    const int height = 2 * (1 + kVertical) + body + kSignatureGap + signature;
    const int left = row.admin ? rect.left() : rect.right() + 1 - width;
    SupportBubbleGeometry g;
    g.bubble = QRect(left, rect.top(), width, height);
    g.body = QRect(left + 1 + kHorizontal, rect.top() + 1 + kVertical, inner, body);
    g.signature = QRect(g.body.left(), g.body.bottom() + 1 + kSignatureGap, inner, signature);
    return g;
}

void SupportMessageDelegate::clearHeights() const {
    heights_.clear();
    measuredWidth_ = -1;
}

int SupportMessageDelegate::measuredRows(int width) const {
    if (width != measuredWidth_) return 0;
    return static_cast<int>(std::count_if(heights_.begin(), heights_.end(), [](int h) { return h >= 0; }));
}

int SupportMessageDelegate::heightOf(const SupportMessageRow& row, int index, int width) const {
    if (width != measuredWidth_) {
        heights_.clear();
        measuredWidth_ = width;
    }
    if (heights_.size() <= size_t(index)) heights_.resize(size_t(index) + 1, -1);
    int& height = heights_[size_t(index)];
    if (height < 0) {
        const int body = bodyHeight(row.body, bodyWidth(width));
        height = 2 * (1 + kVertical) + body + kSignatureGap + QFontMetrics(signatureFont()).height() + kRowGap;
    }
    return height;
}

QSize SupportMessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SupportMessageModel*>(index.model());
    const auto* view = qobject_cast<const QAbstractItemView*>(parent());
    const int width = view ? view->viewport()->width() : option.rect.width();
    if (!model || index.row() >= model->rows().size()) return {width, 0};
    return {width, heightOf(model->rows().at(index.row()), index.row(), width)};
}

void SupportMessageDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SupportMessageModel*>(index.model());
    if (!model || index.row() >= model->rows().size()) return;
    const SupportMessageRow& row = model->rows().at(index.row());
    const SupportBubbleGeometry g = geometry(row, option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF bubble = QRectF(g.bubble).adjusted(0.5, 0.5, -0.5, -0.5);
    p->setPen(QPen(row.admin ? ui::withOpacity(colors::orange, 0.4) : QColor::fromRgba(colors::border), 1));
    p->setBrush(row.admin ? ui::withOpacity(colors::orange, 0.12) : QColor::fromRgba(colors::page));
    p->drawRoundedRect(bubble, kBubbleRadius, kBubbleRadius);
    // Only the lines in sight are drawn, however long the body is.
    QTextLayout layout(laidOut(row.body), bodyFont());
    layoutBody(layout, g.body.width());
    p->setPen(QColor::fromRgba(ui::AppTheme::bodyMedium().color));
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const QRect visible = view ? view->viewport()->rect() : QRect();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const QRectF at = line.rect().translated(g.body.topLeft());
        if (visible.isValid() && !visible.intersects(at.toAlignedRect())) continue;
        line.draw(p, g.body.topLeft());
    }
    p->setFont(signatureFont());
    p->setPen(QColor::fromRgba(ui::AppTheme::labelSmall().color));
    p->drawText(g.signature, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.signature);
    p->restore();
    if (option.state.testFlag(QStyle::State_HasFocus)) ui::paintFocusMark(*p, g.bubble, kBubbleRadius);
}

// ---- View ----------------------------------------------------------------------------------------

SupportThreadView::SupportThreadView(QWidget* parent) : PaintedListView(parent), delegate_(new SupportMessageDelegate(this)) {
    setObjectName(QStringLiteral("supportThread"));
    setAccessibleName(QStringLiteral("Nachrichten"));
    // The bubbles are measured in batches, between which the window stays responsive: the first
    // screen shows within a frame, and a long thread's scroll range grows to its end meanwhile.
    setLayoutMode(QListView::Batched);
    setBatchSize(kLaterBatch);
    setModel(&model_);
    setItemDelegate(delegate_);
}

void SupportThreadView::doItemsLayout() {
    // What is laid out at once, before the next frame: the bubbles measured at this width already
    // (a cached height costs next to nothing), else about a screenful.
    setBatchSize(std::max(kFirstBatch, delegate_->measuredRows(viewport()->width())));
    PaintedListView::doItemsLayout();
    setBatchSize(kLaterBatch);
}

void SupportThreadView::setRows(QList<SupportMessageRow> rows) {
    delegate_->clearHeights();
    model_.setRows(std::move(rows));
}

}  // namespace brenvoly
