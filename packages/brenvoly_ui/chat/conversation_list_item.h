#pragma once
// One conversation in the conversation list: avatar with online dot, name with badges, muted and
// pinned marks, time, preview (or "tippt..."), unread count, a delete button on hover or when
// selected, a long press for the actions sheet, and a swipe to the left that deletes after a
// confirmation. Also the preview text, the badges record and the delete confirmation.
#include <QDateTime>
#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/models/conversation.h"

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

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QCoro::Task<void> finishSwipe();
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
};

class ArchivedShelfTile : public QWidget {
    Q_OBJECT
public:
    ArchivedShelfTile(int count, int unread, std::function<void()> onTap, QWidget* parent = nullptr);
    // `unread` when above 0, else `count`.
    QString numberText() const;
    QString semanticsLabel() const;
    QSize sizeHint() const override { return {360, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int count_;
    int unread_;
    std::function<void()> onTap_;
};

}  // namespace brenvoly
