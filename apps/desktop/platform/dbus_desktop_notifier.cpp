#include "desktop/platform/dbus_desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>
#include <stdexcept>

namespace brenvoly {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

DbusDesktopNotifier::DbusDesktopNotifier() = default;
DbusDesktopNotifier::~DbusDesktopNotifier() = default;

QCoro::Task<void> DbusDesktopNotifier::setUp(QString applicationName) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        throw std::runtime_error("no session bus");
    }
    QDBusConnectionInterface* names = bus.interface();
    if (!names || !names->isServiceRegistered(kService).value()) {
        throw std::runtime_error("no notification service on the session bus");
    }
    if (!subscribed_) {
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
        subscribed_ = true;
    }
    applicationName_ = applicationName;
    ready_ = true;
    co_return;
}

void DbusDesktopNotifier::show(const QString& title, const QString& body) {
    show(QString(), title, body);
}

void DbusDesktopNotifier::show(const QString& identifier, const QString& title, const QString& body) {
    if (!ready_) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The "default" action is the click on the notification itself, not a button.
    const QStringList actions = identifier.isEmpty() ? QStringList() : QStringList{QStringLiteral("default"), QString()};
    call << applicationName_ << 0u << QString() << title << body << actions << QVariantMap() << -1;
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    if (identifier.isEmpty()) return;
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        if (!reply.isError()) identifiers_.insert(reply.value(), identifier);
        w->deleteLater();
    });
}

void DbusDesktopNotifier::onActionInvoked(uint id, const QString& action) {
    if (action != QLatin1String("default")) return;
    const auto it = identifiers_.constFind(id);
    if (it == identifiers_.constEnd()) return;
    if (clickHandler_) clickHandler_(it.value());
}

void DbusDesktopNotifier::onClosed(uint id, uint) {
    identifiers_.remove(id);
}

}  // namespace brenvoly
