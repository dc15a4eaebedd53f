/*
 * Turns a list of messages into painted bubbles, with one set of arithmetic for measuring and for
 * painting. The view's setRows() fills the model and goes back to the top; the delegate then reads
 * the rows straight from the model, not through data(). For a row it takes the kept layout of the
 * body, continues it as far as the time given allows, and hands the body's height to place(),
 * which sets the bubble, body and signature rectangles. Measuring, estimating and painting all go
 * through place(), so a change of spacing there reaches all three.
 */
#include "desktop/ui/support_thread_view.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/piecewise_text_layout.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {
constexpr int kBubbleMaxWidth = 400;
constexpr int kHorizontal = 12;  // inside a bubble, left and right
constexpr int kVertical = 8;     // inside a bubble, top and bottom
constexpr int kSignatureGap = 6;
constexpr qreal kBubbleRadius = 12;

QFont bodyFont() { return ui::AppTheme::bodyMedium().font(); }
QFont signatureFont() { return ui::AppTheme::labelSmall().font(); }

// A row of 400 px gives a bubble of 320 px; from 500 px on the cap of 400 holds.
int bubbleWidth(int rowWidth) {
    // At most 400 px; the rest of the row stays free on the other side (a fifth of it at least).
    return std::max(0, std::min(kBubbleMaxWidth, rowWidth * 4 / 5));
}

// The body to be laid out in lines of `width` as every text from outside breaks.
std::shared_ptr<ui::PiecewiseTextLayout> bodyPieces(const QString& body, int width) {
    return std::make_shared<ui::PiecewiseTextLayout>(body, bodyFont(), width);
}

// The body laid out whole.
std::shared_ptr<ui::PiecewiseTextLayout> layOutBody(const QString& body, int width) {
    auto layout = bodyPieces(body, width);
    layout->layOutAll();
    return layout;
}

// Rounded up, as the rectangles are in whole pixels: a body 40.2 px high gets 41, so its last line
// stays clear of the signature.
int bodyHeight(const ui::PiecewiseTextLayout& layout) { return static_cast<int>(std::ceil(layout.height())); }

// Where the parts of a bubble whose body is `body` pixels high go in the row `rect`.
SupportBubbleGeometry place(const SupportMessageRow& row, const QRect& rect, int body) {
    const int width = bubbleWidth(rect.width());
    const int inner = SupportMessageDelegate::bodyWidth(rect.width());
    const int signature = QFontMetrics(signatureFont()).height();
    // The 1 is the frame's line, above and below. A body of 40 px and a signature of 16 px make 18
    // + 40 + 6 + 16 = 80 px. Only the width and the top left corner of `rect` count, so
    // rowHeight() can pass a rectangle without height.
    const int height = 2 * (1 + kVertical) + body + kSignatureGap + signature;
    // QRect::right() is the last pixel inside, hence the + 1: in a row 500 px wide that starts at
    // 0, a bubble of 400 px starts at 499 + 1 - 400 = 100 and ends flush with the row.
    const int left = row.admin ? rect.left() : rect.right() + 1 - width;
    SupportBubbleGeometry g;
    g.bubble = QRect(left, rect.top(), width, height);
    g.body = QRect(left + 1 + kHorizontal, rect.top() + 1 + kVertical, inner, body);
    g.signature = QRect(g.body.left(), g.body.bottom() + 1 + kSignatureGap, inner, signature);
    return g;
}

// A row's height: its bubble and the gap to the next.
int rowHeight(const SupportMessageRow& row, int width, int body) { return place(row, QRect(0, 0, width, 0), body).bubble.height() + SupportMessageDelegate::kBubbleGap; }
}  // namespace

// ---- Model ---------------------------------------------------------------------------------------

void SupportMessageModel::setRows(QList<SupportMessageRow> rows) {
    // The reset makes attached views drop what they hold by index, the current entry included, so
    // the rows may change in number and order at once.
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
    // Frame and padding take 13 px a side: a bubble of 400 px leaves 374 for the text. Never below
    // 1, so that a row still without width gives the layout a usable line width.
    return std::max(1, bubbleWidth(rowWidth) - 2 * (1 + kHorizontal));
}

// `width` is the width of the text itself, not of the row as in bodyLayout(): for a row of 500 px
// pass bodyWidth(500), which is 374.
QStringList SupportMessageDelegate::bodyLines(const QString& body, int width) {
    return layOutBody(body, width)->lines();
}

// Lays the body out afresh on each call and leaves the kept layouts alone, so it needs no delegate
// and no model.
SupportBubbleGeometry SupportMessageDelegate::geometry(const SupportMessageRow& row, const QRect& rect) {
    QTextLayout body(ui::lineBreakingText(row.body), bodyFont());
    return place(row, rect, static_cast<int>(std::ceil(ui::layOutLines(body, bodyWidth(rect.width())))));
}

ui::PiecewiseTextLayout& SupportMessageDelegate::bodyLayout(int row, const QString& body, int width) const {
    // Kept under the row's full width, while the text is broken at bodyWidth() of it. isPrepared()
    // asks with the row's width too, so the two must stay alike.
    return keptLayout(row, width, [&] { return bodyPieces(body, bodyWidth(width)); });
}

int SupportMessageDelegate::measureRow(const QModelIndex& index, int width) const {
    return measureRowUntil(index, width, QDeadlineTimer(QDeadlineTimer::Forever)).value_or(0);
}

std::optional<int> SupportMessageDelegate::measureRowUntil(const QModelIndex& index, int width, const QDeadlineTimer& until) const {
    const auto* model = qobject_cast<const SupportMessageModel*>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rows().size()) return 0;
    const SupportMessageRow& row = model->rows().at(index.row());
    ui::PiecewiseTextLayout& layout = bodyLayout(index.row(), row.body, width);
    // nullopt means that the time ran out, unlike the 0 above for an index that is no row of this
    // model. The lines done so far stay in the kept layout, and the next call goes on from them.
    if (!layout.layOutUntil(until)) return std::nullopt;
    return rowHeight(row, width, bodyHeight(layout));
}

bool SupportMessageDelegate::prepareRow(const QModelIndex& index, int width, const QDeadlineTimer& until) const {
    const auto* model = qobject_cast<const SupportMessageModel*>(index.model());
    // Nothing to lay out counts as ready, so a caller does not wait for such a row.
    if (!model || index.row() < 0 || index.row() >= model->rows().size()) return true;
    return bodyLayout(index.row(), model->rows().at(index.row()).body, width).layOutUntil(until);
}

int SupportMessageDelegate::estimateRow(const QModelIndex& index, int width) const {
    const auto* model = qobject_cast<const SupportMessageModel*>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rows().size()) return 0;
    const SupportMessageRow& row = model->rows().at(index.row());
    // No layout is made here; only the body's height is a guess, the rest of the sum is the one
    // measureRowUntil() uses.
    return rowHeight(row, width, guessedTextHeight(row.body, bodyFont(), bodyWidth(width)));
}

void SupportMessageDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SupportMessageModel*>(index.model());
    if (!model || index.row() >= model->rows().size()) return;
    const SupportMessageRow& row = model->rows().at(index.row());
    // What is laid out of the body: all of it once the row is ready (prepareRow).
    const ui::PiecewiseTextLayout& layout = bodyLayout(index.row(), row.body, option.rect.width());
    const SupportBubbleGeometry g = place(row, option.rect, bodyHeight(layout));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF bubble = QRectF(g.bubble).adjusted(0.5, 0.5, -0.5, -0.5);
    p->setPen(QPen(row.admin ? ui::withOpacity(colors::orange, 0.4) : QColor::fromRgba(colors::border), 1));
    p->setBrush(row.admin ? ui::withOpacity(colors::orange, 0.12) : QColor::fromRgba(colors::page));
    p->drawRoundedRect(bubble, kBubbleRadius, kBubbleRadius);
    // Only the lines in sight are drawn, however long the body is.
    p->setPen(QColor::fromRgba(ui::AppTheme::bodyMedium().color));
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // option.rect is in the viewport's coordinates, so the viewport's rectangle can serve as the
    // visible part without mapping.
    layout.draw(p, g.body.topLeft(), view ? QRectF(view->viewport()->rect()) : QRectF());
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
    setModel(&model_);
    setRowDelegate(delegate_);
}

void SupportThreadView::setRows(QList<SupportMessageRow> rows) {
    // Another ticket's messages are read from their start.
    model_.setRows(std::move(rows));
    // This happens even when the same messages are set again, so a caller that wants to keep the
    // place read to must not call setRows() for them.
    scrollToTop();
}

}  // namespace brenvoly
