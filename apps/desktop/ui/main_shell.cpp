/*
 * Lays out the rail, a thin divider and a content host whose column holds the storage notice above
 * the tab's content and the pages pushed over it. Rail clicks and tab shortcuts go to the router;
 * setContent takes a widget with its location, and the rail's selection is worked out from that
 * location. Pushed pages form a stack: pushing hides what lies beneath, removing shows the new
 * top. A key that reaches the shell is tried as Escape, then Ctrl+Shift+E, then as a plain Ctrl
 * shortcut.
 */
#include "desktop/ui/main_shell.h"

#include "brenvoly_ui/common/nav_rail.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/ui/main_screen_controller.h"
#include "desktop/services/session_service.h"
#include "desktop/services/window_manager_service.h"
#include "desktop/ui/screen_kit.h"
#include "desktop/ui/storage_notice_banner.h"
#include "shared/util/async.h"

namespace brenvoly {

using ui::AppIcon;
using ui::AppIcons;
namespace colors = ui::colors;

MainShell::MainShell(AppRouter& router, QWidget* parent)
    : QWidget(parent), router_(router), contentHost_(new QWidget) {
    setObjectName(QStringLiteral("mainShell"));
    // The shell takes no focus itself; key events reach it by propagating up from a focused child
    // that ignored them.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(colors::page));
    setPalette(pal);

    // No location is set yet, and an empty one maps to index 0, so the first entry starts
    // selected; setContent rebuilds the rail.
    navRail_ = new ui::NavRail(destinations(0), accountName());
    navRail_->setObjectName(QStringLiteral("navRail"));

    auto* divider = new QWidget;
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, QColor::fromRgba(colors::border));
    divider->setPalette(dp);

    auto* hostLayout = new QVBoxLayout(contentHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    // Above every tab and page: what the user must know about the data on this device.
    storageNotice_ = new StorageNoticeBanner(router_.services(), contentHost_);
    // Added first, so content and pages, which are appended to this layout later, always come
    // below it.
    hostLayout->addWidget(storageNotice_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(navRail_);
    row->addWidget(divider);
    row->addWidget(contentHost_, 1);
}

void MainShell::setContent(QWidget* content, const QString& location) {
    if (content_) {
        contentHost_->layout()->removeWidget(content_);
        content_->hide();
        // Deleted later rather than at once, because the call may come from a signal handler of
        // the old content that is still running.
        content_->deleteLater();
    }
    content_ = content;
    location_ = location;
    contentHost_->layout()->addWidget(content_);
    // Must follow the assignments above: the selected entry is derived from location_, and the tab
    // order is built from the widgets now inside contentHost_.
    refreshRail();
}

void MainShell::pushPage(QWidget* page) {
    if (!page) return;
    // Only the topmost widget needs hiding, as whatever lies below it was hidden when it was
    // pushed.
    QWidget* beneath = pages_.isEmpty() ? content_ : pages_.last().data();
    if (beneath) beneath->hide();
    pages_.append(page);
    contentHost_->layout()->addWidget(page);
    page->show();
}

void MainShell::removePage(QWidget* page) {
    const qsizetype i = pages_.indexOf(page);
    // A page that is not on the stack, or was already removed, is left alone.
    if (i < 0) return;
    pages_.removeAt(i);
    contentHost_->layout()->removeWidget(page);
    page->hide();
    page->deleteLater();
    // Pages destroyed elsewhere leave null entries; they are dropped so that last() is a live
    // page. With A, a destroyed B and C on the stack, removing C shows A.
    pages_.removeAll(nullptr);
    QWidget* top = pages_.isEmpty() ? content_ : pages_.last().data();
    if (top) top->show();
}

bool MainShell::holdsPage(const QWidget* page) const {
    for (const QPointer<QWidget>& p : pages_) {
        if (p == page) return true;
    }
    return false;
}

// Matches by prefix, so a page below a tab keeps that tab selected: "/settings/x" gives 2.
// Everything else, "/" and the empty string included, gives 0. The numbers are positions in the
// tabs array of destinations().
int MainShell::indexForLocation(const QString& location) {
    if (location.startsWith(QLatin1String("/contacts"))) return 1;
    if (location.startsWith(QLatin1String("/settings"))) return 2;
    return 0;
}

QString MainShell::accountName() const {
    const auto& user = router_.services().get<SessionService>().currentUsername();
    return user ? *user : QStringLiteral("—");
}

QList<ui::NavRailDestination> MainShell::destinations(int selected) {
    const struct {
        QString label;
        AppIcon icon;
        AppIcon selectedIcon;
    } tabs[] = {{QStringLiteral("Chats"), AppIcon::Chat, AppIcon::ChatFilled},
                {QStringLiteral("Kontakte"), AppIcon::People, AppIcon::PeopleFilled},
                {QStringLiteral("Einstellungen"), AppIcon::Settings, AppIcon::SettingsFilled}};
    QList<ui::NavRailDestination> out;
    for (int i = 0; i < 3; ++i) {
        // i is captured by value, so each entry keeps its own index after the loop has ended.
        out.append(ui::NavRailDestination{tabs[i].icon, tabs[i].selectedIcon, tabs[i].label, i == selected,
                                          [this, i] { onDestinationSelected(i); }});
    }
    return out;
}

void MainShell::refreshRail() {
    navRail_->rebuild(destinations(selectedIndex()), accountName());
    // The rail stands first on the left: Tab reaches its entries before the page beside it, so
    // the page's tab stops follow the last entry in the order they have.
    QWidget* previous = nullptr;
    for (ui::NavRailItem* item : navRail_->items()) {
        if (previous) QWidget::setTabOrder(previous, item);
        previous = item;
    }
    // Without rail entries there is nothing to chain the page's stops to.
    if (!previous) return;
    QList<QWidget*> pageStops;
    QWidget* start = window();
    int guard = 0;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to its
    // start; guard bounds it to 10000 steps. The stops are collected first because setTabOrder
    // relinks the very chain being walked.
    for (QWidget* w = start->nextInFocusChain(); w && w != start && guard < 10000; w = w->nextInFocusChain(), ++guard) {
        if (contentHost_->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) pageStops << w;
    }
    for (QWidget* w : pageStops) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

QList<QAbstractButton*> MainShell::railButtons() const {
    QList<QAbstractButton*> out;
    for (ui::NavRailItem* item : navRail_->items()) out.append(item);
    return out;
}

// The indices follow the order of the tabs array in destinations(); a change there has to be made
// here and in indexForLocation too.
void MainShell::onDestinationSelected(int index) {
    switch (index) {
        case 0: router_.goNamed(QStringLiteral("home")); break;
        case 1: router_.goNamed(QStringLiteral("contacts")); break;
        case 2: router_.goNamed(QStringLiteral("settings")); break;
        default: break;
    }
}

void MainShell::keyPressEvent(QKeyEvent* event) {
    if (!handleKeyEvent(event)) QWidget::keyPressEvent(event);
}

bool MainShell::handleKeyEvent(QKeyEvent* event) {
    // Auto-repeat is refused, so holding a key down moves the selection or pops a page once only.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) return false;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Ctrl is the Command key here (Meta counts as well, for keyboards that send it).
    const bool cmd = mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::MetaModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    MainScreenController& controller = router_.mainScreenController();
    if (key == Qt::Key_Escape) {
        // With nothing to pop, Escape falls through and, pressed without Ctrl, is reported as not
        // consumed.
        if (router_.canPop()) {
            router_.pop();
            event->accept();
            return true;
        }
    }
    // Tested before the next check, which turns away every other combination with Shift.
    if (cmd && shift && key == Qt::Key_E) {
        controller.focusChatInput();
        event->accept();
        return true;
    }
    if (shift || !cmd) return false;
    switch (key) {
        case Qt::Key_K:
        case Qt::Key_F: showSearchDialog(); break;
        case Qt::Key_N:
            // "Neuer Chat (Ctrl+N)": the conversations tab with its new-chat dialog.
            router_.goNamed(QStringLiteral("home"));
            controller.openNewChat();
            break;
        case Qt::Key_Comma: router_.goNamed(QStringLiteral("settings")); break;
        case Qt::Key_Q:
            // Without a window manager service nothing is hidden, yet the key still counts as
            // consumed.
            if (router_.services().has<WindowManagerServiceImpl>()) {
                startDetached(router_.services().get<WindowManagerServiceImpl>().close(),
                              QStringLiteral("hiding the window"));
            }
            break;
        case Qt::Key_Up: controller.navigateConversation(-1); break;
        case Qt::Key_Down: controller.navigateConversation(1); break;
        default: return false;
    }
    event->accept();
    return true;
}

void MainShell::showSearchDialog() {
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Gespräche durchsuchen..."));
    field->setAccessibleName(QStringLiteral("Gespräche durchsuchen..."));
    addLeadingIcon(field, AppIcons::icon(AppIcon::Search, colors::orange), field->accessibleName());
    ui::ModalOverlay* dialog = openGlassDialog(this, QStringLiteral("searchDialog"), QStringLiteral("Suchen"), field, {});
    // Enter closes it; the text is not used.
    connect(field, &QLineEdit::returnPressed, dialog, [dialog] { dialog->done(QVariant()); });
    search_ = dialog;
    field->setFocus();
}

}  // namespace brenvoly
