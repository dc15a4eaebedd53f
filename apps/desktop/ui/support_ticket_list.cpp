/*
 * Paints the tickets as framed cards of one common height and finds a ticket's row by its id. Rows
 * go into the model as a whole; the delegate reads them from there and lets layoutRow() cut the
 * texts and place the pieces, which paint() then draws one by one. rowHeight(), cardRect() and
 * layoutRow() share the same paddings and fonts and must change together, or the texts no longer
 * fit the card. Replacing the rows resets the model and with it the current entry, so whoever
 * wants to keep that reads currentTicket() before and calls setCurrentTicket() after.
 */
#include "desktop/ui/support_ticket_list.h"

#include <QPainter>
#include <algorithm>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {
constexpr int kRowGap = 8;       // between two cards
constexpr int kHorizontal = 12;  // inside a card, left and right
constexpr int kVertical = 8;     // inside a card, top and bottom
constexpr int kTextGap = 2;
constexpr qreal kCardRadius = 10;
const QString kChevron = QStringLiteral("›");

QFont subjectFont() { return ui::AppTheme::labelLarge().font(); }
QFont metaFont() { return ui::AppTheme::bodySmall().font(); }
QFont chevronFont() { return ui::AppTheme::headlineSmall().font(); }
}  // namespace

// ---- Model ---------------------------------------------------------------------------------------

void SupportTicketModel::setRows(QList<SupportTicketRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int SupportTicketModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Serves assistive tools and general item view code; painting takes the row itself. The accessible
// text joins both lines, as the status is otherwise told only by the second one and the colour.
QVariant SupportTicketModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const SupportTicketRow& r = rows_.at(index.row());
    switch (role) {
        case Qt::DisplayRole: return r.subject;
        case Qt::AccessibleTextRole: return r.subject + QStringLiteral(", ") + r.meta;
        default: return {};
    }
}

// ---- Delegate ------------------------------------------------------------------------------------

int SupportTicketDelegate::rowHeight() {
    const int texts = QFontMetrics(subjectFont()).height() + kTextGap + QFontMetrics(metaFont()).height();
    // The taller of the two text lines together and the chevron decides. With texts of 20 + 2 + 16
    // = 38 px and a chevron of 32 px the row is 1 + 8 + 38 + 8 + 1 + 8 = 64 px, of which the card
    // takes 56.
    return 1 + kVertical + std::max(texts, QFontMetrics(chevronFont()).height()) + kVertical + 1 + kRowGap;
}

QRect SupportTicketDelegate::cardRect(const QRect& row) {
    return row.adjusted(0, 0, 0, -kRowGap);
}

QList<SupportTicketPiece> SupportTicketDelegate::layoutRow(const SupportTicketRow& row, const QRect& rect) {
    const QRect content = cardRect(rect).adjusted(1 + kHorizontal, 1 + kVertical, -(1 + kHorizontal), -(1 + kVertical));
    const QFontMetrics chevron(chevronFont());
    // The character is used only for its measure here; paint() draws the chevron as lines inside
    // this rectangle.
    const int chevronWidth = chevron.horizontalAdvance(kChevron);
    const QRect chevronRect(content.right() + 1 - chevronWidth, content.top() + (content.height() - chevron.height()) / 2,
                            chevronWidth, chevron.height());
    // The texts end 6 px before the chevron. In a row 500 px wide from 0, the content runs from 13
    // to 486; a chevron of 8 px starts at 479, which leaves 479 - 6 - 13 = 460 px. A very narrow
    // row gives 0 instead of a negative width.
    const int textWidth = std::max(0, chevronRect.left() - 6 - content.left());
    const QFontMetrics subject(subjectFont());
    const QFontMetrics meta(metaFont());
    const int textsHeight = subject.height() + kTextGap + meta.height();
    // The two lines are centred as one block, which matters when the chevron is the taller part.
    const int top = content.top() + (content.height() - textsHeight) / 2;
    return {
        {SupportTicketPiece::Kind::subject, ui::elideToWidth(row.subject, subject, textWidth),
         QRect(content.left(), top, textWidth, subject.height())},
        {SupportTicketPiece::Kind::meta, ui::elideToWidth(row.meta, meta, textWidth),
         QRect(content.left(), top + subject.height() + kTextGap, textWidth, meta.height())},
        {SupportTicketPiece::Kind::chevron, QString(), chevronRect},
    };
}

void SupportTicketDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SupportTicketModel*>(index.model());
    if (!model || index.row() >= model->rows().size()) return;
    const SupportTicketRow& row = model->rows().at(index.row());
    // Half a pixel inwards, so that the frame of 1 px falls on whole pixels and inside the card.
    const QRectF card = QRectF(cardRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(ui::withOpacity(row.color, 0.4), 1));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(card, kCardRadius, kCardRadius);
    for (const SupportTicketPiece& piece : layoutRow(row, option.rect)) {
        switch (piece.kind) {
            case SupportTicketPiece::Kind::subject:
                p->setFont(subjectFont());
                p->setPen(QColor::fromRgba(ui::AppTheme::labelLarge().color));
                break;
            case SupportTicketPiece::Kind::meta:
                p->setFont(metaFont());
                p->setPen(QColor::fromRgba(row.color));
                break;
            case SupportTicketPiece::Kind::chevron: {
                // Drawn as a shape: it only points the way, the row's name says what it opens.
                const QRectF r = QRectF(piece.rect).adjusted(piece.rect.width() * 0.3, piece.rect.height() * 0.32,
                                                             -piece.rect.width() * 0.3, -piece.rect.height() * 0.32);
                p->setPen(QPen(QColor::fromRgba(colors::grey), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                // From the top left to the middle of the right side and back to the bottom left. A
                // rectangle of 10 by 30 px leaves a shape 4 px wide and 10.8 px high.
                p->drawPolyline(QPolygonF({r.topLeft(), QPointF(r.right(), r.center().y()), r.bottomLeft()}));
                // Goes on with the loop, not just out of the switch: this piece has no text for
                // the drawText() below.
                continue;
            }
        }
        p->drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.text);
    }
    p->restore();
    // After restore(), so the mark does not depend on the pen and font of the last piece. It
    // follows the card, not the gap below it.
    if (option.state.testFlag(QStyle::State_HasFocus)) ui::paintFocusMark(*p, cardRect(option.rect), kCardRadius);
}

// ---- List ----------------------------------------------------------------------------------------

SupportTicketList::SupportTicketList(QWidget* parent) : PaintedListView(parent) {
    setObjectName(QStringLiteral("ticketList"));
    setAccessibleName(QStringLiteral("Anfragen"));
    setModel(&model_);
    setRowDelegate(new SupportTicketDelegate(this));
    // Lets the view take one row's size for all. This holds as long as measureRow() ignores the
    // index and the width.
    setUniformItemSizes(true);
    setOpensEntries(true);
    viewport()->setCursor(Qt::PointingHandCursor);
}

// Goes through the rows from the top and stops at the first match, so of two tickets with the same
// id the upper one is taken. Without a match the current entry and the scroll position stay as
// they are.
bool SupportTicketList::setCurrentTicket(const QString& id) {
    for (qsizetype i = 0; i < model_.rows().size(); ++i) {
        if (model_.rows().at(i).id == id) {
            setCurrentIndex(model_.index(int(i)));
            scrollTo(currentIndex());
            return true;
        }
    }
    return false;
}

QString SupportTicketList::currentTicket() const {
    const int row = currentIndex().row();
    // Without a current entry the index is invalid and its row is -1, which gives the empty
    // string.
    return row >= 0 && row < model_.rows().size() ? model_.rows().at(row).id : QString();
}

}  // namespace brenvoly
