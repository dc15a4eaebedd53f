/*
 * Turns contacts into ready-made row texts and paints them as a list with one delegate instead of
 * one widget per contact. The model formats and bounds the texts once per update; the delegate
 * measures a row, lays it out as pieces and draws those pieces. Measuring, layout and painting
 * share the same fonts and spacing constants, so a change to one must keep the others in step. The
 * list ties both together and carries the current entry over the model reset that each update
 * causes.
 */
#include "desktop/ui/real_contact_list.h"

#include <QPainter>
#include <algorithm>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/real_contact_screen.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {
constexpr int kSideMargin = 24;   // the page's margin on either side
constexpr int kGap = 6;           // between the line, the row and the next line
constexpr int kPadding = 8;       // above and below a row's content
// Side of the square avatar and the least height of a row's content: with short texts a row is 1 +
// 6 + 8 + 44 + 8 + 6 = 73 pixels high.
constexpr int kAvatar = 44;
constexpr int kTextGap = 2;       // between the lines of texts

// Layout measures with these fonts and paint draws with them; a different font in one place would
// make texts overflow or leave their rectangles.
QFont nameFont() { return ui::AppTheme::labelLarge().font(); }
QFont smallFont() { return ui::AppTheme::bodySmall().font(); }
QFont markFont() { return ui::AppTheme::bodyLarge().font(); }
int lineHeight(const QFont& font) { return QFontMetrics(font).height(); }
}  // namespace

// ---- Model ---------------------------------------------------------------------------------------

void RealContactListModel::setContacts(const QList<RealContact>& contacts) {
    QList<RealContactRow> rows;
    rows.reserve(contacts.size());
    for (const RealContact& c : contacts) {
        RealContactRow r;
        // Kept unbounded, because RealContactList::setContacts finds a contact again by it; two
        // long names could look the same once bounded.
        r.userName = c.contactUsername;
        // Name and place come from the server: what one line shows of them at most.
        r.name = boundedText(c.contactUsername, kShownLineMaxUnits);
        r.initial = ui::AvatarTile::initialFor(r.name);
        r.dateLine = QStringLiteral("📅 ") + c.formattedDate();
        if (c.approximateLocation) r.dateLine += QStringLiteral("   📍 ") + boundedText(*c.approximateLocation, kShownLineMaxUnits);
        // Tests whether a duration is present, not its value, so 0 minutes still gives a duration
        // line. Without one the string stays empty, which rowHeight and layoutRow take as one line
        // less.
        if (c.durationMinutes) r.durationLine = QStringLiteral("⏱ %1 Min.").arg(*c.durationMinutes);
        r.mark = ContactsListTab::methodMark(c.verificationMethod);
        r.accessibleName = r.name + QStringLiteral(", ") + c.formattedDate();
        rows.append(std::move(r));
    }
    // The rows are built in full before the reset starts, so views see either the old list or the
    // new one. The reset invalidates persistent indexes, including a view's current one.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int RealContactListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RealContactListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const RealContactRow& r = rows_.at(index.row());
    switch (role) {
        case Qt::DisplayRole: return r.name;
        case Qt::AccessibleTextRole: return r.accessibleName;
        case Qt::AccessibleDescriptionRole: {
            // The rest of what the row shows, in its reading order.
            QStringList parts{r.dateLine};
            if (!r.durationLine.isEmpty()) parts.append(r.durationLine);
            parts.append(r.mark);
            return parts.join(QStringLiteral(", "));
        }
        // No other role carries data; the delegate reads the row structs through rows() instead.
        default: return {};
    }
}

// ---- Delegate ------------------------------------------------------------------------------------

int RealContactRowDelegate::rowHeight(const RealContactRow& row) {
    // The height depends on the fonts and on whether there is a duration, not on the width,
    // because texts are cut rather than wrapped. The sum must match what layoutRow takes off the
    // top and bottom and its steps between lines.
    int texts = lineHeight(nameFont()) + kTextGap + lineHeight(smallFont());
    if (!row.durationLine.isEmpty()) texts += kTextGap + lineHeight(smallFont());
    return 1 + kGap + kPadding + std::max(kAvatar, texts) + kPadding + kGap;
}

QList<RealContactPiece> RealContactRowDelegate::layoutRow(const RealContactRow& row, const QRect& rect) {
    QList<RealContactPiece> pieces;
    // Takes 15 pixels off the top (line, gap, padding) and 14 off the bottom, the same 29 that
    // rowHeight adds around the content.
    const QRect content = rect.adjusted(kSideMargin, 1 + kGap + kPadding, -kSideMargin, -(kPadding + kGap));
    pieces.append({RealContactPiece::Kind::avatar, row.initial, QRect(content.left(), content.top(), kAvatar, kAvatar)});
    const QFontMetrics markMetrics(markFont());
    const int markWidth = markMetrics.horizontalAdvance(row.mark);
    // QRect::right() is the last pixel inside, hence the + 1. For a row of width 400 at x = 0,
    // content spans 24 to 375, and a mark 20 wide starts at 376 - 20 = 356 and ends on pixel 375.
    const QRect markRect(content.right() + 1 - markWidth, content.top(), markWidth, markMetrics.height());
    const int textLeft = content.left() + kAvatar + kGap;
    // The texts get what lies between avatar and mark. In the same 400 wide row that is 356 - 6 -
    // 74 = 276; in a very narrow one the difference turns negative and is held at 0.
    const int textWidth = std::max(0, markRect.left() - kGap - textLeft);
    int y = content.top();
    // Appends one text cut to the shared width and moves y down, so the calls below must stay in
    // reading order.
    auto line = [&](RealContactPiece::Kind kind, const QString& text, const QFont& font) {
        const QFontMetrics metrics(font);
        pieces.append({kind, ui::elideToWidth(text, metrics, textWidth), QRect(textLeft, y, textWidth, metrics.height())});
        y += metrics.height() + kTextGap;
    };
    line(RealContactPiece::Kind::name, row.name, nameFont());
    line(RealContactPiece::Kind::date, row.dateLine, smallFont());
    if (!row.durationLine.isEmpty()) line(RealContactPiece::Kind::duration, row.durationLine, smallFont());
    pieces.append({RealContactPiece::Kind::mark, row.mark, markRect});
    return pieces;
}

int RealContactRowDelegate::measureRow(const QModelIndex& index, int) const {
    const auto* model = qobject_cast<const RealContactListModel*>(index.model());
    // A foreign model or a row outside the list measures 0 instead of reading past the rows.
    if (!model || index.row() < 0 || index.row() >= model->rows().size()) return 0;
    return rowHeight(model->rows().at(index.row()));
}

void RealContactRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const RealContactListModel*>(index.model());
    if (!model || index.row() >= model->rows().size()) return;
    const RealContactRow& row = model->rows().at(index.row());
    const QRect rect = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    // The thin line above every contact.
    p->fillRect(QRect(rect.left() + kSideMargin, rect.top(), rect.width() - 2 * kSideMargin, 1), QColor::fromRgba(colors::border));
    for (const RealContactPiece& piece : layoutRow(row, rect)) {
        switch (piece.kind) {
            case RealContactPiece::Kind::avatar: {
                const QRectF square(piece.rect);
                p->fillPath(ui::AppShape::rounded(square, ui::AvatarTile::cornerRadiusFor(kAvatar)), ui::withOpacity(colors::orange, 0.15));
                p->setFont(ui::AppTheme::baseFont(kAvatar * 0.42, QFont::Bold));
                p->setPen(QColor::fromRgba(colors::orange));
                p->drawText(square, Qt::AlignCenter, piece.text);
                break;
            }
            case RealContactPiece::Kind::name:
                p->setFont(nameFont());
                p->setPen(QColor::fromRgba(ui::AppTheme::labelLarge().color));
                p->drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.text);
                break;
            case RealContactPiece::Kind::date:
            case RealContactPiece::Kind::duration:
                p->setFont(smallFont());
                p->setPen(QColor::fromRgba(ui::AppTheme::bodySmall().color));
                p->drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.text);
                break;
            case RealContactPiece::Kind::mark:
                p->setFont(markFont());
                p->setPen(QColor::fromRgba(ui::AppTheme::bodyLarge().color));
                p->drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.text);
                break;
        }
    }
    p->restore();
    // Drawn after restore(), so the row's font, pen and render hints do not carry over into the
    // mark. It reaches 6 pixels further out than the content on either side.
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        ui::paintFocusMark(*p, QRectF(rect.adjusted(kSideMargin - 6, 1 + kGap / 2, -(kSideMargin - 6), -kGap / 2)));
    }
}

// ---- List ----------------------------------------------------------------------------------------

RealContactList::RealContactList(QWidget* parent) : PaintedListView(parent) {
    setObjectName(QStringLiteral("realContactList"));
    setAccessibleName(QStringLiteral("Meine Kontakte"));
    setModel(&model_);
    setRowDelegate(new RealContactRowDelegate(this));
}

void RealContactList::setContacts(const QList<RealContact>& contacts) {
    // Row and user name must be read before the model takes the new contacts, since the reset
    // drops the current index and replaces the rows.
    const int current = currentIndex().row();
    const QString who = current >= 0 && current < model_.rows().size() ? model_.rows().at(current).userName : QString();
    model_.setContacts(contacts);
    // Nothing was current, as on the first fill, so no entry is made current here either.
    if (current < 0) return;
    int row = -1;
    // The loop stops at the first match, so with a repeated user name the upper row wins.
    for (qsizetype i = 0; i < model_.rows().size() && row < 0; ++i) {
        if (model_.rows().at(i).userName == who) row = int(i);
    }
    // A contact that went: the entry at its place, as near as the list goes. The list stays where
    // it was scrolled to.
    if (row < 0) row = std::min<int>(current, int(model_.rows().size()) - 1);
    if (row >= 0) setCurrentIndexInPlace(model_.index(row, 0));
}

}  // namespace brenvoly
