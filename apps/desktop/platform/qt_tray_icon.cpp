#include "desktop/platform/qt_tray_icon.h"

#include <QGuiApplication>
#include <stdexcept>

namespace brenvoly {

QCoro::Task<void> QtTrayIcon::setUp(QString toolTip) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        throw std::runtime_error("no system tray available");
    }
    if (!icon_) icon_ = std::make_unique<QSystemTrayIcon>(QGuiApplication::windowIcon());
    icon_->setToolTip(toolTip);
    icon_->show();
    co_return;
}

}  // namespace brenvoly
