#include "desktop/services/tray_service.h"

#include <stdexcept>

#include "shared/util/log.h"

namespace brenvoly {

QCoro::Task<void> TrayService::initialize() {
    try {
        if (!icon_) throw std::runtime_error("no tray icon plugin");
        co_await icon_->setUp(QStringLiteral("Brenvoly Shell"));
        initialized_ = true;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Tray init failed: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace brenvoly
