#pragma once
// The chat timeline: a view of its own over the timeline rows (chat_entry.h) that paints each
// row with a MessageBubble (or a date, unread or notice row), caches row heights per width and
// lays out only the rows on screen. Rows not yet measured carry an estimate, so opening a long
// conversation and appending to it cost the same at any length; no widget exists per message.
//
// One shared ticker drives every vapor countdown and recall link, repainting only the rows that
// show one. The countdown of a message is kept by its id, so an update of the same message (a
// reaction, a status) never restarts it.
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>
#include <functional>
#include <qcoro/qcorotask.h>
#include <memory>
#include <vector>

#include "brenvoly_ui/chat/chat_entry.h"
#include "brenvoly_ui/chat/media_loader.h"
#include "brenvoly_ui/chat/message_bubble.h"
#include "brenvoly_ui/chat/message_selection.h"
#include "brenvoly_ui/chat/swipe_to_reply.h"
#include "shared/models/signal_reaction.h"

namespace brenvoly {



struct TimelineCallbacks {
    std::function<void(const Message&)> onReply;
    std::function<void(const Message&)> onVaporReply;
    std::function<void(const Message&, SignalReaction)> onReact;
    std::function<void(const Message&, SignalReaction)> onReactionTap;
    std::function<void(const Message&)> onCopy;
    std::function<void(const Message&)> onForward;
    std::function<void(const Message&)> onDelete;
    std::function<void(const Message&)> onRecall;
    std::function<void(const Message&)> onToggleSelect;
    std::function<void(const QString&)> onImageTap;
    std::function<void(const QString&)> onFileTap;
    std::function<void(const QString&)> onLinkTap;
    std::function<void(const QString&)> onJumpToMessage;
    std::function<void(const Message&)> onVaporRead;
    std::function<void(const Message&)> onVaporExpired;
    // A short notice; without it the view shows a snackbar.
    std::function<void(const QString&)> onNotice;
    // The save button of a voice message: the message and its resolved address. The receiver
    // asks where to save, writes the audio and tells whether it did; without it the view says that
    // nothing can be saved here.
    std::function<void(const Message&, const QString& address)> onVoiceSave;
    // Long press (or secondary click) on a bubble outside selection mode. Without it the view
    // opens the message actions dialog itself.
    std::function<void(const Message&, bool recallOffered)> onOpenActions;
    // Secondary click on a bubble (outside a text selection). Without it the secondary click
    // opens the actions as a long press does.
    std::function<void(const Message&, const QPoint& globalPos)> onContextMenu;
};

class ChatTimelineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ChatTimelineView(BubbleEnvironment env, QWidget* parent = nullptr);
    ~ChatTimelineView() override;

    void setCallbacks(TimelineCallbacks callbacks) { callbacks_ = std::move(callbacks); }
    void setCurrentUserJid(const QString& jid);
    void setPeerName(const QString& name);
    void setRecall(bool enabled, int windowSeconds);
    void setSelection(const MessageSelection& selection);
    void setHighlightedMessage(const QString& id);
    // The player's failures stop the card that plays and show `voiceNotPlayedNotice()`.
    void setVoicePlayer(VoicePlayer* player);
    VoicePlayer* voicePlayer() const { return voicePlayer_; }
    // The notice of a voice message that was not saved.
    static QString voiceNotSavedNotice();
    // The notice of a tap on a file or video whose address is missing or was refused.
    static QString mediaNotAvailableNotice();
    // The notice of a voice message that could not be fetched or played.
    static QString voiceNotPlayedNotice();
    // The longest a voice card runs, whatever duration its message declares.
    static constexpr int kMaxVoiceSeconds = 24 * 60 * 60;
    // Tests pass their own clock and a short ticker interval.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    void setTickInterval(int ms) { ticker_.setInterval(ms); }
    void setLongPressMs(int ms) { longPressMs_ = ms; }

    // The rows to show. Rows equal to the shown ones (same message record, same grouping) keep
    // their cached layout; the view stays at the end when it was there.
    void setEntries(const ChatEntryList& entries);
    const ChatEntryList& entries() const { return entries_; }

    void scrollToBottom();
    bool isAtBottom() const;
    // Scrolls so that the message's row is in view; false when it is not shown.
    bool scrollToMessage(const QString& id);

    int rowCount() const { return static_cast<int>(rows_.size()); }
    int rowOfMessage(const QString& id) const;
    // The row's rectangle in viewport coordinates (laid out first).
    QRect rowRect(int row);
    int rowAt(const QPoint& viewportPos);
    // The laid-out bubble of a message row (none for other rows).
    const MessageBubble* bubbleAt(int row);
    // The row's text for screen readers.
    QString accessibleTextOf(int row);
    // What the row shows besides that text (quote, marks, countdown, reactions), as it is now.
    QString accessibleDescriptionOf(int row);
    // Number of rows laid out exactly so far (the rest carry estimates).
    int measuredRowCount() const { return measured_; }
    const BubbleViewState* viewStateOf(const QString& messageId) const;
    // The screen-reader interface of a row (a list item named with its text).
    QAccessible::Id accessibleRowId(int row);
    // The tooltip of the painted control under a viewport point ("Abspielen", "Speichern", ...).
    QString toolTipAt(const QPoint& viewportPos);

    // The controls of a message row that a tap presses, in reading order (quote, links, media,
    // voice play and save, recall link, reaction chips), each with its German name and its
    // rectangle in row coordinates. Other rows have none.
    struct RowControl {
        BubbleHitKind kind = BubbleHitKind::none;
        QString value;
        QRectF rect;
        QString name;
    };
    QList<RowControl> controlsOf(int row);
    // The keyboard path: one message row holds the focus (its bubble shows a focus mark), the
    // arrow keys Up and Down move between message rows, Right and Left move through the focused
    // row's controls (-1: the row itself), Enter or Space presses the control (on the row itself
    // they open its actions), the context-menu key or Shift+F10 opens the row's actions.
    int focusedRow() const { return rowOfMessage(focusId_); }
    int focusedControl() const { return focusedRow() >= 0 ? focusControl_ : -1; }
    void setFocusedRow(int row, int control = -1);
    // Presses a control of a row as a tap on it does.
    void activateControl(int row, int control);
    // Opens the actions of a row as a long press does.
    void openActionsOf(int row) { openActions(row); }
    // The screen-reader interface of a row's control (a button named like the control).
    QAccessible::Id accessibleControlId(int row, int control);

    // Text selection inside one bubble: the message id and a range of cursor positions of the
    // bubble's text layout. A drag that starts on a bubble's text selects; Ctrl+C and the context
    // entry "Kopieren" copy; a click anywhere clears it.
    void setTextSelection(const QString& messageId, int start, int end);
    void clearTextSelection();
    // The message holding selected text; empty without a selection.
    QString textSelectionMessageId() const {
        return textSelection_.anchor != textSelection_.cursor ? textSelection_.id : QString();
    }
    int textSelectionStart() const { return std::min(textSelection_.anchor, textSelection_.cursor); }
    int textSelectionEnd() const { return std::max(textSelection_.anchor, textSelection_.cursor); }
    // The selected text in whole graphemes; empty without a selection.
    QString selectedText();
    // Puts the selected text on the clipboard; false without a selection.
    bool copySelectedText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Row {
        ChatEntryPtr entry;
        int height = 0;
        bool exact = false;
    };
    struct Countdown {
        int remaining = 0;
        bool expired = false;
    };

    static bool sameRow(const ChatEntry& a, const ChatEntry& b);
    int estimateHeight(const ChatEntry& entry) const;
    int measureRow(int row);
    void rebuildTops();
    qint64 topOf(int row) const { return tops_[static_cast<size_t>(row)]; }
    qint64 contentHeight() const;
    // Content shorter than the view stands at its bottom.
    qint64 bottomShift() const;
    void updateScrollRange();
    void ensureVisibleMeasured();
    int firstRowAt(qint64 y) const;
    MessageBubble* bubbleFor(int row);
    BubbleOptions optionsFor(const MessageEntry& entry) const;
    BubbleViewState& stateFor(const QString& id);
    void startCountdownIfNeeded(const Message& message);
    void onTick();
    void dropLayouts();
    void pruneBubbles(int first, int last);
    void openActions(int row);
    QCoro::Task<void> runActionsDialog(Message message, bool recallOffered);
    void dispatchClick(int row, const QPointF& rowPos);
    void dispatchHit(int row, const BubbleHit& hit);
    void moveFocus(int step);
    void ensureRowVisible(int row);
    void announceFocus();
    void toggleVoice(const Message& message, const QString& address);
    void onVoiceFailed(const QString& messageId);
    void showNotice(const QString& text);
    void paintOtherRow(QPainter& p, const ChatEntry& entry, const QRect& rect) const;
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTimeUtc(); }

    BubbleEnvironment env_;
    TimelineCallbacks callbacks_;
    QString currentUserJid_;
    QString peerName_;
    bool recallEnabled_ = false;
    int recallWindowSeconds_ = 0;
    MessageSelection selection_;
    QString highlighted_;
    QPointer<VoicePlayer> voicePlayer_;
    std::function<QDateTime()> clock_;

    ChatEntryList entries_;
    std::vector<Row> rows_;
    std::vector<qint64> tops_;  // rows_.size() + 1 prefix sums
    bool topsDirty_ = true;
    int layoutWidth_ = 0;
    // Metrics of the body font for the estimates, read once.
    mutable qreal charWidth_ = 0;
    mutable qreal lineSpacing_ = 0;
    int measured_ = 0;
    bool stickToBottom_ = true;
    QHash<QString, int> rowById_;
    bool rowByIdDirty_ = true;

    void dropAccessibleRows();
    QHash<int, QAccessible::Id> accessibleRows_;
    QHash<QPair<int, int>, QAccessible::Id> accessibleControls_;
    QString focusId_;
    int focusControl_ = -1;
    QHash<const ChatEntry*, std::shared_ptr<MessageBubble>> bubbles_;
    QHash<QString, BubbleViewState> states_;
    QHash<QString, Countdown> countdowns_;
    QSet<QString> readReported_;
    QTimer ticker_;

    // Pointer interaction with one row.
    SwipeTracker swipe_;
    QString swipeId_;
    QString pressId_;
    QPoint pressPos_;
    bool pressMoved_ = false;
    bool longPressFired_ = false;
    QTimer longPress_;
    int longPressMs_ = 500;
    QString hoverId_;

    struct TextSelection {
        QString id;
        int anchor = 0;
        int cursor = 0;
    };
    void applyTextSelection(TextSelection selection);
    TextSelection textSelection_;
    bool selectingText_ = false;

    // Tints moving from one opacity to another, driven by one animation.
    double restingTint(const QString& id) const;
    void changeTints(const std::function<void()>& change, const QSet<QString>& ids);
    QHash<QString, std::pair<double, double>> tintMoves_;
    QVariantAnimation tintAnimation_;

    // The one playing voice message.
    QString playingId_;
    QVariantAnimation voiceProgress_;
};

}  // namespace brenvoly
