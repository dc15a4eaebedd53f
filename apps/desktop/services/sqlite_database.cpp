/*
 * Opens a SQLite file with private rights and runs statements on it. SqliteDatabase hands out
 * SqliteStatement guards, which own a one-off statement or borrow a cached one, and which call
 * back into the database to report a failed bind or step. Reported failures go through fail(),
 * which always throws, so the code after such a check can rely on success. Guards keep a plain
 * pointer to the database and must end before it does; cached guards must also end before close(),
 * which finalizes their statements.
 */
#include "desktop/services/sqlite_database.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "shared/util/json_util.h"

namespace brenvoly {

// With O_EXCL an existing file is refused and left untouched, which counts as success here. The
// mode is passed to open() itself, so a new file has no wider rights even for a moment.
bool createPrivateFile(const QString& path, bool restrictExisting, QString* error, int* code) {
    const QByteArray native = QFile::encodeName(path);
    const int flags = restrictExisting ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
    const int fd = ::open(native.constData(), flags, 0600);
    if (fd < 0) {
        // Saved at once, since the exists() call below may change errno.
        const int reason = errno;
        if (!restrictExisting && (reason == EEXIST || QFileInfo::exists(path))) {
            return true;
        }
        if (error) {
            *error = qt_error_string(reason);
        }
        if (code) {
            *code = reason;
        }
        return false;
    }
    // open() applies its mode to new files only, so an existing one needs this call.
    if (restrictExisting) {
        ::fchmod(fd, 0600);
    }
    ::close(fd);
    return true;
}

StorageFault storageFaultOf(const SqliteFailure& failure) {
    // The kind decides first because the numbers overlap: on Linux 13 is EACCES as an errno but
    // SQLITE_FULL as a result code.
    if (failure.kind == SqliteFailure::Kind::CreateFile) {
        switch (failure.code) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return StorageFault::full;
        case EACCES:
        case EPERM:
        case EROFS:
        case ENOENT:
        case ENOTDIR:
            return StorageFault::inaccessible;
        default:
            return StorageFault::other;
        }
    }
    // The low byte is the primary code: the extended SQLITE_READONLY_DBMOVED, 1032, becomes 8,
    // SQLITE_READONLY.
    switch (failure.code & 0xff) {
    case SQLITE_FULL:
        return StorageFault::full;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StorageFault::damaged;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return StorageFault::inaccessible;
    default:
        return StorageFault::other;
    }
}

// ---- SqliteStatement ----------------------------------------------------------------------------

SqliteStatement::~SqliteStatement() {
    if (!stmt_) {
        return;
    }
    if (owned_) {
        sqlite3_finalize(stmt_);
    } else {
        // Without the reset a half-read statement would keep its read transaction open, and a
        // reset alone keeps the old bindings.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), owned_(other.owned_) {}

void SqliteStatement::check(int rc) const {
    if (rc != SQLITE_OK) {
        db_->fail({SqliteFailure::Kind::Bind, rc, db_->errorMessage(), {}, {}});
    }
}

// Parameter indexes start at 1, columns at 0. SQLITE_TRANSIENT makes SQLite copy the bytes, since
// utf8 is gone when this returns. A null QString is stored as empty text; NULL needs bindNull().
SqliteStatement& SqliteStatement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    check(sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    check(sqlite3_bind_null(stmt_, index));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::string& text) {
    check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::span<const std::uint8_t> blob) {
    check(sqlite3_bind_blob(stmt_, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, long long value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

// After false, a further call would run the statement again from its start, so callers stop there.
bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        db_->fail({SqliteFailure::Kind::Step, rc, db_->errorMessage(), {}, {}});
    }
    return false;
}

void SqliteStatement::run() {
    while (step()) {
    }
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// Ask before reading the column as another type: after a conversion SQLite leaves this value
// undefined.
int SqliteStatement::type(int column) const {
    return sqlite3_column_type(stmt_, column);
}

QString SqliteStatement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!data) {
        return QString();
    }
    // Every stored character comes back, a leading U+FEFF too (QString::fromUtf8 drops it).
    return json::fromStd(std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))));
}

// The text call comes first, so that the byte count refers to the UTF-8 form. Using the count
// keeps embedded NUL characters.
std::string SqliteStatement::textUtf8(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

std::string_view SqliteStatement::textView(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return data ? std::string_view(data, static_cast<std::size_t>(n)) : std::string_view();
}

// NULL and a zero-length blob both come back empty; isNull() tells them apart.
std::vector<std::uint8_t> SqliteStatement::blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return data ? std::vector<std::uint8_t>(data, data + n) : std::vector<std::uint8_t>();
}

long long SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

// ---- SqliteDatabase -----------------------------------------------------------------------------

SqliteDatabase::SqliteDatabase(SqliteErrorHandler onError) : onError_(std::move(onError)) {}

SqliteDatabase::~SqliteDatabase() {
    close();
}

// Callers rely on this not returning: prepare(), for one, would go on to wrap a null statement.
void SqliteDatabase::fail(SqliteFailure failure) const {
    if (onError_) {
        onError_(failure);
    }
    throw std::runtime_error("SQLite: " + failure.message);
}

std::string SqliteDatabase::errorMessage() const {
    return db_ ? sqlite3_errmsg(db_) : "no database";
}

void SqliteDatabase::open(const QString& path, Options options) {
    close();
    QString reason;
    int code = 0;
    // The file is made before SQLite opens it, because SQLite would create it with its own default
    // rights.
    if (!createPrivateFile(path, options.restrictExistingFile, &reason, &code)) {
        fail({SqliteFailure::Kind::CreateFile, code, reason.toStdString(), {}, {}});
    }
    sqlite3* handle = nullptr;
    const QByteArray native = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(native.constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that must be closed. The message belongs to
        // that handle, so it is copied first.
        std::string message = handle ? sqlite3_errmsg(handle) : "";
        sqlite3_close_v2(handle);
        fail({SqliteFailure::Kind::Open, rc, std::move(message), {}, {}});
    }
    db_ = handle;
    try {
        sqlite3_busy_timeout(db_, 5000);
        exec("PRAGMA journal_mode=WAL");
        exec(options.synchronous == Synchronous::Normal ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
        exec("PRAGMA secure_delete=ON");
    } catch (...) {
        close();
        throw;
    }
}

void SqliteDatabase::openReadOnly(const QString& path) {
    close();
    sqlite3* handle = nullptr;
    const QByteArray native = QFile::encodeName(path);
    // Without the create flag a missing file fails here. SQLite reads the content later, so a file
    // that is no database fails only at its first statement.
    const int rc = sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : "";
        sqlite3_close_v2(handle);
        fail({SqliteFailure::Kind::Open, rc, std::move(message), {}, {}});
    }
    db_ = handle;
}

void SqliteDatabase::checkpoint() {
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void SqliteDatabase::close() {
    // Statements go first, because sqlite3_close_v2 keeps the connection alive while one is
    // unfinalized. A second close() finds nothing to do.
    for (auto& entry : statements_) {
        sqlite3_finalize(entry.second);
    }
    statements_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void SqliteDatabase::exec(const char* sql) {
    char* message = nullptr;
    if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
        // Copied and freed before fail() throws, or the buffer would leak.
        std::string text = message ? message : "";
        sqlite3_free(message);
        fail({SqliteFailure::Kind::Exec, rc, std::move(text), sql, errorMessage()});
    }
}

SqliteStatement SqliteDatabase::prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr); rc != SQLITE_OK) {
        fail({SqliteFailure::Kind::Prepare, rc, errorMessage(), sql, {}});
    }
    return SqliteStatement(this, stmt, true);
}

// Equal SQL text shares one statement, so two guards for the same text must not overlap: the end
// of one would reset the other.
SqliteStatement SqliteDatabase::cached(const char* sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr); rc != SQLITE_OK) {
            fail({SqliteFailure::Kind::Prepare, rc, errorMessage(), sql, {}});
        }
        it = statements_.emplace(sql, stmt).first;
    }
    return SqliteStatement(this, it->second, false);
}

int SqliteDatabase::changes() const {
    return db_ ? sqlite3_changes(db_) : 0;
}

// The result is ignored: SQLite may already have rolled back by itself, for example on a full
// disk, and throwing here would replace the exception that transaction() passes on.
void SqliteDatabase::rollback() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace brenvoly
