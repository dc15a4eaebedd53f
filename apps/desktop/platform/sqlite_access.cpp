/*
 * Builds database file paths and reports on the linked SQLite library. databasePath() checks the
 * name before it asks databasesPath() for the folder, and an empty string stands for failure at
 * either step.
 */
#include "desktop/platform/sqlite_access.h"

#include <QDir>
#include <sqlite3.h>

#include "desktop/platform/app_directories.h"

namespace brenvoly {

QString SqliteDatabaseAccess::databasePath(const QString& name) const {
    // A plain file name only: no folder parts, nothing that climbs out of the folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0))) {
        return {};
    }
    const QString folder = databasesPath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

QString LinkedSqliteLibrary::version() const { return QString::fromLatin1(sqlite3_libversion()); }

// SQLite returns 0 for a single-thread build, 1 for serialized and 2 for multi-thread, so both
// non-zero modes count.
bool LinkedSqliteLibrary::threadSafe() const { return sqlite3_threadsafe() != 0; }

AppSupportDatabaseAccess::AppSupportDatabaseAccess(std::shared_ptr<AppDirectories> directories)
    : directories_(std::move(directories)) {}

QString AppSupportDatabaseAccess::databasesPath() const {
    if (!directories_) return {};
    const QString folder = directories_->applicationSupportDir();
    // mkpath() also succeeds when the folder already exists.
    if (folder.isEmpty() || !QDir().mkpath(folder)) return {};
    return folder;
}

}  // namespace brenvoly
