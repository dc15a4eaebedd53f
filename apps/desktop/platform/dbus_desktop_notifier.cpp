#include "desktop/platform/dbus_desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>
#include <stdexcept>

namespace brenvoly {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

QCoro::Task<void> DbusDesktopNotifier::setUp(QString applicationName) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        throw std::runtime_error("no session bus");
    }
    QDBusConnectionInterface* names = bus.interface();
    if (!names || !names->isServiceRegistered(kService).value()) {
        throw std::runtime_error("no notification service on the session bus");
    }
    applicationName_ = applicationName;
    ready_ = true;
    co_return;
}

void DbusDesktopNotifier::show(const QString& title, const QString& body) {
    if (!ready_) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << applicationName_ << 0u << QString() << title << body << QStringList() << QVariantMap() << -1;
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

}  // namespace brenvoly
