#include "desktop/platform/standard_app_directories.h"

#include <QStandardPaths>

#include "brenvoly/build_settings.h"

namespace brenvoly {

QString StandardAppDirectories::applicationSupportDir() const {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        return {};
    }
    const QString dir = base + QLatin1Char('/') + QString::fromUtf8(settings::kAppId);
    return makePrivateDir(dir) ? dir : QString();
}

QString StandardAppDirectories::temporaryDir() const {
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

}  // namespace brenvoly
