#pragma once
// The tray icon's service: sets the platform tray icon up and keeps a window service of its own
// for the icon's actions. A failure of the set-up is caught and logged here.
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/platform/tray_icon.h"
#include "desktop/services/window_manager_service.h"

namespace brenvoly {

class TrayService {
public:
    TrayService(std::shared_ptr<TrayIcon> icon, std::unique_ptr<WindowManagerServiceImpl> window)
        : icon_(std::move(icon)), window_(std::move(window)) {}

    // Logs "Tray init failed: " and the error when the icon cannot be set.
    QCoro::Task<void> initialize();
    bool initialized() const { return initialized_; }
    WindowManagerServiceImpl& windowService() { return *window_; }

private:
    std::shared_ptr<TrayIcon> icon_;
    std::unique_ptr<WindowManagerServiceImpl> window_;
    bool initialized_ = false;
};

}  // namespace brenvoly
