#pragma once
// SQLite as the platform offers it to the stores: the library linked into the App (its version
// and whether it may be used from several threads) and the folder the database files live in.
#include <QString>
#include <memory>

namespace brenvoly {

class AppDirectories;

class SqliteLibrary {
public:
    virtual ~SqliteLibrary() = default;
    virtual QString version() const = 0;
    // True when the library was built for use from several threads (the stores use one worker
    // thread per file besides the UI thread).
    virtual bool threadSafe() const = 0;
};

class SqliteDatabaseAccess {
public:
    virtual ~SqliteDatabaseAccess() = default;
    // The folder of the database files (created when missing; empty when there is none).
    virtual QString databasesPath() const = 0;
    // The path of the database file `name` in that folder (empty when there is no folder or the
    // name is not a plain file name).
    QString databasePath(const QString& name) const;
};

// The SQLite library this App is linked with.
class LinkedSqliteLibrary : public SqliteLibrary {
public:
    QString version() const override;
    bool threadSafe() const override;
};

// The database files in the application-support folder of the App's directories.
class AppSupportDatabaseAccess : public SqliteDatabaseAccess {
public:
    explicit AppSupportDatabaseAccess(std::shared_ptr<AppDirectories> directories);
    QString databasesPath() const override;

private:
    std::shared_ptr<AppDirectories> directories_;
};

}  // namespace brenvoly
