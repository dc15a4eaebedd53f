#pragma once
// The conversation list of the main screen's sidebar: pinned and normal conversations, the
// archived ones behind one "Archiviert" row, the archive view, and the row actions (select,
// delete, pin, mute, knock, archive). Model/view: one model of rows, reporting each change as row
// inserts, removals, moves and data changes, and a delegate that paints each row as the library's
// conversation row paints itself. A right click or a long press opens the actions sheet; a swipe
// to the left deletes after the row's confirmation.
#include <QAbstractListModel>
#include <QDateTime>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "brenvoly_ui/chat/conversation_actions_sheet.h"
#include "brenvoly_ui/chat/conversation_list_item.h"
#include "brenvoly_ui/common/once_per_turn.h"
#include "shared/models/conversation.h"

namespace brenvoly {

class AppServices;
class ChatProvider;
class ConversationFlagsService;
class ProfileService;

// The profile badges of a conversation row.
ConversationBadges badgesFor(const ProfileService& profiles, const QString& jid);

// Asks "Chat löschen?" over `anchor`'s window; "Löschen" deletes the conversation in the engine.
// The selection is left as it is.
void confirmConversationDelete(QWidget* anchor, ChatProvider& chat, const QString& jid);

// The name a row shows: the display name, or the part of the JID before "@".
QString conversationTitle(const Conversation& conversation);

// One row of the list.
struct ConversationRow {
    enum class Kind { archivedShelf, leaveArchive, conversation };
    Kind kind = Kind::conversation;
    Conversation conversation{QString(), QString()};
    bool selected = false;
    bool online = false;
    bool pinned = false;
    bool muted = false;
    ConversationBadges badges;
    int archivedCount = 0;
    int archivedUnread = 0;
};

class ConversationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { JidRole = Qt::UserRole + 1, KindRole, UnreadRole, PinnedRole, MutedRole, OnlineRole, SelectedRole };
    using QAbstractListModel::QAbstractListModel;

    // Takes the new rows, reporting what changed against the current ones row by row (rows are
    // known by their kind and JID).
    void setRows(QList<ConversationRow> rows);
    const QList<ConversationRow>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ConversationRow> rows_;
};

// Whether two rows show the same.
bool sameRowContent(const ConversationRow& a, const ConversationRow& b);

// Paints a conversation row (avatar, name, badges, time, preview, unread count, delete button).
class ConversationRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The delete button's rectangle within a row rectangle.
    static QRect deleteButtonRect(const QRect& row);
    // What a conversation row shows in the state of `option` (hover, keyboard focus).
    static ConversationRowLook lookOf(const ConversationRow& row, const QStyleOptionViewItem& option);
    // The tooltip at `pos` (view coordinates) of a conversation row painted into option.rect.
    static QString toolTipAt(const ConversationRow& row, const QStyleOptionViewItem& option, const QPoint& pos);
    // The row that is being swiped and how far (0 or negative).
    void setSwipe(int row, double offset) { swipeRow_ = row; swipeOffset_ = offset; }

private:
    int swipeRow_ = -1;
    double swipeOffset_ = 0;
};

// The swipe to the left on a list of conversation rows: a left-button drag that goes mostly to
// the left moves the row with the pointer (the delegate paints it moved); let go past a third of
// the width, it hands the row to `dismiss`, else the row slides back.
class RowSwipe {
public:
    RowSwipe(QListView* view, ConversationRowDelegate* delegate, std::function<bool(int row)> canSwipe,
             std::function<void(int row)> dismiss);
    // Feeds one event of the view's viewport; true when it belongs to a swipe (and is used up).
    bool handle(QEvent* event);
    bool swiping() const { return swiping_; }

private:
    void moveTo(int row, double offset);

    QListView* view_;
    ConversationRowDelegate* delegate_;
    std::function<bool(int)> canSwipe_;
    std::function<void(int)> dismiss_;
    QPoint pressPos_;
    int pressRow_ = -1;
    bool swiping_ = false;
};

// What a list of conversation rows does with its rows; its owner hands these in.
struct ConversationRowActions {
    // Enter, Space or a click on a row of any kind.
    std::function<void(int row)> activate;
    // Entf, or a click on the row's delete button, on a conversation.
    std::function<void(const QString& jid)> remove;
    // The menu key, Shift+F10, a right click or a long press on a conversation.
    std::function<void(const QString& jid)> openActions;
    // A swipe to the left past a third of the width, on a conversation.
    std::function<void(const QString& jid)> dismiss;
};

// Sets `view` up as the main screen's list of conversation rows over `model`: the delegate, the
// look, the keys (Tab reaches the list, the arrow keys move between rows, Enter and Space open,
// Entf deletes, the menu key and Shift+F10 open the actions), clicks, the right click, the long
// press and the swipe, each running the matching one of `actions`. Answers the delegate.
ConversationRowDelegate* setUpConversationRowsView(QListView* view, ConversationListModel* model,
                                                   ConversationRowActions actions);

// The row's own question before a swipe deletes the conversation with `jid`; a yes deletes it
// in the engine. Ends with whether it was deleted.
QCoro::Task<bool> dismissConversation(QWidget* host, ChatProvider& chat, QString jid);

class ConversationList : public QWidget {
    Q_OBJECT
public:
    using SelectAction = std::function<void(const QString& jid)>;
    ConversationList(AppServices& services, SelectAction onSelect, QWidget* parent = nullptr);

    void setSelectedJid(const std::optional<QString>& jid);
    bool archiveView() const { return archiveView_; }
    void setArchiveView(bool on);
    ConversationListModel& model() { return model_; }
    QListView* view() const { return view_; }
    QWidget* emptyState() const { return empty_; }

    // Row actions, as the row's controls run them.
    void activateRow(int row);
    void requestDelete(const QString& jid);
    // Opens the conversation actions sheet for the conversation at the bottom of the window.
    ConversationActionsSheet* openActions(const QString& jid);
    ConversationActionsSheet* actionsSheet() const { return actions_; }
    // The swipe to the left on a row: the row's confirmation, then the deletion without a
    // further question. Ends with whether it was deleted.
    QCoro::Task<bool> dismissRow(QString jid);

    // Builds the rows from the services' state now.
    void rebuild();

private:
    // One rebuild in the next turn of the event loop, however many changes come before it.
    void scheduleRebuild() { rebuildSoon_.request(); }
    void pruneOnce();

    AppServices& services_;
    ChatProvider& chat_;
    ConversationFlagsService& flags_;
    ProfileService& profiles_;
    SelectAction onSelect_;
    ConversationListModel model_;
    QListView* view_;
    QWidget* empty_;
    std::optional<QString> selected_;
    bool archiveView_ = false;
    bool pruned_ = false;
    ui::OncePerTurn rebuildSoon_{this, [this] { rebuild(); }};
    QPointer<ConversationActionsSheet> actions_;
};

}  // namespace brenvoly
