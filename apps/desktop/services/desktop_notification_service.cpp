/*
 * Shows desktop notifications through a shared notifier and routes clicks back to the callback
 * stored under the notification's identifier. The callback map and the age-ordered identifier list
 * change together, so the oldest entries can be dropped at the limit. Setup must succeed before
 * anything is shown; showNotification triggers it on demand, while show stays silent without it.
 */
#include "desktop/services/desktop_notification_service.h"

#include <QUuid>
#include <stdexcept>

namespace brenvoly {

DesktopNotificationService::DesktopNotificationService(std::shared_ptr<DesktopNotifier> notifier)
    : notifier_(std::move(notifier)) {
    if (!notifier_) return;
    std::weak_ptr<bool> alive = alive_;
    notifier_->setClickHandler([this, alive](const QString& identifier) {
        if (alive.expired()) return;
        const auto it = clickCallbacks_.constFind(identifier);
        if (it != clickCallbacks_.constEnd() && it.value()) {
            // A copy, because the callback may cause its own entry to be removed or the map to be
            // rearranged while it runs.
            const std::function<void()> callback = it.value();
            callback();  // once per click
        }
    });
    notifier_->setClosedHandler([this, alive](const QString& identifier) {
        if (alive.expired()) return;
        forget(identifier);
    });
}

void DesktopNotificationService::forget(const QString& identifier) {
    // An identifier without a callback is ignored, and the list is searched just when the map held
    // the entry.
    if (clickCallbacks_.remove(identifier) > 0) order_.removeOne(identifier);
}

DesktopNotificationService::~DesktopNotificationService() {
    if (notifier_) {
        // The notifier is shared and may outlive this service, so handlers that capture it are
        // taken back.
        notifier_->setClickHandler({});
        notifier_->setClosedHandler({});
    }
}

QCoro::Task<void> DesktopNotificationService::initialize() {
    if (initialized_) co_return;
    if (!notifier_) throw std::runtime_error("no notification plugin");
    co_await notifier_->setUp(QStringLiteral("Brenvoly Shell"));
    // Set after setup has finished: when setup throws, the next call tries again.
    initialized_ = true;
}

void DesktopNotificationService::show(const QString& title, const QString& body) {
    if (initialized_) notifier_->show(title, body);
}

QCoro::Task<void> DesktopNotificationService::showNotification(QString title, QString body,
                                                               std::function<void()> onClick) {
    if (!initialized_) co_await initialize();
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (onClick) {
        // Stored before the notification appears, so even an immediate click finds its callback.
        clickCallbacks_.insert(identifier, std::move(onClick));
        order_.append(identifier);
        // A notifier that never reports its notifications closed does not grow this without end.
        while (order_.size() > kMaxClickCallbacks) clickCallbacks_.remove(order_.takeFirst());
    }
    notifier_->show(identifier, title, body);
}

}  // namespace brenvoly
