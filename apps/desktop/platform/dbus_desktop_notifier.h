#pragma once
// Desktop notifications over the freedesktop notification service on the session bus.
#include "desktop/platform/desktop_notifier.h"

namespace brenvoly {

class DbusDesktopNotifier : public DesktopNotifier {
public:
    QCoro::Task<void> setUp(QString applicationName) override;
    void show(const QString& title, const QString& body) override;

private:
    QString applicationName_;
    bool ready_ = false;
};

}  // namespace brenvoly
