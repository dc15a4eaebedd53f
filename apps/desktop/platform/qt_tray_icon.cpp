#include "desktop/platform/qt_tray_icon.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <stdexcept>

namespace brenvoly {

QtTrayIcon::QtTrayIcon() = default;
QtTrayIcon::~QtTrayIcon() = default;

void QtTrayIcon::ensureIcon() {
    if (icon_) return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) throw std::runtime_error("no system tray available");
    icon_ = std::make_unique<QSystemTrayIcon>(QGuiApplication::windowIcon());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (!listener_) return;
                         // Qt reports a press of the left button as a trigger; the right button
                         // opens the context menu itself.
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                             listener_->onTrayIconMouseDown();
                         } else if (reason == QSystemTrayIcon::Context) {
                             // The platform opens the menu set on the icon for this click
                             // itself (Qt's own tray, or the panel over the exported menu): a
                             // pop-up asked for while reporting it would open it a second time.
                             platformOpensMenu_ = true;
                             listener_->onTrayIconRightMouseDown();
                             platformOpensMenu_ = false;
                         }
                     });
}

QCoro::Task<void> QtTrayIcon::setUp(QString toolTip) {
    ensureIcon();
    icon_->setToolTip(toolTip);
    icon_->show();
    co_return;
}

QCoro::Task<void> QtTrayIcon::setIcon(QByteArray png) {
    ensureIcon();
    QPixmap pixmap;
    if (!pixmap.loadFromData(png, "PNG")) throw std::runtime_error("unreadable tray icon image");
    icon_->setIcon(QIcon(pixmap));
    icon_->show();
    co_return;
}

QCoro::Task<void> QtTrayIcon::setToolTip(QString toolTip) {
    ensureIcon();
    icon_->setToolTip(toolTip);
    co_return;
}

QCoro::Task<void> QtTrayIcon::setContextMenu(QList<TrayMenuItem> items) {
    ensureIcon();
    menu_ = std::make_unique<QMenu>();
    for (const TrayMenuItem& item : items) {
        if (item.separator()) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(item.label);
        action->setObjectName(item.key);
        const int id = item.id;
        QObject::connect(action, &QAction::triggered, menu_.get(), [this, id] {
            if (listener_) listener_->onTrayMenuItemClicked(id);
        });
    }
    icon_->setContextMenu(menu_.get());
    co_return;
}

void QtTrayIcon::popUpContextMenu() {
    if (!menu_ || platformOpensMenu_ || menu_->isVisible()) return;
    menu_->popup(QCursor::pos());
}

}  // namespace brenvoly
