/*
 * Builds two bottom sheets, one with text rows and one with emoji tiles, and turns the tap on one
 * of them into a typed result. Each button closes its overlay with a plain integer; the coroutine
 * that opened the sheet wakes up with that value and converts it back. A sheet closed without a
 * choice yields an invalid variant, which becomes an empty optional. After the await neither
 * coroutine touches the anchor, the sheet or its content again.
 */
#include "desktop/ui/message_actions_sheet.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

using namespace ui;

namespace {

// One row of the actions sheet. Label and colour serve both the visible text and the icon, so a
// new action needs just one more entry in the list below.
struct Shown {
    MessageActionsSheet::Entry entry;
    ChatIcon icon;
    QString label;
    QRgb color;
};

// The single source for the rows and for entryLabels(), so the order here is the order on screen.
// The list is built on the first call and shared afterwards.
const QList<Shown>& shownEntries() {
    static const QList<Shown> entries{
        {MessageActionsSheet::Entry::reply, ChatIcon::Reply, QStringLiteral("Antworten"), colors::orange},
        {MessageActionsSheet::Entry::react, ChatIcon::Hand, QStringLiteral("Reaktion"), colors::orange},
        {MessageActionsSheet::Entry::copy, ChatIcon::Copy, QStringLiteral("Kopieren"), colors::orange},
        {MessageActionsSheet::Entry::forward, ChatIcon::Forward, QStringLiteral("Weiterleiten"), colors::orange},
        {MessageActionsSheet::Entry::remove, ChatIcon::Bin, QStringLiteral("Löschen"), colors::red},
    };
    return entries;
}

// One reaction of the picker: a 48 x 48 tile with the emoji in its middle. Painted: a push
// button's padding from the style sheet left no room for the emoji, so the tiles came out empty.
class ReactionTile : public QAbstractButton {
public:
    ReactionTile(const QString& emoji, QWidget* parent) : QAbstractButton(parent) {
        setText(emoji);
        setFixedSize(48, 48);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px outline on whole pixels: the 48 px tile gets a shape
        // from 0.5 to 47.5, whose stroke covers 0 to 48 and is not cut at the edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The outline appears for keyboard focus as well as for the mouse.
        p.setPen(hasFocus() || underMouse() ? QPen(QColor::fromRgba(colors::orange), 1) : Qt::NoPen);
        p.setBrush(isDown() ? withOpacity(colors::orange, 0.25) : QColor::fromRgba(colors::darkBorder));
        p.drawRoundedRect(r, AppShape::controlRadius(), AppShape::controlRadius());
        p.setFont(AppTheme::baseFont(24));
        p.setPen(QColor::fromRgba(colors::orange));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Closes the overlay that holds `button` with `value`.
void closeWith(QWidget* button, const QVariant& value) {
    // A button outside an overlay does nothing.
    if (ModalOverlay* overlay = ModalOverlay::of(button)) overlay->done(value);
}

}  // namespace

QStringList MessageActionsSheet::entryLabels() {
    QStringList out;
    for (const Shown& s : shownEntries()) out << s.label;
    return out;
}

QCoro::Task<std::optional<MessageActionsSheet::Entry>> MessageActionsSheet::show(QWidget* anchor) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("messageActionsSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 8);
    column->setSpacing(0);
    for (const Shown& s : shownEntries()) {
        auto* row = new QPushButton(chatIcon(s.icon, QColor::fromRgba(s.color)), s.label, content);
        AppTheme::setButtonStyle(row, ButtonStyle::Text);
        row->setIconSize(QSize(20, 20));
        row->setMinimumHeight(48);
        row->setStyleSheet(QStringLiteral("text-align: left; padding-left: 20px; font-weight: normal; font-size: 14px;"
                                          " color: %1;")
                               .arg(ui::cssRgb(s.color)));
        row->setAccessibleName(s.label);
        // The entry travels as its number. reply is 0 and still makes a valid variant, so a
        // dismissal must be told by isValid() below and not by comparing with zero.
        const int value = static_cast<int>(s.entry);
        QObject::connect(row, &QPushButton::clicked, row, [row, value] { closeWith(row, value); });
        column->addWidget(row);
    }
    auto* sheet = new BottomSheet(anchor, content);
    sheet->open();
    const QVariant result = co_await sheet->result();
    if (!result.isValid()) co_return std::nullopt;
    co_return static_cast<Entry>(result.toInt());
}

QCoro::Task<std::optional<SignalReaction>> MessageActionsSheet::showReactionPicker(QWidget* anchor) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("reactionPicker"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(16, 20, 16, 20);
    for (const SignalReaction r : SignalReaction::values()) {
        auto* tile = new ReactionTile(r.emoji(), content);
        tile->setToolTip(ui::plainToolTip(r.label()));
        tile->setAccessibleName(r.label());
        // The index goes back through values() after the await, so index() has to match the
        // position in that list.
        const int value = r.index();
        QObject::connect(tile, &QPushButton::clicked, tile, [tile, value] { closeWith(tile, value); });
        // One stretch before each tile and one after the last spread the tiles evenly: four tiles
        // get five equal gaps.
        row->addStretch(1);
        row->addWidget(tile);
    }
    row->addStretch(1);
    auto* sheet = new BottomSheet(anchor, content);
    sheet->open();
    const QVariant result = co_await sheet->result();
    if (!result.isValid()) co_return std::nullopt;
    co_return SignalReaction::values().value(result.toInt());
}

}  // namespace brenvoly
