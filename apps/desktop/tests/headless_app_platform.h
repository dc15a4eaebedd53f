#pragma once
// Platform stand-ins for an App run headless by the gallery and the benchmarks: one 1920 x 1080
// display, no tray, no desktop notifications, the keychain and the preferences in memory.
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <memory>

#include "desktop/app/app_view.h"
#include "desktop/platform/desktop_notifier.h"
#include "desktop/platform/display_metrics.h"
#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/platform/tray_icon.h"

namespace brenvoly::testing {

class OneDisplay : public DisplayMetrics {
public:
    brenvoly::Display primaryDisplay() const override {
        brenvoly::Display d;
        d.size = QSizeF(1920, 1080);
        d.visiblePosition = QPointF(0, 0);
        d.visibleSize = QSizeF(1920, 1080);
        return d;
    }
    QList<brenvoly::Display> allDisplays() const override { return {primaryDisplay()}; }
    QPointF cursorScreenPoint() const override { return {10, 10}; }
};

class NoTray : public TrayIcon {
public:
    QCoro::Task<void> setUp(QString) override { co_return; }
};

class NoNotifier : public DesktopNotifier {
public:
    QCoro::Task<void> setUp(QString) override { co_return; }
    void show(const QString&, const QString&) override {}
};

// Gives `view` the stand-ins above, with its data folders under `root`. The window control is
// the caller's.
inline void provideHeadlessPlatform(AppView& view, const QString& root) {
    view.registrarFor(QStringLiteral("keychain")).provide<Keychain>(std::make_shared<MemoryKeychain>());
    view.registrarFor(QStringLiteral("app_directories")).provide<AppDirectories>(std::make_shared<FixedAppDirectories>(root));
    view.registrarFor(QStringLiteral("screen_metrics")).provide<DisplayMetrics>(std::make_shared<OneDisplay>());
    view.registrarFor(QStringLiteral("preferences")).provide<PreferencesStore>(std::make_shared<MemoryPreferencesStore>());
    view.registrarFor(QStringLiteral("tray")).provide<TrayIcon>(std::make_shared<NoTray>());
    view.registrarFor(QStringLiteral("desktop_notifications")).provide<DesktopNotifier>(std::make_shared<NoNotifier>());
}

}  // namespace brenvoly::testing
