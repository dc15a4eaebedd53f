#include "desktop/ui/conversation_list.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "brenvoly_ui/chat/conversation_flags.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/app/app_services.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/conversation_flags_service.h"
#include "desktop/services/profile_service.h"
#include "desktop/ui/screen_kit.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/local_time.h"

namespace brenvoly {

namespace colors = ui::colors;

ConversationBadges badgesFor(const ProfileService& profiles, const QString& jid) {
    const QString j = normalizeJid(jid);
    ConversationBadges b;
    b.trustEmoji = profiles.trustEmojiForUser(j);
    b.moodSongLabel = profiles.moodSongLabelForUser(j);
    b.availability = profiles.availabilityShortForUser(j);
    b.nearby = profiles.isNearbyForUser(j);
    return b;
}

QString conversationTitle(const Conversation& c) {
    if (!c.name().isEmpty()) return c.name();
    const qsizetype at = c.jid().indexOf(QLatin1Char('@'));
    return at < 0 ? c.jid() : c.jid().left(at);
}

namespace {
QString previewOf(const Conversation& c) {
    if (c.isTyping()) return QStringLiteral("tippt...");
    if (c.messages().isEmpty()) return {};
    return c.messages().last().previewText();
}

QString timeOf(const Conversation& c) {
    if (!c.lastActivity().isValid()) return {};
    return c.lastActivity().toTimeZone(localtime::systemZone()).toString(QStringLiteral("HH:mm"));
}

QString accessibleText(const ConversationRow& r) {
    if (r.kind == ConversationRow::Kind::leaveArchive) return QStringLiteral("Archiv verlassen");
    if (r.kind == ConversationRow::Kind::archivedShelf) {
        QString t = QStringLiteral("Archiviert, %1 Unterhaltungen").arg(r.archivedCount);
        if (r.archivedUnread > 0) t += QStringLiteral(", %1 ungelesen").arg(r.archivedUnread);
        return t;
    }
    QStringList parts{conversationTitle(r.conversation)};
    if (r.online) parts.append(QStringLiteral("online"));
    parts.append(r.conversation.isTyping() ? QStringLiteral("tippt") : previewOf(r.conversation));
    parts.append(timeOf(r.conversation));
    if (r.conversation.unreadCount() > 0) parts.append(QStringLiteral("%1 ungelesen").arg(r.conversation.unreadCount()));
    return parts.join(QStringLiteral(", "));
}
}  // namespace

// ---- Model -------------------------------------------------------------------------------------

void ConversationListModel::setRows(QList<ConversationRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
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
    const auto kind = static_cast<ConversationRow::Kind>(index.data(ConversationListModel::KindRole).toInt());
    return {option.rect.width(), kind == ConversationRow::Kind::conversation ? 72 : 52};
}

QRect ConversationRowDelegate::deleteButtonRect(const QRect& row) {
    return {row.right() - 36, row.top() + (row.height() - 28) / 2, 28, 28};
}

void ConversationRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ConversationListModel*>(index.model());
    if (!model) return;
    const ConversationRow& r = model->rows().at(index.row());
    const QRect rect = option.rect;
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (r.selected || hovered) p->fillRect(rect, ui::withOpacity(colors::orange, r.selected ? 0.12 : 0.06));
    // Separator line, indented 80 px left and 12 px right.
    p->setPen(QColor::fromRgba(colors::surface));
    p->drawLine(rect.left() + 80, rect.bottom(), rect.right() - 12, rect.bottom());
    const QFont base = ui::AppTheme::baseFont(14);
    if (r.kind != ConversationRow::Kind::conversation) {
        p->setFont(base);
        p->setPen(QColor::fromRgba(colors::orange));
        const bool shelf = r.kind == ConversationRow::Kind::archivedShelf;
        p->drawText(rect.adjusted(20, 0, -20, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    shelf ? QStringLiteral("🗄 Archiviert") : QStringLiteral("← Archiv verlassen"));
        if (shelf) {
            const int n = r.archivedUnread > 0 ? r.archivedUnread : r.archivedCount;
            p->setPen(QColor::fromRgba(r.archivedUnread > 0 ? colors::orange : colors::grey));
            p->drawText(rect.adjusted(20, 0, -20, 0), Qt::AlignVCenter | Qt::AlignRight, QString::number(n));
        }
        p->restore();
        return;
    }
    const Conversation& c = r.conversation;
    const QString title = conversationTitle(c);
    // Avatar 50 px with the first letter and the online dot.
    const QRectF avatar(rect.left() + 14, rect.top() + 11, 50, 50);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor::fromRgba(colors::surface));
    p->drawRoundedRect(avatar, 16, 16);
    p->setPen(QColor::fromRgba(colors::orange));
    p->setFont(ui::AppTheme::baseFont(20, QFont::Bold));
    p->drawText(avatar, Qt::AlignCenter, title.left(1).toUpper());
    if (r.online) {
        p->setPen(Qt::NoPen);
        p->setBrush(QColor::fromRgba(colors::green));
        p->drawEllipse(QPointF(avatar.right() - 4, avatar.bottom() - 4), 6, 6);
    }
    const int textLeft = rect.left() + 80;
    const int right = rect.right() - 12 - ((hovered || r.selected) ? 36 : 0);
    // Name line with marks and time.
    QString marks;
    if (r.badges.trustEmoji) marks += QLatin1Char(' ') + *r.badges.trustEmoji;
    if (r.badges.moodSongLabel) marks += QStringLiteral(" 🎵");
    if (r.badges.availability && *r.badges.availability != QLatin1String("always")) marks += QLatin1Char(' ') + *r.badges.availability;
    if (r.muted) marks += QStringLiteral(" 🔕");
    if (r.pinned) marks += QStringLiteral(" 📌");
    const QRect line1(textLeft, rect.top() + 12, right - textLeft, 22);
    p->setFont(ui::AppTheme::baseFont(12));
    p->setPen(QColor::fromRgba(colors::grey));
    const QString time = timeOf(c);
    p->drawText(line1, Qt::AlignRight | Qt::AlignVCenter, time);
    const int timeWidth = p->fontMetrics().horizontalAdvance(time) + 8;
    p->setFont(ui::AppTheme::baseFont(15, c.unreadCount() > 0 ? QFont::Bold : QFont::Medium));
    p->setPen(QColor::fromRgba(colors::orange));
    const QRect nameRect = line1.adjusted(0, 0, -timeWidth, 0);
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(title + marks, Qt::ElideRight, nameRect.width()));
    // Preview line with the unread badge.
    const QRect line2(textLeft, rect.top() + 38, right - textLeft, 22);
    int badgeWidth = 0;
    if (c.unreadCount() > 0) {
        p->setFont(ui::AppTheme::baseFont(11, QFont::Bold));
        const QString n = QString::number(c.unreadCount());
        badgeWidth = std::max(22, p->fontMetrics().horizontalAdvance(n) + 12);
        const QRectF badge(line2.right() - badgeWidth, line2.top() + 1, badgeWidth, 20);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor::fromRgba(r.muted ? colors::grey : colors::orange));
        p->drawRoundedRect(badge, 10, 10);
        p->setPen(QColor::fromRgba(colors::black));
        p->drawText(badge, Qt::AlignCenter, n);
    }
    p->setFont(ui::AppTheme::baseFont(13));
    p->setPen(QColor::fromRgba(c.isTyping() ? colors::green : colors::grey));
    const QRect previewRect = line2.adjusted(0, 0, -(badgeWidth + 8), 0);
    p->drawText(previewRect, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(previewOf(c), Qt::ElideRight, previewRect.width()));
    if (hovered || r.selected) {
        p->setPen(QColor::fromRgba(colors::red));
        p->setFont(ui::AppTheme::baseFont(16, QFont::Bold));
        p->drawText(deleteButtonRect(rect), Qt::AlignCenter, QStringLiteral("✕"));
    }
    p->restore();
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
    view_->setObjectName(QStringLiteral("conversationListView"));
    view_->setAccessibleName(QStringLiteral("Unterhaltungen"));
    view_->setModel(&model_);
    view_->setItemDelegate(new ConversationRowDelegate(view_));
    view_->setMouseTracking(true);
    view_->setUniformItemSizes(false);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->viewport()->installEventFilter(this);
    view_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));

    auto* emptyLayout = new QVBoxLayout(empty_);
    auto* icon = new QLabel;
    icon->setPixmap(ui::AppIcons::pixmap(ui::AppIcon::Chat, colors::grey, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(QStringLiteral("// Keine Gespräche"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssColor(QColor::fromRgba(colors::grey))));
    emptyLayout->addStretch();
    emptyLayout->addWidget(icon);
    emptyLayout->addWidget(text);
    emptyLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    layout->addWidget(empty_);

    auto rebuildNow = [this] { rebuild(); };
    services_.watch<ChatProvider>(this, rebuildNow);
    services_.watch<ProfileService>(this, rebuildNow);
    services_.watch<ConversationFlagsService>(this, rebuildNow);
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

void ConversationList::requestDelete(const QString& jid) {
    const auto conversation = chat_.getConversation(jid);
    const QString name = conversation ? conversationTitle(*conversation) : jid.section(QLatin1Char('@'), 0, 0);
    auto* dialog = makeTextDialog(this, QStringLiteral("Chat löschen?"),
                                  QStringLiteral("Möchtest du den Chat mit %1 wirklich löschen?\nDie Nachrichten werden "
                                                 "unwiderruflich entfernt.")
                                      .arg(name));
    dialog->setObjectName(QStringLiteral("confirmDeleteDialog"));
    QPushButton* cancel = dialog->addAction(QStringLiteral("Abbrechen"), false, true);
    QPushButton* remove = dialog->addAction(QStringLiteral("Löschen"), true);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QPointer<ChatProvider> chat(&chat_);
    connect(remove, &QPushButton::clicked, this, [dialog, chat, jid] {
        dialog->accept();
        if (chat) startDetached(chat->deleteConversation(jid), QStringLiteral("deleting a conversation"));
    });
    dialog->open();
}

QMenu* ConversationList::openActions(const QString& jid, const QPoint& globalPos) {
    const auto conversation = chat_.getConversation(jid);
    const ConversationFlags f = flags_.of(jid);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("conversationActions"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(conversation ? conversationTitle(*conversation) : jid.section(QLatin1Char('@'), 0, 0));
    QAction* title = menu->addAction(menu->title());
    title->setEnabled(false);
    menu->addSeparator();
    QPointer<ConversationFlagsService> flags(&flags_);
    QPointer<ChatProvider> chat(&chat_);
    menu->addAction(f.pinned() ? QStringLiteral("Nicht mehr anheften") : QStringLiteral("Anheften"), this,
                    [flags, jid] { if (flags) flags->togglePin(jid); });
    if (flags_.isMuted(jid)) {
        menu->addAction(QStringLiteral("Stummschaltung aufheben"), this,
                        [flags, jid] { if (flags) flags->mute(jid, std::nullopt); });
    } else {
        menu->addAction(QStringLiteral("Stumm: 8 Stunden"), this, [flags, jid] {
            if (flags) flags->mute(jid, QDateTime::currentDateTimeUtc().addSecs(8 * 3600));
        });
        menu->addAction(QStringLiteral("Stumm: 1 Woche"), this, [flags, jid] {
            if (flags) flags->mute(jid, QDateTime::currentDateTimeUtc().addDays(7));
        });
        menu->addAction(QStringLiteral("Stumm: Immer"), this,
                        [flags, jid] { if (flags) flags->mute(jid, ConversationFlags::forever()); });
    }
    menu->addAction(QStringLiteral("Anklopfen (einmal am Tag)"), this, [chat, jid] { if (chat) chat->klopfe(jid); });
    menu->addAction(f.archived() ? QStringLiteral("Aus dem Archiv holen") : QStringLiteral("Archivieren"), this,
                    [flags, jid] { if (flags) flags->toggleArchive(jid); });
    actions_ = menu;
    menu->popup(globalPos);
    return menu;
}

bool ConversationList::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_->viewport()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QModelIndex index = view_->indexAt(me->position().toPoint());
        if (!index.isValid()) return false;
        const ConversationRow& r = model_.rows().at(index.row());
        if (me->button() == Qt::RightButton) {
            if (r.kind == ConversationRow::Kind::conversation) {
                openActions(r.conversation.jid(), me->globalPosition().toPoint());
            }
            return true;
        }
        if (me->button() == Qt::LeftButton) {
            const QRect rowRect = view_->visualRect(index);
            if (r.kind == ConversationRow::Kind::conversation &&
                ConversationRowDelegate::deleteButtonRect(rowRect).contains(me->position().toPoint())) {
                requestDelete(r.conversation.jid());
            } else {
                activateRow(index.row());
            }
            return true;
        }
    }
    return false;
}

}  // namespace brenvoly
