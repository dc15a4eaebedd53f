// The SQLite helper both stores are built on, against real files in a temporary folder.
#include "desktop/services/sqlite_database.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>

using namespace brenvoly;

namespace {

// Checks how the SQLite helper opens files, binds and reads values, rolls back and reports
// failures. A database hands each failure to the handler given at construction; most tests install
// one that rethrows it as an exception carrying the kind and message, so a failed call leaves
// through a catch block that can tell the kinds apart. Each test declares its temporary folder
// before the database, so destruction runs the other way and the connection goes before the folder
// is deleted.
struct OwnError : std::runtime_error {
    OwnError(SqliteFailure::Kind kind, const std::string& what) : std::runtime_error(what), kind(kind) {}
    SqliteFailure::Kind kind;
};

void throwOwn(const SqliteFailure& f) {
    throw OwnError(f.kind, f.message);
}

// The mask drops the file type bits: a regular file with st_mode 0100600 gives 0600. If stat
// fails, the test is marked failed and the zeroed struct gives 0.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 0777;
}

std::string journalMode(SqliteDatabase& db) {
    SqliteStatement s = db.prepare("PRAGMA journal_mode");
    EXPECT_TRUE(s.step());
    return s.textUtf8(0);
}

// SQLite keeps this setting per connection, not in the file, so it has to be read through the same
// database object that was opened.
long long synchronous(SqliteDatabase& db) {
    SqliteStatement s = db.prepare("PRAGMA synchronous");
    EXPECT_TRUE(s.step());
    return s.integer(0);
}

TEST(SqliteDatabaseTest, OpensAPrivateWalFileWithTheAskedSynchronousMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.db");
    SqliteDatabase db(&throwOwn);
    db.open(path, {SqliteDatabase::Synchronous::Normal, false});
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(journalMode(db), "wal");
    EXPECT_EQ(synchronous(db), 1);  // NORMAL
    db.close();
    EXPECT_FALSE(db.isOpen());

    db.open(path, {SqliteDatabase::Synchronous::Full, false});
    EXPECT_EQ(synchronous(db), 2);  // FULL
}

TEST(SqliteDatabaseTest, MakesAnExistingFilePrivateOnlyWhenAsked) {
    QTemporaryDir dir;
    const QString path = dir.filePath("b.db");
    {
        // The inner scope closes the empty file before its mode is changed; SQLite accepts a
        // zero-length file as an empty database.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(path).constData(), 0644);
    SqliteDatabase db(&throwOwn);
    db.open(path, {SqliteDatabase::Synchronous::Full, false});
    EXPECT_EQ(modeOf(path), 0644u);
    db.close();
    db.open(path, {SqliteDatabase::Synchronous::Full, true});
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(SqliteDatabaseTest, StatementsBindAndReadEveryType) {
    QTemporaryDir dir;
    SqliteDatabase db(&throwOwn);
    db.open(dir.filePath("c.db"), {});
    db.exec("CREATE TABLE t (s TEXT, q TEXT, b BLOB, n INTEGER, z TEXT)");
    const std::vector<std::uint8_t> blob{0, 1, 2, 255};
    // Parameters count from 1 but result columns from 0. The fifth parameter stays unbound, which
    // SQLite stores as NULL, hence isNull(4) below.
    db.cached("INSERT INTO t VALUES (?, ?, ?, ?, ?)")
        .bind(1, std::string("utf8 ü"))
        .bind(2, QString::fromUtf8("Grüße"))
        .bind(3, blob)
        .bind(4, 1765874730000LL)
        .run();
    EXPECT_EQ(db.changes(), 1);
    SqliteStatement s = db.cached("SELECT s, q, b, n, z FROM t");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.textUtf8(0), "utf8 ü");
    EXPECT_EQ(s.text(1), QString::fromUtf8("Grüße"));
    EXPECT_EQ(s.blob(2), blob);
    EXPECT_EQ(s.type(2), SQLITE_BLOB);
    EXPECT_EQ(s.integer(3), 1765874730000LL);
    EXPECT_TRUE(s.isNull(4));
    EXPECT_FALSE(s.step());
}

TEST(SqliteDatabaseTest, ATransactionRollsBackWhenItsBodyThrows) {
    QTemporaryDir dir;
    SqliteDatabase db(&throwOwn);
    db.open(dir.filePath("d.db"), {});
    db.exec("CREATE TABLE t (n INTEGER PRIMARY KEY)");
    // The first insert succeeds and the second breaks the primary key, so the handler's exception
    // leaves the body with one row already written.
    EXPECT_THROW(db.transaction([&] {
        db.cached("INSERT INTO t VALUES (?)").bind(1, 1LL).run();
        db.cached("INSERT INTO t VALUES (?)").bind(1, 1LL).run();  // the same key again
    }),
                 OwnError);
    db.transaction([&] { db.cached("INSERT INTO t VALUES (?)").bind(1, 2LL).run(); });
    SqliteStatement s = db.prepare("SELECT group_concat(n) FROM t");
    ASSERT_TRUE(s.step());
    // Had the first insert survived the rollback, this would read "1,2".
    EXPECT_EQ(s.textUtf8(0), "2");
}

TEST(SqliteDatabaseTest, FailuresReachTheOwnersHandlerWithTheirKind) {
    QTemporaryDir dir;
    SqliteDatabase db(&throwOwn);
    try {
        db.open(dir.filePath("missing/e.db"), {});
        FAIL() << "opened a file in a missing folder";
    } catch (const OwnError& e) {
        EXPECT_EQ(e.kind, SqliteFailure::Kind::CreateFile);
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    db.open(dir.filePath("e.db"), {});
    try {
        db.prepare("SELEC nonsense");
        FAIL();
    } catch (const OwnError& e) {
        EXPECT_EQ(e.kind, SqliteFailure::Kind::Prepare);
        EXPECT_NE(std::string(e.what()).find("syntax error"), std::string::npos);
    }
    try {
        // Also a syntax error, but the kind follows the call that failed, so it is Exec here and
        // not Prepare.
        db.exec("CREATE TABLE");
        FAIL();
    } catch (const OwnError& e) {
        EXPECT_EQ(e.kind, SqliteFailure::Kind::Exec);
    }
    db.exec("CREATE TABLE t (n INTEGER NOT NULL)");
    try {
        // The statement compiles; the NOT NULL constraint is only checked when it runs.
        db.cached("INSERT INTO t VALUES (NULL)").run();
        FAIL();
    } catch (const OwnError& e) {
        EXPECT_EQ(e.kind, SqliteFailure::Kind::Step);
    }
    try {
        // The statement has a single parameter, so index 2 is out of range and bind fails before
        // anything runs.
        db.cached("INSERT INTO t VALUES (?)").bind(2, 1LL);
        FAIL();
    } catch (const OwnError& e) {
        EXPECT_EQ(e.kind, SqliteFailure::Kind::Bind);
    }
}

TEST(SqliteDatabaseTest, AHandlerThatDoesNotThrowStillEndsTheCall) {
    QTemporaryDir dir;
    // This handler returns normally, so the exception expected below has to come from the helper
    // itself.
    SqliteDatabase db([](const SqliteFailure&) {});
    db.open(dir.filePath("f.db"), {});
    EXPECT_THROW(db.prepare("SELEC"), std::runtime_error);
}

}  // namespace
