#include "desktop/ui/conversation_list.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QSet>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "brenvoly_ui/chat/bubble_content.h"
#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/chat/conversation_actions_sheet.h"
#include "brenvoly_ui/chat/conversation_flags.h"
#include "brenvoly_ui/common/long_press_detector.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/plain_label.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/app_services.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/conversation_flags_service.h"
#include "desktop/services/profile_service.h"
#include "desktop/ui/screen_kit.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"

namespace brenvoly {

namespace colors = ui::colors;

ConversationBadges badgesFor(const ProfileService& profiles, const QString& jid) {
    const QString j = normalizeJid(jid);
    ConversationBadges b;
    b.trustEmoji = profiles.trustEmojiForUser(j);
    b.moodSongLabel = profiles.moodSongLabelForUser(j);
    b.availability = profiles.availabilityShortForUser(j);
    b.isNearby = profiles.isNearbyForUser(j);
    return b;
}

QString conversationTitle(const Conversation& c) { return conversationDisplayName(c); }

namespace {
// The start of the preview's first line: what the row shows, also to a screen reader.
QString previewOf(const Conversation& c) { return conversationPreviewLine(c); }

QString timeOf(const Conversation& c) {
    if (!c.lastActivity().isValid()) return {};
    return conversationTime(c.lastActivity());
}

// A row's identity across rebuilds: its kind and JID.
struct RowKey {
    ConversationRow::Kind kind;
    QString jid;
    bool operator==(const RowKey&) const = default;
};

size_t qHash(const RowKey& key, size_t seed = 0) {
    return qHashMulti(seed, static_cast<int>(key.kind), key.jid);
}

RowKey rowKey(const ConversationRow& r) { return {r.kind, r.conversation.jid()}; }

// Up to this many rows of a new order move one by one; more make one layout change.
constexpr qsizetype kMaxSingleMoves = 16;

// The positions (indices into `values`) of one longest increasing run of `values`, not
// necessarily contiguous, in O(n log n).
std::vector<qsizetype> longestIncreasing(const std::vector<qsizetype>& values) {
    std::vector<qsizetype> tails;  // tails[k]: index of the smallest end of a run of length k + 1
    std::vector<qsizetype> before(values.size(), -1);
    for (qsizetype i = 0; i < qsizetype(values.size()); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                         [&](qsizetype t, qsizetype v) { return values[t] < v; });
        if (at != tails.begin()) before[i] = *(at - 1);
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<qsizetype> run(tails.size());
    for (qsizetype k = qsizetype(tails.size()) - 1, i = tails.empty() ? -1 : tails.back(); k >= 0; --k, i = before[i]) {
        run[k] = i;
    }
    return run;
}

bool sameBadges(const ConversationBadges& a, const ConversationBadges& b) {
    return a.trustEmoji == b.trustEmoji && a.moodSongLabel == b.moodSongLabel && a.availability == b.availability &&
           a.isNearby == b.isNearby;
}

QString accessibleText(const ConversationRow& r) {
    if (r.kind == ConversationRow::Kind::leaveArchive) return QStringLiteral("Archiv verlassen");
    if (r.kind == ConversationRow::Kind::archivedShelf) {
        QString t = QStringLiteral("Archiviert, %1 Unterhaltungen").arg(r.archivedCount);
        if (r.archivedUnread > 0) t += QStringLiteral(", %1 ungelesen").arg(r.archivedUnread);
        return t;
    }
    QStringList parts{boundedText(conversationTitle(r.conversation), kShownLineMaxUnits)};
    if (r.online) parts.append(QStringLiteral("online"));
    parts.append(r.conversation.isTyping() ? QStringLiteral("tippt") : previewOf(r.conversation));
    parts.append(timeOf(r.conversation));
    if (r.conversation.unreadCount() > 0) parts.append(QStringLiteral("%1 ungelesen").arg(r.conversation.unreadCount()));
    // One line for a screen reader, whatever breaks a name holds.
    QString text = parts.join(QStringLiteral(", "));
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029)) c = QLatin1Char(' ');
    }
    return text;
}
}  // namespace

// ---- Model -------------------------------------------------------------------------------------

bool sameRowContent(const ConversationRow& a, const ConversationRow& b) {
    const Conversation& x = a.conversation;
    const Conversation& y = b.conversation;
    return a.kind == b.kind && a.selected == b.selected && a.online == b.online && a.pinned == b.pinned &&
           a.muted == b.muted && a.archivedCount == b.archivedCount && a.archivedUnread == b.archivedUnread &&
           sameBadges(a.badges, b.badges) && x.jid() == y.jid() && x.name() == y.name() &&
           x.lastActivity() == y.lastActivity() && x.unreadCount() == y.unreadCount() && x.isTyping() == y.isTyping() &&
           x.messages() == y.messages();
}

void ConversationListModel::setRows(QList<ConversationRow> rows) {
    // Where each row stands in the new order; a key shows once (the first row with it).
    QHash<RowKey, qsizetype> wanted;
    wanted.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (wanted.contains(rowKey(rows[i]))) {
            rows.removeAt(i--);
        } else {
            wanted.insert(rowKey(rows[i]), i);
        }
    }

    // 1. Rows that are gone, from the bottom up. `target`: each current row's place in the new
    // order.
    std::vector<qsizetype> target(rows_.size(), -1);
    for (qsizetype i = 0; i < rows_.size(); ++i) target[i] = wanted.value(rowKey(rows_[i]), -1);
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        if (target[i] >= 0) continue;
        beginRemoveRows({}, int(i), int(i));
        rows_.removeAt(i);
        endRemoveRows();
    }
    std::erase(target, qsizetype(-1));

    // 2. The rows that stay take their new order. The longest run already in order stays put;
    // a few others move one by one (a row that moves to the top is one move); when many move,
    // the new order is one layout change that carries every row's identity (current row,
    // persistent indexes) along.
    const std::vector<qsizetype> staying = longestIncreasing(target);
    const qsizetype moves = qsizetype(target.size()) - qsizetype(staying.size());
    if (moves > kMaxSingleMoves) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // The rank of each row among the rows that stay, by its place in the new order.
        std::vector<qsizetype> bySlot(rows.size(), -1);
        for (qsizetype i = 0; i < qsizetype(target.size()); ++i) bySlot[target[i]] = i;
        std::vector<qsizetype> rank(target.size());
        QList<ConversationRow> ordered;
        ordered.reserve(rows_.size());
        for (const qsizetype i : bySlot) {
            if (i < 0) continue;
            rank[i] = ordered.size();
            ordered.append(std::move(rows_[i]));
        }
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& index : from) to.append(this->index(int(rank[index.row()]), index.column()));
        rows_ = std::move(ordered);
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } else if (moves > 0) {
        std::vector<char> stays(target.size(), 0);
        for (const qsizetype i : staying) stays[i] = 1;
        // Each moving row goes right below the row before it in the new order (or to the top),
        // taken in the new order: that row is in its final place by then.
        QList<std::pair<qsizetype, RowKey>> moving;  // new position, key
        for (qsizetype i = 0; i < qsizetype(target.size()); ++i) {
            if (!stays[i]) moving.append({target[i], rowKey(rows_[i])});
        }
        std::sort(moving.begin(), moving.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<qsizetype> bySlot(rows.size(), -1);
        for (qsizetype i = 0; i < qsizetype(target.size()); ++i) bySlot[target[i]] = i;
        const auto positionOf = [this](const RowKey& key) {
            for (qsizetype i = 0; i < rows_.size(); ++i) {
                if (rows_[i].kind == key.kind && rows_[i].conversation.jid() == key.jid) return i;
            }
            return qsizetype(-1);
        };
        for (const auto& [slot, key] : std::as_const(moving)) {
            qsizetype previous = slot - 1;
            while (previous >= 0 && bySlot[previous] < 0) --previous;
            const qsizetype from = positionOf(key);
            const qsizetype to = previous < 0 ? 0 : positionOf(rowKey(rows[previous])) + 1;
            if (to == from || to == from + 1) continue;
            beginMoveRows({}, int(from), int(from), {}, int(to));
            rows_.move(from, from < to ? to - 1 : to);
            endMoveRows();
        }
    }

    // 3. Walk the new order: a row in its place is refreshed, a new one is inserted (the rows
    // that stay are in the new order by now).
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i < rows_.size() && rowKey(rows_[i]) == rowKey(rows[i])) {
            if (!sameRowContent(rows_[i], rows[i])) {
                rows_[i] = std::move(rows[i]);
                emit dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        beginInsertRows({}, int(i), int(i));
        rows_.insert(i, std::move(rows[i]));
        endInsertRows();
    }
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const ConversationRow& r = rows_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return r.kind == ConversationRow::Kind::conversation ? conversationTitle(r.conversation)
                   : r.kind == ConversationRow::Kind::leaveArchive ? QStringLiteral("Archiv verlassen")
                                                                   : QStringLiteral("Archiviert");
        case Qt::AccessibleTextRole: return accessibleText(r);
        case Qt::AccessibleDescriptionRole: {
            if (r.kind != ConversationRow::Kind::conversation) return {};
            ConversationRowLook look;
            look.isPinned = r.pinned;
            look.isMuted = r.muted;
            look.badges = r.badges;
            return conversationRowMarksText(look);
        }
        case JidRole: return r.conversation.jid();
        case KindRole: return static_cast<int>(r.kind);
        case UnreadRole: return r.conversation.unreadCount();
        case PinnedRole: return r.pinned;
        case MutedRole: return r.muted;
        case OnlineRole: return r.online;
        case SelectedRole: return r.selected;
        default: return {};
    }
}

// ---- Delegate ----------------------------------------------------------------------------------

QSize ConversationRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // As wide as the view shows rows (the option holds the whole view, or its size before the
    // first layout).
    const auto* view = qobject_cast<const QAbstractItemView*>(parent());
    const int width = view ? view->viewport()->width() : option.rect.width();
    const auto kind = static_cast<ConversationRow::Kind>(index.data(ConversationListModel::KindRole).toInt());
    if (kind != ConversationRow::Kind::conversation) return {width, 52};
    return {width, ConversationListItem::rowHeight()};
}

QRect ConversationRowDelegate::deleteButtonRect(const QRect& row) {
    return ConversationListItem::deleteButtonRect(row);
}

ConversationRowLook ConversationRowDelegate::lookOf(const ConversationRow& r, const QStyleOptionViewItem& option) {
    ConversationRowLook look;
    look.isSelected = r.selected;
    look.isOnline = r.online;
    look.isPinned = r.pinned;
    look.isMuted = r.muted;
    look.hovered = option.state.testFlag(QStyle::State_MouseOver);
    look.focused = option.state.testFlag(QStyle::State_HasFocus);
    look.badges = r.badges;
    return look;
}

void ConversationRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ConversationListModel*>(index.model());
    if (!model) return;
    const ConversationRow& r = model->rows().at(index.row());
    const QRect rect = option.rect;
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (r.kind == ConversationRow::Kind::archivedShelf) {
        ArchivedShelfTile::paintTile(*p, rect, r.archivedCount, r.archivedUnread, 0);
    } else if (r.kind == ConversationRow::Kind::leaveArchive) {
        if (hovered) p->fillRect(rect, ui::withOpacity(colors::orange, 0.06));
        p->setFont(ui::AppTheme::baseFont(14));
        p->setPen(QColor::fromRgba(colors::orange));
        p->drawText(rect.adjusted(20, 0, -20, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("← Archiv verlassen"));
        p->setPen(QColor::fromRgba(colors::surface));
        p->drawLine(rect.left() + 80, rect.bottom(), rect.right() - 12, rect.bottom());
    } else {
        // The library's conversation row, painted in place: no widget per row.
        const int swipe = index.row() == swipeRow_ ? int(swipeOffset_) : 0;
        if (swipe < 0) {
            // While swiping, the row moves to the start side; the strip it uncovers turns red with
            // the bin in it. Only the strip is filled, so the row keeps the ground it lies on (the
            // page or a panel).
            const QRect strip(rect.right() + 1 + swipe, rect.top(), -swipe, rect.height());
            p->fillRect(strip, QColor::fromRgba(colors::red));
            constexpr int kBin = 22;
            if (strip.width() >= kBin + 16) {
                const QPointF c = QRectF(strip).center();
                ui::paintChatIcon(*p, ui::ChatIcon::Bin, QRectF(c.x() - kBin / 2.0, c.y() - kBin / 2.0, kBin, kBin),
                                  QColor(Qt::white));
            }
        }
        paintConversationRow(*p, rect.translated(swipe, 0), r.conversation, lookOf(r, option));
        // Separator line, indented 80 px left and 12 px right.
        p->setPen(QColor::fromRgba(colors::surface));
        p->drawLine(rect.left() + 80, rect.bottom(), rect.right() - 12, rect.bottom());
        p->restore();
        return;
    }
    if (focused) {
        p->setPen(QPen(QColor::fromRgba(colors::orange), 1.5));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), ui::AppShape::controlRadius(),
                           ui::AppShape::controlRadius());
    }
    p->restore();
}

bool ConversationRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
    const auto* model = qobject_cast<const ConversationListModel*>(index.model());
    if (!event || event->type() != QEvent::ToolTip || !model || index.row() >= model->rows().size()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const ConversationRow& r = model->rows().at(index.row());
    QString tip;
    if (r.kind == ConversationRow::Kind::conversation) {
        tip = toolTipAt(r, option, event->pos());
    }
    ui::showPlainToolTip(event->globalPos(), tip, view);
    if (tip.isEmpty()) event->ignore();
    return true;
}

QString ConversationRowDelegate::toolTipAt(const ConversationRow& r, const QStyleOptionViewItem& option,
                                           const QPoint& pos) {
    return conversationRowToolTip(option.rect, r.conversation, lookOf(r, option), pos);
}

// ---- List --------------------------------------------------------------------------------------

ConversationList::ConversationList(AppServices& services, SelectAction onSelect, QWidget* parent)
    : QWidget(parent),
      services_(services),
      chat_(services.get<ChatProvider>()),
      flags_(services.get<ConversationFlagsService>()),
      profiles_(services.get<ProfileService>()),
      onSelect_(std::move(onSelect)),
      view_(new QListView),
      empty_(new QWidget) {
    setObjectName(QStringLiteral("conversationList"));
    ConversationRowActions actions;
    actions.activate = [this](int row) { activateRow(row); };
    actions.remove = [this](const QString& jid) { requestDelete(jid); };
    actions.openActions = [this](const QString& jid) { openActions(jid); };
    actions.dismiss = [this](const QString& jid) {
        auto dismiss = [](ConversationList* list, QString jid) -> QCoro::Task<void> {
            co_await list->dismissRow(std::move(jid));
        };
        startDetached(dismiss(this, jid), QStringLiteral("deleting a conversation"));
    };
    setUpConversationRowsView(view_, &model_, std::move(actions));

    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->addWidget(makeEmptyState(ui::AppIcons::icon(ui::AppIcon::Chat, colors::grey), QStringLiteral("// Keine Gespräche")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    layout->addWidget(empty_);

    // A burst of changes (frames handled in one turn) costs one rebuild, after them.
    auto rebuildSoon = [this] { scheduleRebuild(); };
    services_.watch<ChatProvider>(this, rebuildSoon);
    services_.watch<ProfileService>(this, rebuildSoon);
    services_.watch<ConversationFlagsService>(this, rebuildSoon);
    rebuild();
    // Pruning once, after the first frame.
    QTimer::singleShot(0, this, [this] { pruneOnce(); });
}

void ConversationList::pruneOnce() {
    if (pruned_) return;
    // An engine that holds no conversation yet has not loaded the user's set: pruning against it
    // would drop every stored flag.
    const QStringList jids = chat_.conversationJids();
    if (jids.isEmpty()) return;
    pruned_ = true;
    flags_.prune(jids);
}

void ConversationList::setSelectedJid(const std::optional<QString>& jid) {
    selected_ = jid;
    rebuild();
}

void ConversationList::setArchiveView(bool on) {
    archiveView_ = on;
    rebuild();
}

void ConversationList::rebuild() {
    rebuildSoon_.cancel();
    if (!pruned_) QTimer::singleShot(0, this, [this] { pruneOnce(); });
    const ConversationShelf shelf = buildConversationShelf(chat_.conversations(), flags_.book());
    const QList<Conversation>& shown = archiveView_ ? shelf.archived : shelf.active;
    const bool extra = archiveView_ || !shelf.archived.isEmpty();
    QList<ConversationRow> rows;
    if (extra) {
        ConversationRow r;
        r.kind = archiveView_ ? ConversationRow::Kind::leaveArchive : ConversationRow::Kind::archivedShelf;
        r.archivedCount = static_cast<int>(shelf.archived.size());
        r.archivedUnread = shelf.archivedUnread;
        rows.append(r);
    }
    for (const Conversation& c : shown) {
        ConversationRow r;
        r.conversation = c;
        const ConversationFlags f = flags_.of(c.jid());
        r.selected = selected_ && *selected_ == c.jid();
        r.online = chat_.isUserOnline(c.jid());
        r.badges = badgesFor(profiles_, c.jid());
        r.pinned = f.pinned();
        r.muted = flags_.isMuted(c.jid());
        rows.append(r);
    }
    const bool isEmpty = shown.isEmpty() && !extra;
    view_->setVisible(!isEmpty);
    empty_->setVisible(isEmpty);
    model_.setRows(std::move(rows));
}

void ConversationList::activateRow(int row) {
    if (row < 0 || row >= model_.rows().size()) return;
    const ConversationRow r = model_.rows().at(row);
    switch (r.kind) {
        case ConversationRow::Kind::archivedShelf: setArchiveView(true); break;
        case ConversationRow::Kind::leaveArchive: setArchiveView(false); break;
        case ConversationRow::Kind::conversation:
            if (onSelect_) onSelect_(r.conversation.jid());
            break;
    }
}

void confirmConversationDelete(QWidget* anchor, ChatProvider& chat, const QString& jid) {
    const auto conversation = chat.getConversation(jid);
    QPointer<ChatProvider> engine(&chat);
    ui::ModalOverlay* overlay =
        confirmDeleteConversation(anchor, conversation.value_or(Conversation(jid, QString())), [engine, jid] {
            if (engine) startDetached(engine->deleteConversation(jid), QStringLiteral("deleting a conversation"));
        });
    overlay->setObjectName(QStringLiteral("confirmDeleteDialog"));
}

void ConversationList::requestDelete(const QString& jid) { confirmConversationDelete(this, chat_, jid); }

QCoro::Task<bool> dismissConversation(QWidget* host, ChatProvider& chat, QString jid) {
    QPointer<QWidget> alive(host);
    QPointer<ChatProvider> engine(&chat);
    const auto conversation = chat.getConversation(jid);
    // The row asks with its own dialog; a yes deletes without a further question.
    auto* row = new ConversationListItem(conversation.value_or(Conversation(jid, QString())), false, false, {}, false,
                                         false, {}, host);
    row->hide();
    QPointer<ConversationListItem> asking(row);
    const bool yes = co_await row->confirmDismiss();
    if (asking) asking->deleteLater();
    if (!alive || !engine) co_return false;
    if (yes) co_await engine->deleteConversation(jid);
    co_return yes;
}

QCoro::Task<bool> ConversationList::dismissRow(QString jid) { return dismissConversation(this, chat_, std::move(jid)); }

ConversationActionsSheet* ConversationList::openActions(const QString& jid) {
    const auto conversation = chat_.getConversation(jid);
    const QString title = conversation ? conversationTitle(*conversation) : jid.section(QLatin1Char('@'), 0, 0);
    QPointer<ConversationFlagsService> flags(&flags_);
    QPointer<ChatProvider> chat(&chat_);
    ConversationActionCallbacks callbacks;
    callbacks.onTogglePin = [flags, jid] { if (flags) flags->togglePin(jid); };
    callbacks.onMute = [flags, jid](std::optional<QDateTime> until) {
        if (flags) flags->mute(jid, until ? std::optional<QDateTime>(until->toUTC()) : std::nullopt);
    };
    callbacks.onKnock = [chat, jid] { if (chat) chat->klopfe(jid); };
    callbacks.onToggleArchive = [flags, jid] { if (flags) flags->toggleArchive(jid); };
    startDetached(ConversationActionsSheet::show(this, flags_.of(jid), title, std::move(callbacks)),
                  QStringLiteral("showing the conversation actions"));
    // The sheet just opened is the newest one in the window.
    const QList<ConversationActionsSheet*> sheets = window()->findChildren<ConversationActionsSheet*>();
    actions_ = sheets.isEmpty() ? nullptr : sheets.last();
    if (actions_) actions_->setObjectName(QStringLiteral("conversationActions"));
    return actions_;
}

RowSwipe::RowSwipe(QListView* view, ConversationRowDelegate* delegate, std::function<bool(int)> canSwipe,
                   std::function<void(int)> dismiss)
    : view_(view), delegate_(delegate), canSwipe_(std::move(canSwipe)), dismiss_(std::move(dismiss)) {}

void RowSwipe::moveTo(int row, double offset) {
    delegate_->setSwipe(row, offset);
    const QModelIndex index = row >= 0 && view_->model() ? view_->model()->index(row, 0) : QModelIndex();
    if (index.isValid()) view_->viewport()->update(view_->visualRect(index));
}

bool RowSwipe::handle(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            const QModelIndex index = view_->indexAt(me->position().toPoint());
            pressPos_ = me->position().toPoint();
            pressRow_ = index.isValid() && me->button() == Qt::LeftButton ? index.row() : -1;
            swiping_ = false;
            return false;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (pressRow_ < 0 || !(me->buttons() & Qt::LeftButton)) return false;
            if (!canSwipe_(pressRow_)) return false;
            const QPoint d = me->position().toPoint() - pressPos_;
            if (!swiping_ && d.x() < -QApplication::startDragDistance() && std::abs(d.x()) > std::abs(d.y())) {
                swiping_ = true;
            }
            if (swiping_) moveTo(pressRow_, std::min(0, d.x()));
            return swiping_;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (!swiping_) {
                pressRow_ = -1;
                return false;
            }
            // Past a third of the row: the row's confirmation, then the deletion; else back.
            const int row = pressRow_;
            const bool far = pressPos_.x() - me->position().toPoint().x() > view_->viewport()->width() / 3;
            swiping_ = false;
            pressRow_ = -1;
            moveTo(row, 0);
            if (far) dismiss_(row);
            return true;
        }
        default: return false;
    }
}

namespace {

// The input of a list of conversation rows: keys on the view, clicks, the right click, the long
// press and the swipe on its viewport, each handed to the owner's action.
class ConversationRowsInput : public QObject {
public:
    ConversationRowsInput(QListView* view, ConversationListModel* model, ConversationRowDelegate* delegate,
                          ConversationRowActions actions)
        : QObject(view), view_(view), viewport_(view->viewport()), model_(model), actions_(std::move(actions)) {
        swipe_ = std::make_unique<RowSwipe>(
            view_, delegate, [this](int row) { return conversationAt(row) != nullptr; },
            [this](int row) {
                if (const ConversationRow* r = conversationAt(row); r && actions_.dismiss) {
                    actions_.dismiss(r->conversation.jid());
                }
            });
        view_->viewport()->installEventFilter(this);
        view_->installEventFilter(this);
        // A long press on a row opens the actions, as a right click does. Its watch on the
        // viewport is set up after this one, so it sees each release first: the click that this
        // filter takes (it opens the row) also ends the press there, instead of leaving it to
        // count on as a long one.
        auto* longPress = new ui::LongPressDetector(view_->viewport());
        connect(longPress, &ui::LongPressDetector::longPressed, this, [this](QPoint pos) {
            const QModelIndex index = view_->indexAt(pos);
            if (!index.isValid() || swipe_->swiping()) return;
            const ConversationRow* r = conversationAt(index.row());
            if (!r) return;
            longPressed_ = true;
            openActions(r->conversation.jid());
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The model may go before the view does (its owner's member).
        if (!model_) return false;
        if (watched == view_) {
            if (event->type() == QEvent::KeyPress) return handleKey(static_cast<QKeyEvent*>(event));
            if (event->type() == QEvent::FocusIn && !view_->currentIndex().isValid() && model_->rowCount() > 0) {
                view_->setCurrentIndex(model_->index(0));
            }
            return false;
        }
        // Compared as it was set up, never asked of the view: while the view is destroyed its
        // viewport still sends events, and the view is no list view any more by then.
        if (watched != viewport_) return false;
        if (swipe_->handle(event)) return true;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                longPressed_ = false;
                return false;
            case QEvent::MouseButtonRelease: {
                auto* me = static_cast<QMouseEvent*>(event);
                if (longPressed_) return true;
                const QModelIndex index = view_->indexAt(me->position().toPoint());
                if (!index.isValid() || index.row() >= model_->rows().size()) return false;
                const ConversationRow* r = conversationAt(index.row());
                if (me->button() == Qt::RightButton) {
                    if (r) openActions(r->conversation.jid());
                    return true;
                }
                if (me->button() == Qt::LeftButton) {
                    if (r && ConversationRowDelegate::deleteButtonRect(view_->visualRect(index))
                                 .contains(me->position().toPoint())) {
                        remove(r->conversation.jid());
                    } else {
                        activate(index.row());
                    }
                    return true;
                }
                return false;
            }
            default: return false;
        }
    }

private:
    // The conversation at `row`, or none (another kind of row, or no row).
    const ConversationRow* conversationAt(int row) const {
        if (row < 0 || row >= model_->rows().size()) return nullptr;
        const ConversationRow& r = model_->rows().at(row);
        return r.kind == ConversationRow::Kind::conversation ? &r : nullptr;
    }
    void activate(int row) {
        if (actions_.activate) actions_.activate(row);
    }
    void remove(const QString& jid) {
        if (actions_.remove) actions_.remove(jid);
    }
    void openActions(const QString& jid) {
        if (actions_.openActions) actions_.openActions(jid);
    }

    // Enter, Space, Entf, the menu key and Shift+F10 on the current row; true when handled.
    bool handleKey(QKeyEvent* event) {
        const QModelIndex current = view_->currentIndex();
        if (!current.isValid() || current.row() >= model_->rows().size()) return false;
        // The actions may change the rows: the JID is copied first.
        const ConversationRow* r = conversationAt(current.row());
        const QString jid = r ? r->conversation.jid() : QString();
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space: activate(current.row()); return true;
            case Qt::Key_Delete:
                if (r) remove(jid);
                return r != nullptr;
            case Qt::Key_Menu:
                if (r) openActions(jid);
                return r != nullptr;
            case Qt::Key_F10:
                if (!(event->modifiers() & Qt::ShiftModifier) || !r) return false;
                openActions(jid);
                return true;
            default: return false;
        }
    }

    QListView* view_;
    QWidget* viewport_;
    QPointer<ConversationListModel> model_;
    ConversationRowActions actions_;
    std::unique_ptr<RowSwipe> swipe_;
    bool longPressed_ = false;
};

}  // namespace

ConversationRowDelegate* setUpConversationRowsView(QListView* view, ConversationListModel* model,
                                                   ConversationRowActions actions) {
    auto* delegate = new ConversationRowDelegate(view);
    view->setObjectName(QStringLiteral("conversationListView"));
    view->setAccessibleName(QStringLiteral("Unterhaltungen"));
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setMouseTracking(true);
    view->setUniformItemSizes(false);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setFrameShape(QFrame::NoFrame);
    // Rows take the column's width whenever it changes; they never scroll sideways.
    view->setResizeMode(QListView::Adjust);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The right click is a row's own (the actions), never Qt's context menu.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    // The rows are entries of the view: Tab reaches the list, the arrow keys move between rows.
    view->setFocusPolicy(Qt::StrongFocus);
    view->setTabKeyNavigation(false);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    new ConversationRowsInput(view, model, delegate, std::move(actions));
    return delegate;
}

}  // namespace brenvoly
