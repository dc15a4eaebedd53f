/*
 * Puts an icon in the system tray and turns its clicks into window actions. initialize() installs
 * this object as the icon's listener and stores the menu it sent in menu_; a later click comes
 * back as an id, is looked up in menu_, and the item's key picks the action. The window work is
 * asynchronous and started detached, so the listener callbacks return at once.
 */
#include "desktop/services/tray_service.h"

#include <QFile>
#include <stdexcept>

#include "shared/util/async.h"
#include "shared/util/log.h"

namespace brenvoly {

namespace {
// Reads the image from the Qt resources built into the program; a failed open throws, which
// initialize() catches and logs.
QByteArray trayIconImage() {
    QFile file(QStringLiteral(":/desktop/assets/icons/tray_icon.png"));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("tray icon image missing");
    return file.readAll();
}
}  // namespace

TrayService::TrayService(std::shared_ptr<TrayIcon> icon, std::unique_ptr<WindowManagerServiceImpl> window)
    : icon_(std::move(icon)), window_(std::move(window)) {}

TrayService::~TrayService() {
    // The icon is shared and may outlive this service, so its pointer back to the listener is
    // cleared here.
    if (icon_) icon_->setListener(nullptr);
}

QList<TrayMenuItem> TrayService::menuItems() {
    const QList<std::pair<QString, QString>> entries = {
        {QStringLiteral("show"), QStringLiteral("Open Brenvoly Shell")},
        {QString(), QString()},
        {QStringLiteral("status_online"), QStringLiteral("Online")},
        {QStringLiteral("status_away"), QStringLiteral("Away")},
        {QStringLiteral("status_busy"), QStringLiteral("Busy")},
        {QStringLiteral("status_offline"), QStringLiteral("Offline")},
        {QString(), QString()},
        {QStringLiteral("always_on_top"), QStringLiteral("Always on Top")},
        {QString(), QString()},
        {QStringLiteral("quit"), QStringLiteral("Quit")},
    };
    QList<TrayMenuItem> items;
    int id = 1;
    // Separators use up an id too: "show" is 1, the first separator 2, "status_online" 3 and
    // "quit" 10.
    for (const auto& [key, label] : entries) items.append(TrayMenuItem{id++, key, label});
    return items;
}

QCoro::Task<void> TrayService::initialize() {
    if (initialized_) co_return;
    try {
        if (!icon_) throw std::runtime_error("no tray icon plugin");
        const QByteArray image = trayIconImage();
        co_await icon_->setIcon(image);
        icon_->setListener(this);
        co_await icon_->setIcon(image);
        co_await icon_->setUp(QStringLiteral("Brenvoly Shell"));
        co_await icon_->setToolTip(QStringLiteral("Brenvoly Shell"));
        menu_ = menuItems();
        co_await icon_->setContextMenu(menu_);
        // Set last, so after a failed step initialized() stays false and a further call runs the
        // whole set-up again.
        initialized_ = true;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Tray init failed: ") + QString::fromUtf8(e.what()));
    }
}

void TrayService::onTrayIconMouseDown() {
    startDetached(window_->show(), QStringLiteral("showing window"));
}

void TrayService::onTrayIconRightMouseDown() {
    if (icon_) icon_->popUpContextMenu();
}

void TrayService::onTrayMenuItemClicked(int id) {
    for (const TrayMenuItem& item : menu_) {
        // An id that matches nothing, or a separator's, is ignored; before the menu is stored the
        // list is empty and no click acts.
        if (item.id == id && !item.separator()) {
            startDetached(onTrayMenuItemClick(item), QStringLiteral("tray menu"));
            return;
        }
    }
}

// The item is taken by value because the coroutine may still run after the caller's reference into
// menu_ is gone.
QCoro::Task<void> TrayService::onTrayMenuItemClick(TrayMenuItem item) {
    if (item.key == QLatin1String("show")) {
        co_await window_->show();
    } else if (item.key == QLatin1String("always_on_top")) {
        const bool on = co_await window_->isAlwaysOnTop();
        co_await window_->setAlwaysOnTop(!on);
    } else if (item.key == QLatin1String("quit")) {
        co_await window_->close();
    }
    // The status items change nothing.
}

}  // namespace brenvoly
