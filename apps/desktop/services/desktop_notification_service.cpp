#include "desktop/services/desktop_notification_service.h"

#include <stdexcept>

namespace brenvoly {

QCoro::Task<void> DesktopNotificationService::initialize() {
    if (!notifier_) throw std::runtime_error("no notification plugin");
    co_await notifier_->setUp(QStringLiteral("Brenvoly Shell"));
    initialized_ = true;
}

void DesktopNotificationService::show(const QString& title, const QString& body) {
    if (initialized_) notifier_->show(title, body);
}

}  // namespace brenvoly
