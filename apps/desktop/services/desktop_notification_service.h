#pragma once
// Desktop notifications of the App. `initialize` sets the platform's notifier up and lets its
// failure reach the caller; `showNotification` sets it up first when that has not happened yet.
// Each notification gets a new version-4 UUID; a click on it runs its click callback.
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/platform/desktop_notifier.h"

namespace brenvoly {

class DesktopNotificationService {
public:
    explicit DesktopNotificationService(std::shared_ptr<DesktopNotifier> notifier);
    ~DesktopNotificationService();

    // Throws when the platform has no notifier.
    QCoro::Task<void> initialize();
    bool initialized() const { return initialized_; }
    void show(const QString& title, const QString& body);
    // Throws when the notifier cannot be set up.
    QCoro::Task<void> showNotification(QString title, QString body, std::function<void()> onClick = {});

private:
    std::shared_ptr<DesktopNotifier> notifier_;
    bool initialized_ = false;
    QHash<QString, std::function<void()>> clickCallbacks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brenvoly
