/*
 * Shows the conversations as a contact list, most recently active first, or an empty-state page
 * when there are none. Changes in the chat provider or profile service schedule a rebuild, which
 * reads everything afresh and replaces the model's rows. Mouse and keyboard input reaches the
 * screen through one event filter installed on both the view and its viewport. Opening a row
 * selects the conversation in the main screen's controller and navigates home; deleting goes
 * through a confirmation helper, or through dismissConversation after a swipe.
 */
#include "desktop/ui/contacts_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "brenvoly_ui/common/glass_panel.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/profile_service.h"
#include "desktop/ui/feature_screen_kit.h"
#include "desktop/ui/screen_kit.h"
#include "shared/util/async.h"

namespace brenvoly {

namespace colors = ui::colors;

ContactsScreen::ContactsScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent), router_(router), view_(new QListView), panel_(nullptr), empty_(new QWidget) {
    setObjectName(QStringLiteral("contactsScreen"));
    QWidget* bar = makeFeatureTitleBar(QStringLiteral("Kontakte"), [this] { router_.goNamed(QStringLiteral("home")); }).bar;
    bar->setObjectName(QStringLiteral("contactsBar"));

    view_->setObjectName(QStringLiteral("contactsView"));
    view_->setAccessibleName(QStringLiteral("Kontakte"));
    view_->setModel(&model_);
    auto* delegate = new ConversationRowDelegate(view_);
    view_->setItemDelegate(delegate);
    view_->setMouseTracking(true);
    // Nothing is ever selected; keyboard actions work on the view's current index instead.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setFrameShape(QFrame::NoFrame);
    // Rows take the panel's width whenever it changes; they never scroll sideways.
    view_->setResizeMode(QListView::Adjust);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll area receives mouse events on its viewport but key and focus events on the view
    // itself, so the filter is needed on both.
    view_->viewport()->installEventFilter(this);
    view_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    // The list lies in the library's opaque panel with rounded corners.
    auto* panel = new ui::GlassPanel(view_, {.innerSpacing = QMargins(1, 6, 1, 6)});
    panel->setObjectName(QStringLiteral("contactsPanel"));
    panel_ = panel;
    swipe_ = std::make_unique<RowSwipe>(
        view_, delegate, [this](int row) { return row < model_.rows().size(); },
        [this](int row) {
            // Checked again because the model may have been given fewer rows since the swipe was
            // accepted, and at() requires a valid index.
            if (row >= model_.rows().size()) return;
            // The coroutine lambda captures nothing and takes its values as parameters, which are
            // copied into the coroutine frame. Captures would live in the lambda object, which is
            // gone when this callback returns, while the coroutine may still be suspended.
            auto dismiss = [](QWidget* host, ChatProvider& chat, QString jid) -> QCoro::Task<void> {
                co_await dismissConversation(host, chat, std::move(jid));
            };
            startDetached(dismiss(this, router_.services().get<ChatProvider>(), model_.rows().at(row).conversation.jid()),
                          QStringLiteral("deleting a conversation"));
        });
    view_->installEventFilter(this);  // keyboard: Enter or Space opens, Entf deletes
    // Focus comes by Tab or click, but not by turning the mouse wheel over the list.
    view_->setFocusPolicy(Qt::StrongFocus);

    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->addWidget(makeEmptyState(ui::AppIcons::icon(ui::AppIcon::People, colors::grey), QStringLiteral("Keine Kontakte")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 16, 16, 16);
    body->addWidget(panel_);
    body->addWidget(empty_);
    layout->addLayout(body, 1);

    // A burst of changes (frames handled in one turn) costs one rebuild, after them.
    router_.services().watch<ChatProvider>(this, [this] { scheduleRebuild(); });
    router_.services().watch<ProfileService>(this, [this] { scheduleRebuild(); });
    // The first fill is done directly, so the screen does not depend on a change notification to
    // show its rows.
    rebuild();
}

void ContactsScreen::rebuild() {
    // This run reads the current state, so a request still waiting would only repeat the work.
    rebuildSoon_.cancel();
    ChatProvider& chat = router_.services().get<ChatProvider>();
    ProfileService& profiles = router_.services().get<ProfileService>();
    QList<Conversation> all = chat.conversations();
    // Sorts the local list, newest activity first. Equal times keep the provider's order: A at
    // 10:00, B at 12:00 and C at 10:00 become B, A, C, so ties do not swap places between
    // rebuilds.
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
    // Exactly one of the two widgets is visible. Both checks must come before rows is moved into
    // the model below.
    panel_->setVisible(!rows.isEmpty());
    empty_->setVisible(rows.isEmpty());
    model_.setRows(std::move(rows));
}

void ContactsScreen::openContact(const QString& jid) {
    // The selection is set before navigating, so the conversation is already chosen when the home
    // route is requested.
    router_.mainScreenController().selectConversation(jid);
    router_.goNamed(QStringLiteral("home"));
}

bool ContactsScreen::eventFilter(QObject* watched, QEvent* event) {
    // Gives the keyboard a starting row when focus arrives and no row is current. The event is not
    // consumed, so the view still handles its focus change.
    if (watched == view_ && event->type() == QEvent::FocusIn && !view_->currentIndex().isValid() &&
        model_.rowCount() > 0) {
        view_->setCurrentIndex(model_.index(0));
    }
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = view_->currentIndex();
        // Returning false passes the key on to the list view, so Ctrl and Alt combinations, and
        // through the default case below the arrow keys, keep their usual behaviour.
        if (!current.isValid() || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        const QString jid = model_.rows().at(current.row()).conversation.jid();
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space: openContact(jid); return true;
            case Qt::Key_Delete: confirmConversationDelete(this, router_.services().get<ChatProvider>(), jid); return true;
            default: return false;
        }
    }
    if (watched != view_->viewport()) return QWidget::eventFilter(watched, event);
    // The swipe handler sees viewport events first; a release it consumes does not also open or
    // delete the row.
    if (swipe_ && swipe_->handle(event)) return true;  // events come while the view is built
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton) return false;
    // The event position, indexAt and visualRect all use viewport coordinates, so no mapping is
    // needed. A release below the last row gives an invalid index and is left to the view.
    const QModelIndex index = view_->indexAt(me->position().toPoint());
    if (!index.isValid()) return false;
    const QString jid = model_.rows().at(index.row()).conversation.jid();
    // The delete button is an area within the row, not a widget, so the click is tested against
    // the rectangle the delegate reports for that row.
    if (ConversationRowDelegate::deleteButtonRect(view_->visualRect(index)).contains(me->position().toPoint())) {
        confirmConversationDelete(this, router_.services().get<ChatProvider>(), jid);
    } else {
        openContact(jid);
    }
    return true;
}

}  // namespace brenvoly
