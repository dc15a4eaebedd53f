#pragma once
// The tray icon on QSystemTrayIcon (a StatusNotifierItem on Linux desktops), with its context
// menu as a QMenu whose actions report their item ids.
#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>

#include "desktop/platform/tray_icon.h"

namespace brenvoly {

class QtTrayIcon : public TrayIcon {
public:
    QtTrayIcon();
    ~QtTrayIcon() override;

    QCoro::Task<void> setUp(QString toolTip) override;
    QCoro::Task<void> setIcon(QByteArray png) override;
    QCoro::Task<void> setToolTip(QString toolTip) override;
    QCoro::Task<void> setContextMenu(QList<TrayMenuItem> items) override;
    void popUpContextMenu() override;
    void setListener(TrayListener* listener) override { listener_ = listener; }

    QSystemTrayIcon* icon() const { return icon_.get(); }
    QMenu* menu() const { return menu_.get(); }

private:
    void ensureIcon();

    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
    TrayListener* listener_ = nullptr;
    bool platformOpensMenu_ = false;  // while a right click is reported
};

}  // namespace brenvoly
