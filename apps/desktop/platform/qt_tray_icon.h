#pragma once
// The tray icon on QSystemTrayIcon.
#include <QSystemTrayIcon>
#include <memory>

#include "desktop/platform/tray_icon.h"

namespace brenvoly {

class QtTrayIcon : public TrayIcon {
public:
    QCoro::Task<void> setUp(QString toolTip) override;
    QSystemTrayIcon* icon() const { return icon_.get(); }

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace brenvoly
