#pragma once
// The tray icon's service: sets the platform tray icon up (image, tooltip, context menu) and
// keeps a window service of its own for the icon's actions. It is the icon's listener: a left
// click shows the window, the right button opens the menu, and the menu's items act by key.
// A failure of the set-up is caught and logged here.
#include <QList>
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/platform/tray_icon.h"
#include "desktop/services/window_manager_service.h"

namespace brenvoly {

class TrayService : public TrayListener {
public:
    TrayService(std::shared_ptr<TrayIcon> icon, std::unique_ptr<WindowManagerServiceImpl> window);
    ~TrayService() override;

    // Logs "Tray init failed: " and the error when the icon cannot be set.
    QCoro::Task<void> initialize();
    bool initialized() const { return initialized_; }
    WindowManagerServiceImpl& windowService() { return *window_; }
    // The installed menu, in order (separators have no key).
    const QList<TrayMenuItem>& menu() const { return menu_; }

    // The menu's items, in order, with their ids.
    static QList<TrayMenuItem> menuItems();
    // Acts on the item's key.
    QCoro::Task<void> onTrayMenuItemClick(TrayMenuItem item);

    // TrayListener
    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClicked(int id) override;

private:
    std::shared_ptr<TrayIcon> icon_;
    std::unique_ptr<WindowManagerServiceImpl> window_;
    QList<TrayMenuItem> menu_;
    bool initialized_ = false;
};

}  // namespace brenvoly
