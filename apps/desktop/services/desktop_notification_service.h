#pragma once
// Desktop notifications of the App. `initialize` sets the platform's notifier up and lets its
// failure reach the caller.
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/platform/desktop_notifier.h"

namespace brenvoly {

class DesktopNotificationService {
public:
    explicit DesktopNotificationService(std::shared_ptr<DesktopNotifier> notifier) : notifier_(std::move(notifier)) {}

    // Throws when the platform has no notifier.
    QCoro::Task<void> initialize();
    bool initialized() const { return initialized_; }
    void show(const QString& title, const QString& body);

private:
    std::shared_ptr<DesktopNotifier> notifier_;
    bool initialized_ = false;
};

}  // namespace brenvoly
