#pragma once
// Desktop notifications over the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). A click on a notification's body arrives as its "default"
// action and is reported with the App's identifier of that notification.
#include <QHash>
#include <QObject>
#include <functional>

#include "desktop/platform/desktop_notifier.h"

namespace brenvoly {

class DbusDesktopNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    DbusDesktopNotifier();
    ~DbusDesktopNotifier() override;

    QCoro::Task<void> setUp(QString applicationName) override;
    void show(const QString& title, const QString& body) override;
    void show(const QString& identifier, const QString& title, const QString& body) override;
    void setClickHandler(std::function<void(const QString& identifier)> handler) override {
        clickHandler_ = std::move(handler);
    }

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    QString applicationName_;
    bool ready_ = false;
    bool subscribed_ = false;
    std::function<void(const QString&)> clickHandler_;
    QHash<uint, QString> identifiers_;  // the server's notification id -> ours
};

}  // namespace brenvoly
