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
    // A folder of this user's only: the runtime folder (Qt makes sure it is 0700 and ours), else
    // a private folder in the cache. Never the shared /tmp, where others can read or plant files.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!dir.isEmpty()) {
        dir += QLatin1Char('/') + QString::fromUtf8(settings::kAppId);
    } else {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty()) {
            return {};
        }
        dir = cache + QLatin1Char('/') + QString::fromUtf8(settings::kAppId) + QStringLiteral("/tmp");
    }
    return makePrivateDir(dir) ? dir : QString();
}

}  // namespace brenvoly
