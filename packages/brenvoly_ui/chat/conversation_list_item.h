#pragma once
// One conversation in the conversation list: avatar with online dot, name with badges, muted and
// pinned marks, time, preview (or "tippt..."), unread count, a delete button on hover or when
// selected, a long press for the actions sheet, and a swipe to the left that deletes after a
// confirmation. Also the preview text, the badges record and the delete confirmation.
#include <QDateTime>
#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/models/conversation.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

struct ConversationBadges {
    std::optional<QString> trustEmoji;
    std::optional<QString> moodSongLabel;
    std::optional<QString> availability;  // "always" is not shown
    bool isNearby = false;                // carried, not shown
};

// The one-line preview of a message: "↩ " for replies, then the vapor text, the text, the named
// image or file, or the message's preview text.
QString conversationPreviewText(const Message& message);
// The conversation's name, else the user name of its JID.
QString conversationDisplayName(const Conversation& conversation);
// HH:mm in local time, no date.
QString conversationTime(const QDateTime& time);

// The row's preview line ("tippt...", nothing, or the preview text of the last message), only the
// start of its first line (at most `maxUnits` units, cut before it is measured and elided); a
// peer's megabyte costs no more than a line.
QString conversationPreviewLine(const Conversation& conversation, qsizetype maxUnits = kShownLineMaxUnits);

// The state of a conversation row besides its conversation, for painting it without a widget.
struct ConversationRowLook {
    bool isSelected = false;
    bool isOnline = false;
    bool isPinned = false;
    bool isMuted = false;
    bool hovered = false;
    // Keyboard focus: an orange ring around the row.
    bool focused = false;
    ConversationBadges badges;
    // The row's background; none: the resting colour (selected, hovered or transparent).
    std::optional<QColor> background;
    // Paint the avatar and, on hover or selection, the delete button (a row widget has its own).
    bool withControls = true;
};

// A control or mark of a painted row and the tooltip it shows.
struct ConversationRowPart {
    enum class Kind { trust, moodSong, availability, muted, pinned, deleteButton };
    Kind kind;
    QRectF rect;
    QString toolTip;
};

// Where the parts of a row painted into `rect` lie (in the coordinates of `rect`) and the texts
// they show, as cut to fit.
struct ConversationRowLayout {
    qreal top = 0;
    qreal line1 = 0;
    qreal line2 = 0;
    qreal x0 = 0;
    QRectF avatar;
    QRectF time;
    QString timeText;
    QRectF name;
    QString nameText;
    QList<ConversationRowPart> marks;
    QRectF badge;
    QString badgeText;
    QRectF preview;
    QString previewText;
    QRectF deleteButton;
};
ConversationRowLayout conversationRowLayout(const QRect& rect, const Conversation& conversation,
                                            const ConversationRowLook& look);

// Paints a conversation row into `rect`: background, avatar with online dot, name with marks,
// time, preview line, unread badge, delete button, focus ring.
void paintConversationRow(QPainter& painter, const QRect& rect, const Conversation& conversation,
                          const ConversationRowLook& look);
// The row's marks and controls in `rect`, each with its tooltip (empty when it has none).
QList<ConversationRowPart> conversationRowParts(const QRect& rect, const Conversation& conversation,
                                                const ConversationRowLook& look);
// The row's label for screen readers: name, "online", "tippt" or the preview, time, unread count.
QString conversationRowLabel(const Conversation& conversation, bool isOnline);
// What a row shows besides its label, for screen readers: its marks (the trust emoji, the mood
// song's chip, the availability, muted, pinned) joined with ", "; empty when it shows none.
QString conversationRowMarksText(const ConversationRowLook& look);
// The tooltip at `pos` of a row painted into `rect`; empty when nothing there has one.
QString conversationRowToolTip(const QRect& rect, const Conversation& conversation, const ConversationRowLook& look,
                               const QPointF& pos);

// Asks "Chat löschen?" (not closable by an outside click); runs `onConfirmed` after "Löschen".
// Returns at once, with the dialog's overlay.
namespace ui {
class ModalOverlay;
}
ui::ModalOverlay* confirmDeleteConversation(QWidget* anchor, const Conversation& conversation,
                                            std::function<void()> onConfirmed);

namespace ui {
class AvatarTileWithStatus;
class ChatIconButton;
}  // namespace ui

class ConversationListItem : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onTap;
        std::function<void()> onDelete;
        std::function<void()> onDismissed;
        std::function<void()> onOpenActions;
    };

    ConversationListItem(Conversation conversation, bool isSelected, bool isOnline, ConversationBadges badges,
                         bool isPinned, bool isMuted, Callbacks callbacks, QWidget* parent = nullptr);

    const Conversation& conversation() const { return conversation_; }
    QString displayName() const { return conversationDisplayName(conversation_); }
    QString previewLine() const;
    QString semanticsLabel() const;
    bool isHovered() const { return hovered_; }
    ui::ChatIconButton* deleteButton() const { return delete_; }
    // The swipe confirmation; true: delete.
    QCoro::Task<bool> confirmDismiss();
    // How far the row is swiped (0 or negative, down to minus its width once it left).
    double swipeOffset() const { return swipe_; }
    static constexpr int swipeAnimationMs = 200;

    QSize sizeHint() const override;
    // The row's height: the avatar with its padding.
    static int rowHeight();
    // The delete button's place in a row of `rect`: 14 px from the end, 32 px square.
    static QRect deleteButtonRect(const QRect& rect);
    // The row's look as it paints itself now.
    ConversationRowLook look() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QCoro::Task<void> finishSwipe();
    // Moves the row to `target` (0: back in place; minus the width: gone, then onDismissed).
    void animateSwipe(double target);
    void setSwipe(double offset);
    void swipeSettled(double offset);
    void updateDeleteButton();
    QColor targetBackground() const;
    void animateBackground();

    Conversation conversation_;
    bool selected_;
    bool online_;
    ConversationBadges badges_;
    bool pinned_;
    bool muted_;
    Callbacks callbacks_;
    bool hovered_ = false;
    // The row's background moves to its new colour over 200 ms.
    QColor background_;
    QVariantAnimation backgroundAnimation_;
    ui::AvatarTileWithStatus* avatar_ = nullptr;
    ui::ChatIconButton* delete_ = nullptr;
    // Swipe to delete (end to start).
    QPoint pressPos_;
    bool pressed_ = false;
    bool longPressed_ = false;
    double swipe_ = 0;
    QVariantAnimation swipeAnimation_;
    bool leaving_ = false;
};

class ArchivedShelfTile : public QWidget {
    Q_OBJECT
public:
    ArchivedShelfTile(int count, int unread, std::function<void()> onTap, QWidget* parent = nullptr);
    // `unread` when above 0, else `count`.
    QString numberText() const;
    QString semanticsLabel() const;
    QSize sizeHint() const override { return {360, 48}; }
    // Paints the tile into `rect` with the press feedback at `pressLevel` (0 to 1).
    static void paintTile(QPainter& painter, const QRect& rect, int count, int unread, double pressLevel);
    // The press feedback, 0 (none) to 1 (pressed); it moves over 200 ms.
    double pressLevel() const { return pressLevel_; }
    static constexpr int pressAnimationMs = 200;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Enter and Space open the archive, as a click does.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void animatePress(double target);

    int count_;
    int unread_;
    std::function<void()> onTap_;
    double pressLevel_ = 0;
    QVariantAnimation pressAnimation_;
};

}  // namespace brenvoly
