#pragma once
// One SQLite connection as the stores use it: a file created private to the user (0600), WAL
// journal, prepared statements with typed binds and columns, and transactions that roll back on
// any exception.
//
// The helper has no error texts of its own: every failure is described as a SqliteFailure and
// handed to the owner's handler, which throws the owner's own error type with its own wording.
// A connection is used from one thread at a time (the owning store's worker thread, or the
// calling thread for a store's read-only connection).
#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brenvoly {

struct SqliteFailure {
    // `code` is SQLite's result code, except for CreateFile (the system's errno).
    enum class Kind {
        CreateFile,  // message: the system's reason
        Open,        // message: SQLite's text, empty when it had no handle
        Prepare,     // message: sqlite3_errmsg
        Bind,        // message: sqlite3_errmsg
        Step,        // message: sqlite3_errmsg
        Exec,        // sql: the statement; message: sqlite3_exec's text, empty when it gave none;
                     // connectionMessage: sqlite3_errmsg
    };
    Kind kind;
    int code = 0;
    std::string message;
    std::string sql;
    std::string connectionMessage;
};

// Why a database file could not be read or written, as far as the user can do something about it.
enum class StorageFault {
    full,          // the disk (or the file's quota) is full
    damaged,       // the file is not a database, or its content is broken
    inaccessible,  // the folder or the file cannot be reached or written (read-only, missing rights)
    other,
};

StorageFault storageFaultOf(const SqliteFailure& failure);

// A failure of a store's file, with why it failed. The stores' own errors derive from it, so the
// callers can tell the user what went wrong with which store.
class StorageError : public std::runtime_error {
public:
    explicit StorageError(const std::string& what, StorageFault fault = StorageFault::other)
        : std::runtime_error(what), fault_(fault) {}
    StorageFault fault() const { return fault_; }

private:
    StorageFault fault_;
};

// Throws the owner's error for `failure`. If it returns, a std::runtime_error is thrown instead.
using SqliteErrorHandler = std::function<void(const SqliteFailure&)>;

class SqliteDatabase;

// A prepared statement in use. One-off statements are finalized when the guard ends, cached ones
// are reset and unbound for their next use.
class SqliteStatement {
public:
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement& operator=(SqliteStatement&&) = delete;

    SqliteStatement& bind(int index, const QString& text);
    SqliteStatement& bind(int index, const std::string& text);
    SqliteStatement& bind(int index, std::span<const std::uint8_t> blob);
    SqliteStatement& bind(int index, long long value);
    SqliteStatement& bindNull(int index);

    // True while a row is available.
    bool step();
    // Steps through to the end.
    void run();

    bool isNull(int column) const;
    int type(int column) const;  // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_BLOB, ...
    QString text(int column) const;
    std::string textUtf8(int column) const;
    // The column's UTF-8 bytes, valid until the next step, reset or column call on the statement.
    std::string_view textView(int column) const;
    std::vector<std::uint8_t> blob(int column) const;
    long long integer(int column) const;

private:
    friend class SqliteDatabase;
    SqliteStatement(const SqliteDatabase* db, sqlite3_stmt* stmt, bool owned) : db_(db), stmt_(stmt), owned_(owned) {}
    void check(int rc) const;

    const SqliteDatabase* db_;
    sqlite3_stmt* stmt_;
    bool owned_;
};

class SqliteDatabase {
public:
    enum class Synchronous { Full, Normal };
    struct Options {
        Synchronous synchronous = Synchronous::Full;
        // Also take group and other rights away from a file that already exists.
        bool restrictExistingFile = false;
    };

    explicit SqliteDatabase(SqliteErrorHandler onError);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Creates the file when missing (0600; SQLite gives its -wal and -shm files the same rights),
    // opens it, waits up to 5 s for other connections' locks, and sets the WAL journal,
    // `options.synchronous` and secure delete (deleted content is overwritten with zeros in the
    // file). Closes again when any of that fails.
    void open(const QString& path, Options options);
    // Opens an existing file for reading only, beside the connection that writes it (WAL lets
    // readers run while it writes). Never waits for a lock: a busy file fails at once.
    void openReadOnly(const QString& path);
    bool isOpen() const { return db_ != nullptr; }
    // Finalizes the cached statements and closes the file.
    void close();

    void exec(const char* sql);
    // Folds the write-ahead log into the file and empties the log, so that content deleted
    // (overwritten by secure delete) is in no file any more. Needs no reader holding an old
    // snapshot: every store has one connection.
    void checkpoint();
    // A statement prepared for this one use.
    SqliteStatement prepare(const char* sql);
    // A statement prepared on first use and kept until close(); `sql` is the cache key.
    SqliteStatement cached(const char* sql);

    // Runs `body` in one transaction (BEGIN IMMEDIATE): all of its statements take effect, or
    // none and the exception goes on.
    template <typename F>
    void transaction(F&& body) {
        cached("BEGIN IMMEDIATE").run();
        try {
            body();
            cached("COMMIT").run();
        } catch (...) {
            rollback();
            throw;
        }
    }

    // Rows changed by the last statement.
    int changes() const;
    sqlite3* handle() const { return db_; }

    [[noreturn]] void fail(SqliteFailure failure) const;
    // The connection's current error text.
    std::string errorMessage() const;

private:
    void rollback();

    SqliteErrorHandler onError_;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// Creates an empty file readable and writable by the owner only. An existing file is left as it
// is, or with `restrictExisting` made private too. On failure false, with the system's reason in
// `error` and its errno in `code`.
bool createPrivateFile(const QString& path, bool restrictExisting, QString* error = nullptr, int* code = nullptr);

}  // namespace brenvoly
