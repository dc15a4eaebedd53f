#pragma once
// Test doubles of the desktop's D-Bus services on the (private) session bus: a freedesktop
// notification server that records every Notify and can report clicks, and a
// StatusNotifierWatcher with a registered host, so that Qt offers its tray icon
// (QSystemTrayIcon over StatusNotifierItem) where no real panel runs.
#include <QDBusMessage>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace brenvoly::testing {

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
    };
    // What arrived so far (any thread).
    QList<Shown> shown() const;
    void clearShown();
    // Reports a click on the body of notification `id` (its "default" action).
    void click(uint id);
    // Reports that notification `id` was closed (dismissed by the user).
    void close(uint id);
    // What GetCapabilities answers (default: "body", "actions"; a server that renders markup in
    // bodies adds "body-markup").
    void setCapabilities(const QStringList& capabilities);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);

private:
    mutable QMutex mutex_;
    QList<Shown> shown_;
    QStringList capabilities_{QStringLiteral("body"), QStringLiteral("actions")};
    uint next_ = 1;
};

class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const {
        QMutexLocker lock(&mutex_);
        return items_;
    }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex mutex_;
    QStringList items_;
};

// Both doubles, owning their names on the session bus for the life of the object (a host in
// another process on the same bus waits until this one is gone). They answer on
// a thread of their own, so the code under test may call them synchronously (Qt asks the
// watcher whether a tray host runs before it offers a tray icon).
class FakeDesktopHost {
public:
    FakeDesktopHost();
    ~FakeDesktopHost();
    // False when there is no session bus or the names are taken.
    bool ok() const { return ok_; }
    FakeNotificationServer& notifications() { return *notifications_; }
    FakeStatusNotifierWatcher& watcher() { return *watcher_; }
    // Calls Activate / ContextMenu on the first registered tray item, as a panel does on a
    // left / right click. False without an item.
    bool activateItem();
    bool contextMenuItem();

private:
    bool callItem(const QString& method);

    QThread thread_;
    FakeNotificationServer* notifications_ = nullptr;
    FakeStatusNotifierWatcher* watcher_ = nullptr;
    bool ok_ = false;
    bool hasTurn_ = false;
};

}  // namespace brenvoly::testing
