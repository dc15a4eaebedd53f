/*
 * Derives both folders from one root on every call; the support path comes back empty when
 * makePrivateDir refuses it.
 */
#include "desktop/platform/fixed_app_directories.h"

#include <QDir>

namespace brenvoly {

QString FixedAppDirectories::applicationSupportDir() const {
    const QString dir = root_ + QStringLiteral("/support");
    return makePrivateDir(dir) ? dir : QString();
}

QString FixedAppDirectories::temporaryDir() const {
    const QString dir = root_ + QStringLiteral("/tmp");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace brenvoly
