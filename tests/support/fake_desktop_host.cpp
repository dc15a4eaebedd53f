/*
 * Stands in for the notification server and the tray watcher of a desktop. The constructor queues
 * for a name shared by all test processes, exports both objects, claims the well-known names and
 * moves the objects to a thread of their own; the destructor undoes this. Bus calls then run on
 * that thread while a test reads from another, so each object guards its lists with its own mutex.
 */
#include "support/fake_desktop_host.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>
#include <QCoreApplication>

namespace brenvoly::testing {

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                                    const QString& body, const QStringList& actions, const QVariantMap&, int) {
    QMutexLocker lock(&mutex_);
    // A replacement keeps its id and uses up no new one: calls with 0, 0 and 1 return 1, 2 and 1.
    // The record is still appended, so shown() then holds two entries with id 1.
    const uint id = replacesId != 0 ? replacesId : next_++;
    shown_.append(Shown{id, appName, summary, body, actions});
    return id;
}

QList<FakeNotificationServer::Shown> FakeNotificationServer::shown() const {
    QMutexLocker lock(&mutex_);
    return shown_;
}

void FakeNotificationServer::clearShown() {
    QMutexLocker lock(&mutex_);
    shown_.clear();
}

void FakeNotificationServer::click(uint id) {
    // Queued, so the signal leaves from the object's own thread and click() returns before it is
    // sent. A test has to wait for the effect.
    QMetaObject::invokeMethod(this, [this, id] { emit ActionInvoked(id, QStringLiteral("default")); },
                              Qt::QueuedConnection);
}

void FakeNotificationServer::CloseNotification(uint id) {
    // Emitted directly, since the bus already delivers this call on the object's thread. Reason 3
    // sets it apart from the 2 that close() reports, and the record in shown_ stays.
    emit NotificationClosed(id, 3);
}

void FakeNotificationServer::close(uint id) {
    QMetaObject::invokeMethod(this, [this, id] { emit NotificationClosed(id, 2); }, Qt::QueuedConnection);
}

void FakeNotificationServer::setCapabilities(const QStringList& capabilities) {
    QMutexLocker lock(&mutex_);
    capabilities_ = capabilities;
}

QStringList FakeNotificationServer::GetCapabilities() {
    QMutexLocker lock(&mutex_);
    return capabilities_;
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("brenvoly tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

// Stores every item by one string: sender ":1.42" with "/StatusNotifierItem" becomes
// ":1.42/StatusNotifierItem", which callItem() later splits at the slash. A bus name is stored as
// it came.
void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    // An item names its bus name, or only its object path (then the sender is the service).
    const QString name = service.startsWith(QLatin1Char('/')) ? message.service() + service : service;
    {
        // The lock ends before the signal, because a directly connected slot that calls
        // registeredItems() would otherwise block on the same mutex. A repeated registration adds
        // no second entry but is announced again.
        QMutexLocker lock(&mutex_);
        if (!items_.contains(name)) items_.append(name);
    }
    emit StatusNotifierItemRegistered(name);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {
    emit StatusNotifierHostRegistered();
}

namespace {

// Test processes that run side by side share one session bus, and the well-known names can have
// only one owner. Every host first queues for this name and takes the real ones only while it
// owns it, so hosts in other processes wait their turn instead of failing or answering calls
// meant for this one.
const QString kTurnName = QStringLiteral("org.brenvoly.tests.DesktopHostTurn");

// Returns true once this connection owns the turn name, at once if nobody else holds it, otherwise
// by polling for up to five minutes.
bool waitForTurn(QDBusConnection& bus) {
    QDBusConnectionInterface* names = bus.interface();
    const auto queued = names->registerService(kTurnName, QDBusConnectionInterface::QueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
    if (!queued.isValid()) return false;
    if (queued.value() == QDBusConnectionInterface::ServiceRegistered) return true;
    const QDeadlineTimer deadline(std::chrono::minutes(5));
    while (!deadline.hasExpired()) {
        // The bus hands the name to the next in the queue when its owner lets go, so comparing the
        // owner with this connection's unique name shows when the turn has come.
        if (names->serviceOwner(kTurnName).value() == bus.baseService()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(50);
    }
    // Leaves the queue as well. Otherwise the bus could later give the turn to a host that has
    // stopped waiting, and hold up the others.
    names->unregisterService(kTurnName);
    return false;
}

}  // namespace

// An early return leaves ok_ false, both pointers null and the thread unstarted, so check ok()
// before using notifications(), watcher() or the item calls.
FakeDesktopHost::FakeDesktopHost() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    if (!waitForTurn(bus)) return;
    hasTurn_ = true;
    notifications_ = new FakeNotificationServer;
    watcher_ = new FakeStatusNotifierWatcher;
    const auto options = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                         QDBusConnection::ExportAllProperties;
    // The chain stops at the first failure, so later names are not claimed. The objects still move
    // to the thread, and the destructor cleans up the same way.
    ok_ = bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), notifications_, options) &&
          bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher_, options) &&
          bus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
          bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    // Registered first (the bus attaches its helpers as children), then moved with them.
    notifications_->moveToThread(&thread_);
    watcher_->moveToThread(&thread_);
    thread_.start();
}

FakeDesktopHost::~FakeDesktopHost() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        // Given up last, so the next host in the queue finds the well-known names already free.
        if (hasTurn_) bus.interface()->unregisterService(kTurnName);
    }
    // The objects live on the other thread, so their deletion is handed to it and cannot run in
    // the middle of a call they are answering.
    if (notifications_) QMetaObject::invokeMethod(notifications_, &QObject::deleteLater);
    if (watcher_) QMetaObject::invokeMethod(watcher_, &QObject::deleteLater);
    thread_.quit();
    // The thread must have ended before the member is destroyed, as Qt aborts when a running
    // QThread is destroyed.
    thread_.wait();
}

bool FakeDesktopHost::activateItem() {
    return callItem(QStringLiteral("Activate"));
}

bool FakeDesktopHost::contextMenuItem() {
    return callItem(QStringLiteral("ContextMenu"));
}

bool FakeDesktopHost::callItem(const QString& method) {
    const QStringList items = watcher_->registeredItems();
    if (items.isEmpty()) return false;
    QString service = items.front();
    QString path = QStringLiteral("/StatusNotifierItem");
    // ":1.42/StatusNotifierItem" gives service ":1.42" and path "/StatusNotifierItem". A name
    // without a slash keeps the default path.
    const int slash = service.indexOf(QLatin1Char('/'));
    if (slash > 0) {
        path = service.mid(slash);
        service = service.left(slash);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.kde.StatusNotifierItem"),
                                                       method);
    call << 0 << 0;
    // Does not wait for an answer: true means the message was handed to the bus, not that the item
    // has acted on it.
    return QDBusConnection::sessionBus().send(call);
}

}  // namespace brenvoly::testing
