#pragma once
// The App's entry and its start-up routine.
#include <QObject>
#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/ui/app_options.h"

namespace brenvoly {

class AppView;
class DesktopNotificationService;
class DeviceIdentity;
class MessengerDesktopApp;
class TrayService;
class WindowControl;

// What the start-up made and what lives until the process ends: the tray service (with its own
// window service), the device identity behind the bridge, and the root view.
class AppRuntime : public QObject {
    Q_OBJECT
public:
    explicit AppRuntime(QObject* parent = nullptr);
    ~AppRuntime() override;

    std::unique_ptr<TrayService> trayService;
    std::unique_ptr<DeviceIdentity> deviceIdentity;
    QPointer<MessengerDesktopApp> root;
};

// Runs the App in `view`: checks that the toolkit stands, reports every failure that escapes the
// start-up on the console as an uncaught error, and awaits `appRunner`.
QCoro::Task<void> appMain(AppView& view, AppOptions options);

// The start-up: the window sequence, the process-long services in their order, the tray and the
// notifier set-up, then the root view. Throws on a failure outside the tray and notifier set-up.
QCoro::Task<void> appRunner(AppView& view, AppOptions options);

// The window sequence alone (title, size, centring, minimum size, background, task bar, show).
QCoro::Task<void> prepareWindow(WindowControl& window, AppView& view);

}  // namespace brenvoly
