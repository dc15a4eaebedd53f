/*
 * Creates a folder and its parents, then sets owner-only permissions, also on a folder that
 * already existed.
 */
#include "desktop/platform/app_directories.h"

#include <QDir>
#include <QFile>

namespace brenvoly {

bool makePrivateDir(const QString& path) {
    if (path.isEmpty() || !QDir().mkpath(path)) {
        return false;
    }
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}

}  // namespace brenvoly
