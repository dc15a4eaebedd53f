#include "desktop/ui/contacts_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/app/app_router.h"
#include "desktop/app/app_services.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/profile_service.h"
#include "desktop/ui/screen_kit.h"
#include "shared/util/async.h"

namespace brenvoly {

namespace colors = ui::colors;

ContactsScreen::ContactsScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent), router_(router), view_(new QListView), empty_(new QWidget) {
    setObjectName(QStringLiteral("contactsScreen"));
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("contactsBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("QWidget#contactsBar { background: %1; }")
                           .arg(ui::cssColor(QColor::fromRgba(colors::surface))));
    auto* barRow = new QHBoxLayout(bar);
    auto* back = new QToolButton;
    back->setIcon(ui::AppIcons::icon(ui::AppIcon::Back, colors::orange));
    back->setToolTip(QStringLiteral("Zurück"));
    back->setAccessibleName(QStringLiteral("Zurück"));
    ui::AppTheme::setButtonStyle(back, ui::ButtonStyle::Icon);
    connect(back, &QToolButton::clicked, this, [this] { router_.goNamed(QStringLiteral("home")); });
    auto* title = new QLabel(QStringLiteral("Kontakte"));
    title->setFont(ui::AppTheme::baseFont(18, QFont::Bold));
    barRow->addWidget(back);
    barRow->addWidget(title, 1);

    view_->setObjectName(QStringLiteral("contactsView"));
    view_->setAccessibleName(QStringLiteral("Kontakte"));
    view_->setModel(&model_);
    view_->setItemDelegate(new ConversationRowDelegate(view_));
    view_->setMouseTracking(true);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->viewport()->installEventFilter(this);
    view_->setStyleSheet(QStringLiteral("QListView { background: %1; border: 1px solid %2; border-radius: 12px; }")
                             .arg(ui::cssColor(QColor::fromRgba(colors::surface)),
                                  ui::cssColor(QColor::fromRgba(colors::border))));

    auto* emptyLayout = new QVBoxLayout(empty_);
    auto* icon = new QLabel;
    icon->setPixmap(ui::AppIcons::pixmap(ui::AppIcon::People, colors::grey, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(QStringLiteral("Keine Kontakte"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssColor(QColor::fromRgba(colors::grey))));
    emptyLayout->addStretch();
    emptyLayout->addWidget(icon);
    emptyLayout->addWidget(text);
    emptyLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 16, 16, 16);
    body->addWidget(view_);
    body->addWidget(empty_);
    layout->addLayout(body, 1);

    router_.services().watch<ChatProvider>(this, [this] { rebuild(); });
    router_.services().watch<ProfileService>(this, [this] { rebuild(); });
    rebuild();
}

void ContactsScreen::rebuild() {
    ChatProvider& chat = router_.services().get<ChatProvider>();
    ProfileService& profiles = router_.services().get<ProfileService>();
    QList<Conversation> all = chat.conversations();
    std::stable_sort(all.begin(), all.end(),
                     [](const Conversation& a, const Conversation& b) { return a.lastActivity() > b.lastActivity(); });
    QList<ConversationRow> rows;
    for (const Conversation& c : all) {
        ConversationRow r;
        r.conversation = c;
        r.online = chat.isUserOnline(c.jid());
        r.badges = badgesFor(profiles, c.jid());
        rows.append(r);
    }
    view_->setVisible(!rows.isEmpty());
    empty_->setVisible(rows.isEmpty());
    model_.setRows(std::move(rows));
}

void ContactsScreen::openContact(const QString& jid) {
    router_.mainScreenController().selectConversation(jid);
    router_.goNamed(QStringLiteral("home"));
}

bool ContactsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_->viewport() || event->type() != QEvent::MouseButtonRelease) {
        return QWidget::eventFilter(watched, event);
    }
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton) return false;
    const QModelIndex index = view_->indexAt(me->position().toPoint());
    if (!index.isValid()) return false;
    const QString jid = model_.rows().at(index.row()).conversation.jid();
    if (ConversationRowDelegate::deleteButtonRect(view_->visualRect(index)).contains(me->position().toPoint())) {
        auto* dialog = makeTextDialog(this, QStringLiteral("Chat löschen?"),
                                      QStringLiteral("Möchtest du den Chat mit %1 wirklich löschen?\nDie Nachrichten "
                                                     "werden unwiderruflich entfernt.")
                                          .arg(conversationTitle(model_.rows().at(index.row()).conversation)));
        QPushButton* cancel = dialog->addAction(QStringLiteral("Abbrechen"), false, true);
        QPushButton* remove = dialog->addAction(QStringLiteral("Löschen"), true);
        connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        QPointer<ChatProvider> chat(&router_.services().get<ChatProvider>());
        connect(remove, &QPushButton::clicked, dialog, [dialog, chat, jid] {
            dialog->accept();
            if (chat) startDetached(chat->deleteConversation(jid), QStringLiteral("deleting a conversation"));
        });
        dialog->open();
    } else {
        openContact(jid);
    }
    return true;
}

}  // namespace brenvoly
