/*
 * Maps paths to screens and keeps the open pages as a list, pages_, whose last entry is the
 * current one. Both go and push end in show, which applies the login redirect, builds the screen
 * and puts it either into a MainShell or straight onto the stack; go replaces all pages, except
 * that a lone shell is reused for a tab, while push adds one. Popping takes the last entry away
 * and shows the one beneath. A change of login state runs the same redirect on the current
 * location. The list and the stacked widget must change together, because pages held by a shell
 * are in the list but not in the stack.
 */
#include "desktop/ui/app_router.h"

#include <QApplication>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/ui/app_services.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/ui/add_event_screen.h"
#include "desktop/ui/calendar_screen.h"
#include "desktop/ui/call_screen.h"
#include "desktop/ui/contacts_screen.h"
#include "desktop/ui/create_persona_screen.h"
#include "desktop/ui/incoming_call_overlay.h"
#include "desktop/ui/login_screen.h"
#include "desktop/ui/main_screen.h"
#include "desktop/ui/main_shell.h"
#include "desktop/ui/manage_personas_screen.h"
#include "desktop/ui/mood_code_screen.h"
#include "desktop/ui/new_chat_screen.h"
#include "desktop/ui/profile_screen.h"
#include "desktop/ui/qr_share_screen.h"
#include "desktop/ui/real_contact_screen.h"
#include "desktop/ui/recover_screen.h"
#include "desktop/ui/register_screen.h"
#include "desktop/ui/app_options.h"
#include "desktop/ui/ghost_mode_screen.h"
#include "desktop/ui/parental_controls_screen.h"
#include "desktop/ui/settings_screen.h"
#include "desktop/ui/undo_send_settings_screen.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

namespace {
// Cuts off the query, so "/login?x=1" is matched as "/login". The list of pages still stores the
// full location.
QString pathOnly(const QString& location) {
    const qsizetype q = location.indexOf(QLatin1Char('?'));
    return q < 0 ? location : location.left(q);
}

// Stands in for a screen when a path is unknown or its table entry has no factory.
QWidget* notFoundPage(const QString& path) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("notFoundPage"));
    auto* layout = new QVBoxLayout(page);
    auto* text = new ui::PlainLabel(QStringLiteral("Seite nicht gefunden: ") + path);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    return page;
}
}  // namespace

// Services the router looks up here must be registered beforehand: whether calls are available is
// decided once, while the table is built. The first page is opened last, when table, stack and
// controller are in place.
AppRouter::AppRouter(AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services), stack_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("appRouter"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    // Handed over before the first page is built, as a pointer to a member that lives only as long
    // as the router.
    services_.providePlain(&controller_);

    // The table; routes whose screens are not part of this build show the not-found page.
    const Factory none;
    // An entry holds path, name, tab flag and factory. Entries with the flag set are shown as the
    // content of a MainShell, the others as pages of their own.
    routes_ = {
        {QStringLiteral("/login"), QStringLiteral("login"), false,
         [](AppRouter& r, const QVariant&) { return new LoginScreen(r); }},
        {QStringLiteral("/register"), QStringLiteral("register"), false,
         [](AppRouter& r, const QVariant&) { return new RegisterScreen(r); }},
        {QStringLiteral("/recover"), QStringLiteral("recover"), false,
         [](AppRouter& r, const QVariant& extra) {
             // Only an extra that really holds a QString is used; anything else, such as a number
             // or no extra, gives an empty name instead of a converted one.
             const QString name = extra.typeId() == QMetaType::QString ? extra.toString() : QString();
             return new RecoverScreen(r, name);
         }},
        {QStringLiteral("/"), QStringLiteral("home"), true,
         [](AppRouter& r, const QVariant&) { return new MainScreen(r); }},
        {QStringLiteral("/contacts"), QStringLiteral("contacts"), true,
         [](AppRouter& r, const QVariant&) { return new ContactsScreen(r); }},
        {QStringLiteral("/profile"), QStringLiteral("profile"), true,
         [](AppRouter& r, const QVariant&) { return new ProfileScreen(r); }},
        {QStringLiteral("/settings"), QStringLiteral("settings"), true,
         [](AppRouter& r, const QVariant&) { return new SettingsScreen(r); }},
        {QStringLiteral("/new-chat"), QStringLiteral("newChat"), false,
         [](AppRouter& r, const QVariant&) { return new NewChatScreen(r); }},
        {QStringLiteral("/qr-share"), QStringLiteral("qrShare"), false,
         [](AppRouter& r, const QVariant&) {
             // Without a current user the screen gets an empty string.
             return new QrShareScreen(r, r.services().currentUser().value_or(QString()));
         }},
        {QStringLiteral("/parental-controls"), QStringLiteral("parentalControls"), false,
         [](AppRouter& r, const QVariant&) { return new ParentalControlsScreen(r); }},
        {QStringLiteral("/ghost-mode"), QStringLiteral("ghostMode"), false,
         [](AppRouter& r, const QVariant&) {
             // The options are optional among the services. Without them a minute lasts 60000 ms,
             // the same as the default in AppOptions.
             const auto minute = r.services().has<AppOptions>() ? r.services().get<AppOptions>().ghostModeMinute
                                                                : std::chrono::milliseconds(std::chrono::minutes(1));
             return new GhostModeScreen(r, minute);
         }},
        {QStringLiteral("/undo-send-settings"), QStringLiteral("undoSendSettings"), false,
         [](AppRouter& r, const QVariant&) { return new UndoSendSettingsScreen(r); }},
        {QStringLiteral("/create-persona"), QStringLiteral("createPersona"), false,
         [](AppRouter& r, const QVariant&) { return new CreatePersonaScreen(r); }},
        {QStringLiteral("/manage-personas"), QStringLiteral("managePersonas"), false,
         [](AppRouter& r, const QVariant&) { return new ManagePersonasScreen(r); }},
        {QStringLiteral("/calendar"), QStringLiteral("calendar"), false,
         [](AppRouter& r, const QVariant&) { return new CalendarScreen(r); }},
        {QStringLiteral("/add-event"), QStringLiteral("addEvent"), false,
         [](AppRouter& r, const QVariant&) { return new AddEventScreen(r); }},
        {QStringLiteral("/mood-code"), QStringLiteral("moodCode"), false,
         [](AppRouter& r, const QVariant&) { return new MoodCodeScreen(r); }},
        {QStringLiteral("/real-contact"), QStringLiteral("realContact"), false,
         [](AppRouter& r, const QVariant&) { return new RealContactScreen(r); }},
        {QStringLiteral("/call"), QStringLiteral("call"), false,
         services_.has<WebRtcService>() ? Factory([](AppRouter& r, const QVariant& extra) -> QWidget* {
             // The extra is expected to be a map; a value that can't be converted to one arrives
             // as an empty map.
             auto* screen = new CallScreen(r.services().get<WebRtcService>(), CallScreenArgs::fromExtra(extra.toMap()));
             QObject::connect(screen, &CallScreen::leaveRequested, &r, [&r, screen] {
                 // Left after the signal returns; only while the call screen is still on top.
                 QMetaObject::invokeMethod(&r, [&r, page = QPointer<QWidget>(screen)] {
                     // By the time the queued call runs, the screen may have been deleted, which
                     // makes the pointer null, or another page may lie on top. Popping then would
                     // take away the wrong page.
                     if (page && r.currentPage() == page && r.canPop()) r.pop();
                 }, Qt::QueuedConnection);
             });
             return screen;
         })
                                        : none},
    };
    // The incoming-call card lies above every page of the window.
    if (services_.has<WebRtcService>()) {
        // Created under the same condition as the factory of "/call", so the push in its callback
        // finds a screen to build. The map travels as the extra and is read there by
        // CallScreenArgs.
        new IncomingCallOverlay(services_.get<WebRtcService>(),
                                [this](const QVariantMap& extra) { push(QStringLiteral("/call"), extra); }, this);
    }
    // Without a start location the router starts at "/", which the redirect turns into "/login"
    // while nobody is logged in.
    go(QStringLiteral("/"));
}

// Left to the base class, the stack would be deleted only after the members, controller_ among
// them. Deleting it by hand is fine, since a QObject takes itself off its parent's list of
// children.
AppRouter::~AppRouter() {
    // The screens go first: they detach from the main-screen controller, a member of this.
    delete stack_;
    stack_ = nullptr;
}

// Returns where to go instead, or nothing if the path may be shown. Logged out, "/calendar" gives
// "/login"; logged in, "/login" gives "/". Both targets pass the check themselves in the same
// state, so one pass is enough and no loop can arise.
std::optional<QString> AppRouter::redirect(bool authenticated, const QString& path) {
    const QString p = pathOnly(path);
    const bool accountRoute =
        p == QLatin1String("/login") || p == QLatin1String("/register") || p == QLatin1String("/recover");
    if (authenticated && accountRoute) return QStringLiteral("/");
    if (!authenticated && !accountRoute) return QStringLiteral("/login");
    return std::nullopt;
}

// The new state is stored before go runs, because show checks the redirect against authState_;
// with the old value it would send the user back. Calling this with an unchanged state leaves the
// pages alone.
void AppRouter::setAuthenticated(bool authenticated) {
    if (authenticated == authState_) return;
    authState_ = authenticated;
    const QString here = location();
    if (const auto target = redirect(authState_, here.isEmpty() ? QStringLiteral("/") : here)) go(*target);
}

// Returns a copy of the entry whose path matches exactly once the query is cut off, or nothing for
// an unknown path.
std::optional<AppRouter::Route> AppRouter::routeFor(const QString& path) const {
    const QString p = pathOnly(path);
    for (const Route& r : routes_) {
        if (r.path == p) return r;
    }
    return std::nullopt;
}

void AppRouter::go(const QString& path, const QVariant& extra) { show(path, extra, false); }

// An unknown name does nothing: the page stays and no signal is sent.
void AppRouter::goNamed(const QString& name, const QVariant& extra) {
    for (const Route& r : routes_) {
        if (r.name == name) {
            go(r.path, extra);
            return;
        }
    }
}

void AppRouter::push(const QString& path, const QVariant& extra) { show(path, extra, true); }

// Each call makes a new screen, which has no place in the window until show puts it into the stack
// or a shell.
QWidget* AppRouter::build(const QString& path, const QVariant& extra) {
    const auto route = routeFor(path);
    if (!route || !route->build) return notFoundPage(pathOnly(path));
    return route->build(*this, extra);
}

// Deletion is put off because the call often comes from a signal of a page that is being removed,
// such as a click on its button. Hiding takes the page off the screen until then. The pointer may
// already be null if a page was deleted elsewhere.
void AppRouter::clearPages() {
    for (Page& p : pages_) {
        if (p.widget) {
            stack_->removeWidget(p.widget);
            p.widget->hide();
            p.widget->deleteLater();
        }
    }
    pages_.clear();
}

void AppRouter::show(const QString& requested, const QVariant& extra, bool pushed) {
    QString path = requested;
    // Redirecting before the lookup means that the route, the stored location and the shell all
    // see the final path.
    if (const auto target = redirect(authState_, path)) path = *target;
    const auto route = routeFor(path);
    if (route && route->tab) {
        // The shell is reused only when it is the sole page. With something above it, going to a
        // tab clears everything and starts a new shell.
        MainShell* currentShell = pages_.size() == 1 ? qobject_cast<MainShell*>(pages_.first().widget) : nullptr;
        // Going to the tab already shown keeps its screen.
        if (currentShell && !pushed && currentShell->location() == pathOnly(path)) {
            // The signal is sent although nothing was rebuilt. The extra and a differing query are
            // not taken over, and the stored location stays.
            emit locationChanged(location());
            return;
        }
        // A pushed tab gets a second shell on top, so that pop can return to the first one with
        // its content untouched.
        if (!currentShell || pushed) {
            if (!pushed) clearPages();
            currentShell = new MainShell(*this);
            pages_.append(Page{currentShell, path});
            stack_->addWidget(currentShell);
        }
        // Needed for a reused shell, whose entry still names the former tab. The shell itself gets
        // the path without its query, which is the form the check for the current tab compares.
        pages_.last().location = path;
        currentShell->setContent(build(path, extra), pathOnly(path));
        stack_->setCurrentWidget(currentShell);
    } else {
        QWidget* page = build(path, extra);
        if (!pushed) clearPages();
        // Read before the new page is appended, since afterwards the last entry would be that page
        // and not the one beneath.
        MainShell* beneath = pushed && !pages_.isEmpty() ? qobject_cast<MainShell*>(pages_.last().widget) : nullptr;
        pages_.append(Page{page, path});
        // Holds only for a push directly above a shell. Pushing "/mood-code" from "/contacts"
        // opens it in the shell; pushing "/real-contact" from there puts it on the stack, as the
        // last page is then no shell.
        if (beneath && opensInShell(pathOnly(path))) {
            // Pages of the main screen's menu open in the shell, so the rail stays beside them.
            beneath->pushPage(page);
        } else {
            stack_->addWidget(page);
            stack_->setCurrentWidget(page);
        }
    }
    settleFocus();
    emit locationChanged(location());
}

void AppRouter::settleFocus() {
    // The page that went (the login screen with its button, say) took the focused control with
    // it; the keys would then go to the window alone, and no screen, nor the shell's shortcuts,
    // would see them until a click or a Tab. The page now shown takes the focus instead. A control
    // that is still shown keeps it, and so does another window.
    QWidget* shown = stack_->currentWidget();
    // Before the window is shown, as during the constructor's first go, there is no focus to
    // settle.
    if (!shown || !shown->isVisible()) return;
    QWidget* focus = QApplication::focusWidget();
    // Stops if the focus is in another window, or on a visible control of this one. It goes on if
    // nothing has the focus, if the window itself has it, or if its holder is hidden.
    if (focus && (focus->window() != window() || (focus != window() && focus->isVisible()))) return;
    shown->setFocus(Qt::OtherFocusReason);
}

// Compares whole paths, so the caller must cut off the query first.
bool AppRouter::opensInShell(const QString& path) {
    return path == QLatin1String("/mood-code") || path == QLatin1String("/real-contact");
}

// Takes a page built elsewhere under a location of the caller's choice. Neither the redirect nor
// the route table is consulted, and the page goes on the stack even above a shell.
void AppRouter::pushPage(QWidget* page, const QString& location) {
    pages_.append(Page{page, location});
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    emit locationChanged(location);
}

void AppRouter::pop() {
    if (!canPop()) return;
    Page top = pages_.takeLast();
    // The top entry is already off the list, so the last one is the page beneath. If that is a
    // shell holding the top page, the shell must remove it, because the page was never added to
    // the stack.
    MainShell* holder = !pages_.isEmpty() ? qobject_cast<MainShell*>(pages_.last().widget) : nullptr;
    if (top.widget && holder && holder->holdsPage(top.widget)) {
        holder->removePage(top.widget);
    } else if (top.widget) {
        stack_->removeWidget(top.widget);
        top.widget->hide();
        top.widget->deleteLater();
    }
    if (!pages_.isEmpty() && pages_.last().widget) {
        // A page inside the shell is shown through the shell.
        QWidget* next = pages_.last().widget;
        // With a shell, "/mood-code" inside it and "/calendar" above, popping the calendar makes
        // the mood page current. It is not in the stack, so the shell holding it is what must be
        // shown.
        for (const Page& p : pages_) {
            auto* s = qobject_cast<MainShell*>(p.widget);
            if (s && s->holdsPage(next)) next = s;
        }
        stack_->setCurrentWidget(next);
    }
    settleFocus();
    emit locationChanged(location());
}

// The location of the top page with its query; empty while there are no pages, which
// setAuthenticated treats as "/".
QString AppRouter::location() const { return pages_.isEmpty() ? QString() : pages_.last().location; }

// Stays the tab of the shell while pages lie above it, unlike location(), which follows the top
// page.
QString AppRouter::tabLocation() const {
    MainShell* s = shell();
    return s ? s->location() : QString();
}

// Null without pages, and also when the top widget has been deleted.
QWidget* AppRouter::currentPage() const { return pages_.isEmpty() ? nullptr : pages_.last().widget.data(); }

// Searches from the bottom, so if a tab was pushed above a first shell, the lower one is returned.
MainShell* AppRouter::shell() const {
    for (const Page& p : pages_) {
        if (auto* s = qobject_cast<MainShell*>(p.widget)) return s;
    }
    return nullptr;
}

}  // namespace brenvoly
