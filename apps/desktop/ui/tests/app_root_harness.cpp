/*
 * Assembles a complete App around the test server and tears it down again. `build` creates the
 * window and the view and registers the platform providers, with options computed afresh by
 * `options`; once the view reports that it has started, finished login set-ups are collected in a
 * list that `waitLoginSetUp` polls. The folder, the keychain and the displays outlive a rebuild,
 * so a restart finds the same stored data. Call `waitReady` before using `app`, `router` or
 * `chat`, which dereference the runtime without a check.
 */
#include "app_root_harness.h"

#include <QDir>
#include <QTest>

#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/qt_window_control.h"
#include "desktop/platform/settings_preferences_store.h"
#include "desktop/ui/login_screen.h"
#include "support/wait_until.h"

namespace brenvoly::testing {

// The members are initialised before this body runs, so chat, keys, drafts and REST are attached
// by the time the server starts to listen.
AppServerEnv::AppServerEnv() { server.listen(); }

AppRoot::AppRoot(AppServerEnv& env, QString root, Customize customize)
    : env_(env),
      root_(std::move(root)),
      customize_(std::move(customize)),
      keychain_(std::make_shared<MemoryKeychain>()),
      displays_(std::make_shared<FixedDisplays>()) {
    // One display without a taskbar or any other reserved edge: the visible area equals the full
    // 1920 x 1080, which makes the centred window position easy to work out.
    Display d;
    d.id = 0;
    d.name = QStringLiteral("test");
    d.size = QSizeF(1920, 1080);
    d.visiblePosition = QPointF(0, 0);
    d.visibleSize = QSizeF(1920, 1080);
    displays_->displays = {d};
    build();
}

// The window, and the view it owns, goes first, while the login list and the providers that its
// signal handlers and services use are still alive.
AppRoot::~AppRoot() { window_.reset(); }

AppOptions AppRoot::options() const {
    AppOptions o;
    o.server.host = env_.server.host();
    o.server.port = env_.server.port();
    o.server.tls = env_.server.clientTlsConfiguration();
    o.server.requestTimeout = TestServer::kClientRequestTimeout;
    o.reconnectWaits = {std::chrono::milliseconds(100)};
    o.loginWait = TestServer::kClientRequestTimeout;
    // The bridge waits this long for a key bundle, answer or not (the product: 5 s). A bundle
    // that comes later leaves a first message in the outbox until the next refresh, so the wait
    // is sized for a loaded machine.
    o.bundleWait = std::chrono::milliseconds(3000);
    o.parentalClock = parentalClock;
    o.ghostModeMinute = ghostModeMinute;
    // Runs last, so a test can override any value set above.
    if (customize_.options) customize_.options(o);
    return o;
}

void AppRoot::build() {
    // The old App must be gone before the new one opens the same folder.
    window_.reset();
    finishedLogins_.clear();
    window_ = std::make_unique<QMainWindow>();
    auto* view = new AppView(options());
    // The window takes ownership of the view; `view_` is a QPointer and turns null by itself when
    // the window deletes it.
    window_->setCentralWidget(view);
    view_ = view;
    // The shared keychain object is handed in again on each build, whereas the preferences survive
    // through their file in the folder.
    view->registrarFor(QStringLiteral("keychain")).provide<Keychain>(keychain_);
    view->registrarFor(QStringLiteral("app_directories"))
        .provide<AppDirectories>(std::make_shared<FixedAppDirectories>(root_));
    view->registrarFor(QStringLiteral("screen_metrics")).provide<DisplayMetrics>(displays_);
    view->registrarFor(QStringLiteral("preferences"))
        .provide<PreferencesStore>(std::make_shared<SettingsPreferencesStore>(root_ + QStringLiteral("/prefs.ini")));
    view->registrarFor(QStringLiteral("tray")).provide<TrayIcon>(std::make_shared<FakeTrayIcon>());
    view->registrarFor(QStringLiteral("desktop_notifications")).provide<DesktopNotifier>(std::make_shared<FakeNotifier>());
    view->registrarFor(QStringLiteral("window_manager"))
        .provide<WindowControl>(std::make_shared<QtWindowControl>(window_.get()));
    // After the standard providers, so a test's additions come on top of them.
    if (customize_.plugins) customize_.plugins(*view);
    // The runtime's root object is used only after `started`. The signal's bool is not recorded,
    // so a set-up counts as finished whatever its value.
    QObject::connect(view, &AppView::started, view, [this, view] {
        QObject::connect(view->runtime()->root, &MessengerDesktopApp::loginSetUpFinished, view,
                         [this](const QString& user, bool) { finishedLogins_.append(user); });
    });
}

void AppRoot::restart() { build(); }

void AppRoot::shutDown() {
    window_.reset();
    // The key store closes in a task of its own after the App is gone: once it has, no file of
    // the folder keeps a write-ahead log (closing folds it into the database file).
    const QDir support(root_ + QStringLiteral("/support"));
    // A folder that does not exist lists no files, so the wait then ends at once.
    waitUntil([&support] { return support.entryList({QStringLiteral("*-wal")}, QDir::Files).isEmpty(); });
}

void AppRoot::restartWithEmptyKeychain() {
    window_.reset();
    // Swapped between teardown and build: the folder's files stay, but whatever the old keychain
    // held for them is gone.
    keychain_ = std::make_shared<MemoryKeychain>();
    build();
}

bool AppRoot::waitReady(int timeoutMs) {
    return waitUntil([this] { return view_ && view_->runtime() && view_->runtime()->root &&
                                     view_->runtime()->root->ready(); },
                     timeoutMs);
}

MessengerDesktopApp& AppRoot::app() { return *view_->runtime()->root; }
AppRouter& AppRoot::router() { return *app().router(); }
ChatProvider& AppRoot::chat() { return app().services().get<ChatProvider>(); }

bool AppRoot::loginThroughScreen(const QString& user, const QString& password) {
    if (!waitUntil([this] { return screen<LoginScreen>() != nullptr; })) {
        return false;
    }
    LoginScreen* login = screen<LoginScreen>();
    login->userNameField()->setText(user);
    login->passwordField()->setText(password);
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    return true;
}

bool AppRoot::waitLoginSetUp(const QString& user, int timeoutMs) {
    // The list grows until the next build or `forgetLoginSetUps`, so for a user who logged in
    // before on this App the wait would return at once.
    return waitUntil([this, user] { return finishedLogins_.contains(user); }, timeoutMs);
}

}  // namespace brenvoly::testing
