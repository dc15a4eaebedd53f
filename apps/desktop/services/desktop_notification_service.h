#pragma once
// Desktop notifications of the App. `initialize` sets the platform's notifier up and lets its
// failure reach the caller; `showNotification` sets it up first when that has not happened yet.
// Each notification gets a new version-4 UUID; a click on it runs its click callback, which is
// dropped once the notifier reports the notification closed (and beyond the newest
// kMaxClickCallbacks).
#include <QHash>
#include <QList>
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

    static constexpr qsizetype kMaxClickCallbacks = 100;
    // Click callbacks still held (for tests).
    qsizetype pendingClickCallbacks() const { return clickCallbacks_.size(); }

private:
    std::shared_ptr<DesktopNotifier> notifier_;
    bool initialized_ = false;
    void forget(const QString& identifier);

    QHash<QString, std::function<void()>> clickCallbacks_;
    QList<QString> order_;  // identifiers of the callbacks above, oldest first
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brenvoly
