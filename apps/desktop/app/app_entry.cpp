/*
 * Takes the App from an empty host view to a running root view through a chain of coroutines.
 * appMain sets up theme and translations and catches what appRunner throws; appRunner prepares the
 * window, builds the services and moves most of them into the root view, while the tray and the
 * device identity stay in an AppRuntime owned by the view. The view can be destroyed during a
 * wait, so appRunner holds a QPointer to it and tests it after its waits.
 */
#include "desktop/app/app_entry.h"

#include <QApplication>
#include <cstdio>
#include <stdexcept>

#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/app/app_view.h"
#include "desktop/app/messenger_desktop_app.h"
#include "desktop/app/qt_translations.h"
#include "desktop/app/window_position.h"
#include "desktop/platform/app_directories.h"
#include "desktop/platform/desktop_notifier.h"
#include "desktop/platform/display_metrics.h"
#include "desktop/platform/keychain.h"
#include "desktop/platform/preferences_store.h"
#include "desktop/platform/tray_icon.h"
#include "desktop/platform/window_control.h"
#include "desktop/services/desktop_notification_service.h"
#include "desktop/services/device_identity.h"
#include "desktop/services/encryption_service.h"
#include "desktop/services/pre_key_service.h"
#include "desktop/services/tray_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "desktop/services/window_manager_service.h"
#include "shared/util/async.h"
#include "shared/util/log.h"

namespace brenvoly {

AppRuntime::AppRuntime(QObject* parent) : QObject(parent) {}
// Defined here, where TrayService and DeviceIdentity are complete types: the header only declares
// them, and unique_ptr needs the full type to delete.
AppRuntime::~AppRuntime() = default;

namespace {
// Turns a null plugin into an exception, so callers use the result without a test. With what =
// "window control" the text is "no platform plugin provides window control", which appMain prints
// after "Uncaught error: ".
template <class T>
std::shared_ptr<T> required(const PluginRegistry& registry, const char* what) {
    std::shared_ptr<T> p = registry.get<T>();
    if (!p) throw std::logic_error(std::string("no platform plugin provides ") + what);
    return p;
}

void reportUncaught(const QString& error) {
    // The toolkit's plain console presentation of an uncaught error.
    std::fprintf(stderr, "Uncaught error: %s\n", error.toLocal8Bit().constData());
    std::fflush(stderr);
}
}  // namespace

QCoro::Task<void> appMain(AppView& view, AppOptions options) {
    // The cast gives null both without an application object and with a plain QCoreApplication or
    // QGuiApplication, which cannot carry widgets.
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application) {
        reportUncaught(QStringLiteral("the App needs a QApplication"));
        co_return;
    }
    // The terminal theme for light or dark, as the system appearance says; installed once.
    static bool themed = false;
    if (!themed) {
        ui::AppTheme::install(*application);
        themed = true;
    }
    // Qt's own dialogs and buttons speak German as well.
    QtTranslations::install();
    try {
        co_await appRunner(view, std::move(options));
    } catch (const std::exception& e) {
        reportUncaught(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> prepareWindow(WindowControl& window, AppView& view) {
    co_await window.ensureInitialized();
    co_await window.waitUntilReadyToShow();
    co_await window.setTitleBarStyle(TitleBarStyle::normal, true);
    // Full screen, maximised and minimised states are left first, so that the size and position
    // set below apply to a normal window.
    if (co_await window.isFullScreen()) co_await window.setFullScreen(false);
    if (co_await window.isMaximized()) co_await window.unmaximize();
    if (co_await window.isMinimized()) co_await window.restore();
    const double ratio = window.devicePixelRatio();
    co_await window.setSize(1200, 800, ratio);
    // Read back after setSize, so the centring uses the size the window reports, not an assumed
    // 1200 x 800.
    const QRectF bounds = co_await window.bounds();
    std::shared_ptr<DisplayMetrics> displays = required<DisplayMetrics>(view, "display metrics");
    const Display primary = displays->primaryDisplay();
    const QList<Display> all = displays->allDisplays();
    const QPointF pointer = displays->cursorScreenPoint();
    const QPointF position = centredWindowPosition(bounds.size(), primary, all, pointer);
    co_await window.setPosition(position.x(), position.y(), ratio);
    co_await window.setMinimumSize(800, 600);
    co_await window.setBackgroundColor(255, 13, 13, 13);
    co_await window.setSkipTaskbar(false);
    co_await window.setTitle(QStringLiteral("Brenvoly Shell"));
    // Shown and focused without waiting.
    auto showAndFocus = [](WindowControl& w) -> QCoro::Task<void> {
        co_await w.show();
        co_await w.focus();
    };
    // The window goes in as an argument, not a capture, because the lambda object ends with this
    // coroutine while the detached task may still run. The task holds just a reference, so the
    // WindowControl has to outlive it.
    startDetached(showAndFocus(window), QStringLiteral("showing the window"));
}

QCoro::Task<void> appRunner(AppView& view, AppOptions options) {
    QPointer<AppView> alive(&view);
    std::shared_ptr<WindowControl> window = required<WindowControl>(view, "window control");
    co_await prepareWindow(*window, view);
    if (!alive) co_return;

    auto runtime = new AppRuntime(&view);
    auto windowService = std::make_unique<WindowManagerServiceImpl>(window);
    // The tray and notifier plugins are fetched with get, not required, so a missing one does not
    // throw at the lookup.
    runtime->trayService = std::make_unique<TrayService>(view.get<TrayIcon>(),
                                                         std::make_unique<WindowManagerServiceImpl>(window));
    auto notifications = std::make_unique<DesktopNotificationService>(view.get<DesktopNotifier>());
    runtime->deviceIdentity =
        std::make_unique<DeviceIdentity>(*required<PreferencesStore>(view, "the preferences store"));
    WebSocketBridgeOptions bridgeOptions;
    bridgeOptions.client.host = options.server.host;
    bridgeOptions.client.port = options.server.port;
    bridgeOptions.client.tls = options.server.tls;
    bridgeOptions.bundleWait = options.bundleWait;
    // An empty list leaves the bridge client's default waits in place.
    if (!options.reconnectWaits.isEmpty()) bridgeOptions.client.reconnectWaits = options.reconnectWaits;
    auto bridge = std::make_unique<WebSocketBridgeService>(*runtime->deviceIdentity, bridgeOptions);
    auto encryption = std::make_unique<EncryptionService>(*required<AppDirectories>(view, "application directories"),
                                                          *required<Keychain>(view, "the keychain"));
    auto preKeys = std::make_unique<PreKeyService>(*bridge);

    try {
        co_await runtime->trayService->initialize();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Tray init error: ") + QString::fromUtf8(e.what()));
    }
    if (!alive) co_return;
    try {
        co_await notifications->initialize();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Notification init error: ") + QString::fromUtf8(e.what()));
    }
    if (!alive) co_return;

    // Made without a parent; setRootView adds it to the view's layout, which makes the view its
    // owner.
    auto* root = new MessengerDesktopApp(std::move(windowService), std::move(notifications), std::move(encryption),
                                         std::move(preKeys), std::move(bridge), view, std::move(options));
    runtime->root = root;
    view.setRootView(root);
    // Not awaited, so the started() signal that setRuntime emits next marks the hand-over; the
    // services need not be ready by then.
    root->start();
    view.setRuntime(runtime);
}

}  // namespace brenvoly
