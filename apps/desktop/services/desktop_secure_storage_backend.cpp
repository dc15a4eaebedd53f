/*
 * Keeps each user's identity, pre-keys and sessions in a SQLite file, with private keys and
 * session data sealed by AES-GCM under a key held in the keychain. An operation first makes sure
 * the store is open, then queues its SQL on a one-thread pool, waits for it and takes the result
 * or the exception. Opening is shared between concurrent callers and publishes the database last.
 * Coroutines hold a copy of the alive flag, because they can resume after the backend is
 * destroyed, and check it before touching members again.
 */
#include "desktop/services/desktop_secure_storage_backend.h"

#include <QDateTime>
#include <QFuture>
#include <QPromise>
#include <cstring>
#include <openssl/rand.h>
#include <qcoro/qcorofuture.h>
#include <sqlite3.h>

#include "desktop/services/sqlite_database.h"
#include "shared/util/json_util.h"
#include "shared/util/secure_wipe.h"
#include "shared/util/log.h"
#include "signal_protocol/crypto/primitives.h"
#include "signal_protocol/crypto/random_source.h"

namespace brenvoly {

using signal_protocol::Bytes;
using signal_protocol::ByteView;
using SpJson = signal_protocol::Json;

namespace {

// These four bytes are also spelled out as X'424B5331' in the queries of holdsSealedValues; the
// two must stay equal, or sealed rows go unnoticed.
constexpr char kSealMagic[4] = {'B', 'K', 'S', '1'};
// The length of a sealed empty value; GCM keeps the plaintext's length, so a sealed 32-byte key
// takes 32 bytes more than this.
constexpr std::size_t kSealOverhead = sizeof(kSealMagic) + signal_protocol::kGcmNonceSize + signal_protocol::kGcmTagSize;

Bytes toBytes(const QByteArray& a) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(a.constData()),
                 reinterpret_cast<const std::uint8_t*>(a.constData()) + a.size());
}

std::string stdUser(const QString& s) { return s.toStdString(); }

// What a sealed value is bound to: its table, column and row.
Bytes place(const char* table, const char* column, const std::string& user, const std::string& row = {}) {
    // The separator keeps neighbouring parts apart: "ab" and "c" give another result than "a" and
    // "bc". As this text is authenticated with the ciphertext, a value copied to another user,
    // column or row does not open, and changing the format would make stored values unreadable.
    std::string s = std::string(table) + '\x1f' + column + '\x1f' + user + '\x1f' + row;
    return Bytes(s.begin(), s.end());
}

// Seals with a fresh nonce per call, since GCM loses its protection when a nonce repeats under one
// key. The nonce is stored in the clear beside the ciphertext, where unseal picks it up.
Bytes seal(const Bytes& key, ByteView plain, const Bytes& aad) {
    // Straight from OpenSSL: this runs on the worker thread, where the process-wide random
    // source that tests may replace is not to be touched.
    Bytes nonce(signal_protocol::kGcmNonceSize);
    if (RAND_bytes(nonce.data(), int(nonce.size())) != 1) {
        throw KeyStoreError("No randomness for sealing");
    }
    const Bytes cipher = signal_protocol::aesGcmEncrypt(key, plain, nonce, aad);
    // Layout: magic, nonce, then the ciphertext with its tag. unseal cuts at the same offsets.
    Bytes out(sizeof(kSealMagic) + nonce.size() + cipher.size());
    std::memcpy(out.data(), kSealMagic, sizeof(kSealMagic));
    std::memcpy(out.data() + sizeof(kSealMagic), nonce.data(), nonce.size());
    std::memcpy(out.data() + sizeof(kSealMagic) + nonce.size(), cipher.data(), cipher.size());
    return out;
}

bool looksSealed(ByteView value) {
    // The length is checked first, so the comparison never reads past a short value.
    return value.size() >= kSealOverhead && std::equal(kSealMagic, kSealMagic + 4, value.begin());
}

// The plaintext of a sealed value; throws KeyStoreError when it does not open.
Bytes unseal(const Bytes& key, ByteView value, const Bytes& aad) {
    const ByteView nonce = value.subspan(4, signal_protocol::kGcmNonceSize);
    const ByteView cipher = value.subspan(4 + signal_protocol::kGcmNonceSize);
    try {
        return signal_protocol::aesGcmDecrypt(key, cipher, nonce, aad);
    } catch (const std::exception&) {
        // A wrong key, altered bytes and a different place all end in this one exception type,
        // which openPrivate relies on.
        throw KeyStoreError("Sealed key store value cannot be opened");
    }
}

// A private key column: sealed, or 32 clear bytes written by an earlier version.
Bytes openPrivate(const Bytes& key, ByteView value, const Bytes& aad) {
    if (!looksSealed(value)) {
        return Bytes(value.begin(), value.end());
    }
    try {
        return unseal(key, value, aad);
    } catch (const KeyStoreError&) {
        // The length settles it: a sealed private key is longer than 32 bytes by the seal's
        // overhead, so a value of exactly 32 bytes can only be a clear key.
        if (value.size() == signal_protocol::kKeySize) {
            return Bytes(value.begin(), value.end());  // a clear key that happens to start like a sealed one
        }
        throw;
    }
}

// The key store's wording of SQLite failures.
void throwKeyStoreError(const SqliteFailure& failure) {
    // Each path below throws, so the database code that reports a failure through this function
    // does not get control back.
    const StorageFault fault = storageFaultOf(failure);
    switch (failure.kind) {
    case SqliteFailure::Kind::CreateFile:
        throw KeyStoreError("Key store file cannot be created", fault);
    case SqliteFailure::Kind::Open:
        throw KeyStoreError("Key store cannot be opened: " +
                                (failure.message.empty() ? std::string("out of memory") : failure.message),
                            fault);
    case SqliteFailure::Kind::Bind:
        throw KeyStoreError("Key store bind failed: " + failure.message, fault);
    case SqliteFailure::Kind::Exec:
        throw KeyStoreError("Key store statement failed: " +
                                (failure.message.empty() ? std::string("unknown error") : failure.message),
                            fault);
    case SqliteFailure::Kind::Prepare:
    case SqliteFailure::Kind::Step:
        break;
    }
    // Prepare and step failures share this wording.
    throw KeyStoreError("Key store statement failed: " + failure.message, fault);
}

std::int64_t nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

// The open database with its seal key. Jobs hold it by shared pointer, so it outlasts a close()
// that happens while they are queued. Statements run on the worker; ensureOpen merely asks from
// the caller's side whether it is open.
struct DesktopSecureStorageBackend::Db {
    SqliteDatabase sql{&throwKeyStoreError};
    Bytes sealKey;

    // The key is wiped before its memory is released, whichever holder lets go last.
    ~Db() { signal_protocol::wipe(sealKey); }

    // Whether any private column or session row holds a sealed value (a clear private key from an
    // earlier version is exactly 32 bytes; sessions written in the clear are text).
    bool holdsSealedValues() {
        // The length test leaves out a clear 32-byte key that happens to begin with the magic
        // bytes. Sessions need no such test: saveSession binds a blob, and SQLite keeps a blob as
        // it is even in a column declared TEXT.
        static const char* const kQueries[] = {
            "SELECT 1 FROM identity_keys WHERE (length(private_key) > 32 AND substr(private_key, 1, 4) = X'424B5331') "
            "OR (length(signing_private_key) > 32 AND substr(signing_private_key, 1, 4) = X'424B5331') LIMIT 1",
            "SELECT 1 FROM signed_pre_keys WHERE length(private_key) > 32 AND substr(private_key, 1, 4) = X'424B5331' "
            "LIMIT 1",
            "SELECT 1 FROM one_time_pre_keys WHERE length(private_key) > 32 AND substr(private_key, 1, 4) = "
            "X'424B5331' LIMIT 1",
            "SELECT 1 FROM sessions WHERE typeof(data) = 'blob' LIMIT 1",
        };
        for (const char* sql : kQueries) {
            // One row is enough to decide, so the search ends at the first query that finds one.
            if (open().prepare(sql).step()) {
                return true;
            }
        }
        return false;
    }
    SqliteDatabase& open() {
        // A job queued before the store was closed by a failure ends here with a clear error.
        if (!sql.isOpen()) {
            throw KeyStoreError("Key store is closed");
        }
        return sql;
    }

    void writeIdentity(const std::string& user, const StoredIdentityKeyPair& id) {
        // The user name is the primary key, so a new identity replaces the old one. The private
        // halves are sealed, each bound to its own column, so they cannot be swapped; the public
        // halves stay readable.
        open().cached(
             "INSERT OR REPLACE INTO identity_keys (username, public_key, private_key, signing_public_key, "
             "signing_private_key) VALUES (?, ?, ?, ?, ?)")
            .bind(1, user)
            .bind(2, id.publicKey)
            .bind(3, seal(sealKey, id.privateKey, place("identity_keys", "private_key", user)))
            .bind(4, id.signingPublicKey)
            .bind(5, seal(sealKey, id.signingPrivateKey, place("identity_keys", "signing_private_key", user)))
            .run();
    }
    void writeSignedPreKey(const std::string& user, const SignedPreKeyRecord& k) {
        // One signed pre-key per user: the new one replaces the old even when their ids differ.
        open().cached(
             "INSERT OR REPLACE INTO signed_pre_keys (username, id, public_key, private_key, signature) "
             "VALUES (?, ?, ?, ?, ?)")
            .bind(1, user)
            .bind(2, k.id)
            .bind(3, k.publicKey)
            .bind(4, seal(sealKey, k.privateKey, place("signed_pre_keys", "private_key", user)))
            .bind(5, k.signature)
            .run();
    }
    // Replaces the user's whole set, so an empty list leaves none. Callers wrap it in a
    // transaction; otherwise a failure between the delete and the last insert would leave a
    // partial set. Two keys with the same id violate the primary key and fail the write.
    void replaceOneTimePreKeys(const std::string& user, const std::vector<PreKey>& keys) {
        open().cached("DELETE FROM one_time_pre_keys WHERE username = ?").bind(1, user).run();
        for (const PreKey& k : keys) {
            open().cached("INSERT INTO one_time_pre_keys (username, id, public_key, private_key) VALUES (?, ?, ?, ?)")
                .bind(1, user)
                .bind(2, k.id)
                .bind(3, k.publicKey)
                .bind(4, seal(sealKey, k.privateKey,
                              place("one_time_pre_keys", "private_key", user, std::to_string(k.id))))
                .run();
        }
    }
};

// A pending open that later operations wait for.
struct OpenWait {
    QPromise<void> promise;
    QFuture<void> future;
};

DesktopSecureStorageBackend::DesktopSecureStorageBackend(const AppDirectories& directories, Keychain& keychain)
    : directories_(directories), keychain_(keychain) {
    // One thread runs the jobs one after another in the order they were queued, so the database
    // handle needs no lock, and a close comes after the work queued before it.
    pool_.setMaxThreadCount(1);
    // A negative timeout keeps that thread alive between jobs.
    pool_.setExpiryTimeout(-1);
}

DesktopSecureStorageBackend::~DesktopSecureStorageBackend() {
    // A step suspended on the worker or the keychain may still be resumed by its finished wait:
    // it then finds the store gone and touches nothing.
    *alive_ = false;
    // Queued jobs still run to their end, so a write already handed over is not lost.
    pool_.waitForDone();
    db_.reset();
}

// Runs work on the worker and hands its outcome back through shared slots, which stay valid even
// if the waiting coroutine goes away first. Await done, then call take(). The job keeps the
// database that was current when it was queued, so a later close() or reopen does not change what
// it works on.
template <typename R>
DesktopSecureStorageBackend::Pending<R> DesktopSecureStorageBackend::submit(std::function<R(Db&)> work) {
    Pending<R> pending;
    auto promise = std::make_shared<QPromise<void>>();
    pending.done = promise->future();
    pending.result = std::make_shared<std::optional<R>>();
    pending.error = std::make_shared<std::exception_ptr>();
    pending.alive = alive_;
    promise->start();
    pool_.start([promise, db = db_, work = std::move(work), result = pending.result, error = pending.error]() {
        try {
            if (!db) {
                throw KeyStoreError("Key store is closed");
            }
            // The exception is stored rather than thrown, because it has to cross from the worker
            // to the caller's coroutine.
            result->emplace(work(*db));
        } catch (...) {
            *error = std::current_exception();
        }
        // Finished last and after failures too: whoever wakes finds result or error complete, and
        // nobody waits forever.
        promise->finish();
    });
    return pending;
}

// Moves the result out, so it may be called once, after done has finished.
template <typename R>
R DesktopSecureStorageBackend::Pending<R>::take() {
    if (!*alive) {
        throw KeyStoreError("Key store is gone");
    }
    if (*error) {
        std::rethrow_exception(*error);
    }
    // The outer optional says that the job produced something. Where R is itself an optional, an
    // empty inner one is a valid answer meaning that no row was found.
    return std::move(**result);
}

// Opens the store at most once at a time: the first caller does the work and later ones wait for
// it. A failed attempt leaves nothing behind, so the next operation tries again.
QCoro::Task<void> DesktopSecureStorageBackend::ensureOpen() {
    if (db_ && db_->sql.isOpen()) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    if (opening_) {
        auto wait = opening_;
        co_await wait->future;
        if (!*alive) throw KeyStoreError("Key store is gone");
        // The future tells that the attempt ended, not that it succeeded, so the state is looked
        // at again.
        if (!(db_ && db_->sql.isOpen())) {
            throw KeyStoreError("Key store could not be opened");
        }
        co_return;
    }
    auto wait = std::make_shared<OpenWait>();
    wait->future = wait->promise.future();
    wait->promise.start();
    // Published before openNow first suspends; a second operation arriving in the meantime would
    // otherwise start its own open and might create a second seal key.
    opening_ = wait;
    try {
        co_await openNow();
    } catch (...) {
        // After a failure the backend may be gone, so the flag is asked before the member is read.
        if (*alive && opening_ == wait) {
            opening_.reset();
        }
        // Released after opening_ is cleared, so a waiter resumed here does not find the finished
        // attempt still pending.
        wait->promise.finish();
        throw;
    }
    // openNow checks the alive flag after each of its waits and throws when it is down, so
    // reaching this point means the members still exist.
    if (opening_ == wait) {
        opening_.reset();
    }
    wait->promise.finish();
}

// Gets or creates the seal key, opens and checks the file on the worker, stores a new key in the
// keychain, and only then publishes the database. An exception at any step leaves db_ as it was,
// so no operation sees a half-opened store.
QCoro::Task<void> DesktopSecureStorageBackend::openNow() {
    const QString dir = directories_.applicationSupportDir();
    if (dir.isEmpty()) {
        throw KeyStoreError("Application support folder unavailable", StorageFault::inaccessible);
    }
    const QString path = dir + QLatin1Char('/') + QLatin1String(kFileName);

    const std::shared_ptr<bool> alive = alive_;
    auto sealKey = co_await keychain_.read(QLatin1String(kSealKeyItem));
    if (!*alive) throw KeyStoreError("Key store is gone");
    // An empty answer counts as a missing key; an exception from the keychain passes to the caller
    // and creates none.
    const bool newKey = !sealKey;
    Bytes key;
    if (newKey) {
        // This runs on the caller's side, where the replaceable random source may be used, unlike
        // in seal.
        key = signal_protocol::randomBytes(signal_protocol::kKeySize);
    } else {
        key = toBytes(*sealKey);
        // The keychain's copy is wiped as soon as the key is converted, before the length check
        // can throw.
        secure::wipe(*sealKey);
        if (key.size() != signal_protocol::kKeySize) {
            signal_protocol::wipe(key);
            throw KeyStoreError("Key store seal key in the keychain is malformed");
        }
    }

    auto db = std::make_shared<Db>();
    db->sealKey = std::move(key);
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    auto error = std::make_shared<std::exception_ptr>();
    promise->start();
    pool_.start([db, path, promise, error, newKey]() {
        try {
            // Key material: every commit reaches the disk before the call returns.
            db->sql.open(path,
                         {SqliteDatabase::Synchronous::Full, /*restrictExistingFile=*/true});
            // Creates just the tables that are missing, so an existing file keeps its rows.
            db->sql.exec(
                 "CREATE TABLE IF NOT EXISTS identity_keys (username TEXT PRIMARY KEY, public_key BLOB, "
                 "private_key BLOB, signing_public_key BLOB, signing_private_key BLOB)");
            db->sql.exec(
                 "CREATE TABLE IF NOT EXISTS signed_pre_keys (username TEXT PRIMARY KEY, id INTEGER, "
                 "public_key BLOB, private_key BLOB, signature BLOB)");
            db->sql.exec(
                 "CREATE TABLE IF NOT EXISTS one_time_pre_keys (username TEXT, id INTEGER, public_key BLOB, "
                 "private_key BLOB, PRIMARY KEY (username, id))");
            db->sql.exec(
                 "CREATE TABLE IF NOT EXISTS sessions (username TEXT, peer_id TEXT, data TEXT, updated_at INTEGER, "
                 "PRIMARY KEY (username, peer_id))");
            // Without a seal key in the keychain, a file that already holds sealed values was sealed
            // under a key that is gone (or not reachable now). A new key would open none of them and,
            // once written, would stand in for the old one for good: refuse instead, and touch nothing.
            if (newKey && db->holdsSealedValues()) {
                throw KeyStoreError(
                    "Key store seal key is missing from the keychain: the stored keys cannot be opened");
            }
        } catch (...) {
            // Closed here on the worker, so a failed attempt leaves no open handle on the file.
            db->sql.close();
            *error = std::current_exception();
        }
        promise->finish();
    });
    co_await done;
    if (!*alive) throw KeyStoreError("Key store is gone");
    if (*error) {
        // Not logged here: the caller (the login sequence) logs the failure once.
        std::rethrow_exception(*error);
    }
    // A new key is stored after the check for sealed values has passed, so it cannot displace a
    // key that existing rows still need, and before db_ is set, so nothing is sealed with it yet.
    if (newKey) {
        std::exception_ptr writeError;
        QByteArray keyCopy(reinterpret_cast<const char*>(db->sealKey.data()), qsizetype(db->sealKey.size()));
        try {
            co_await keychain_.write(QLatin1String(kSealKeyItem), keyCopy);
        } catch (...) {
            // Kept for later, because C++ does not allow co_await inside a catch block and closing
            // the database has to be awaited.
            writeError = std::current_exception();
        }
        // Wiped whether or not the write succeeded, and ahead of the checks below that may throw.
        secure::wipe(keyCopy);
        if (!*alive) throw KeyStoreError("Key store is gone");
        if (writeError) {
            // Nothing may be sealed under a key the keychain does not hold.
            auto closed = std::make_shared<QPromise<void>>();
            QFuture<void> closing = closed->future();
            closed->start();
            pool_.start([db, closed]() {
                db->sql.close();
                closed->finish();
            });
            co_await closing;
            if (!*alive) throw KeyStoreError("Key store is gone");
            std::rethrow_exception(writeError);
        }
    }
    path_ = path;
    db_ = db;
}

// Lets a running open finish first, since that would otherwise set db_ again after the close.
// Closing a store that is not open does nothing.
QCoro::Task<void> DesktopSecureStorageBackend::close() {
    const std::shared_ptr<bool> alive = alive_;
    if (opening_) {
        auto wait = opening_;
        co_await wait->future;
        if (!*alive) co_return;
    }
    // Taken out before the wait, so an operation that starts meanwhile opens the store anew
    // instead of using one about to close.
    auto db = std::move(db_);
    if (!db) {
        co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    pool_.start([db, promise]() {
        db->sql.close();
        promise->finish();
    });
    co_await done;
}

QCoro::Task<std::optional<StoredIdentityKeyPair>> DesktopSecureStorageBackend::getIdentityKeyPair(QString user) {
    co_await ensureOpen();
    // The work runs on another thread after this call returns, so it captures the user name by
    // value.
    auto pending = submit<std::optional<StoredIdentityKeyPair>>(
        [u = stdUser(user)](Db& db) -> std::optional<StoredIdentityKeyPair> {
            SqliteStatement s = db.open().cached(
                   "SELECT public_key, private_key, signing_public_key, signing_private_key FROM identity_keys "
                   "WHERE username = ? LIMIT 1");
            // Parameters count from 1, result columns from 0.
            s.bind(1, u);
            // A row without its signing keys is treated as no identity at all, so callers never
            // get half a pair.
            if (!s.step() || s.isNull(2) || s.isNull(3)) {
                return std::nullopt;
            }
            return StoredIdentityKeyPair(
                s.blob(0), openPrivate(db.sealKey, s.blob(1), place("identity_keys", "private_key", u)), s.blob(2),
                openPrivate(db.sealKey, s.blob(3), place("identity_keys", "signing_private_key", u)));
        });
    co_await pending.done;
    co_return pending.take();
}

QCoro::Task<void> DesktopSecureStorageBackend::saveIdentityKeyPair(QString user, StoredIdentityKeyPair identity) {
    co_await ensureOpen();
    // The bool is a placeholder: Pending keeps its result in an optional, which cannot hold void.
    auto pending = submit<bool>([u = stdUser(user), identity = std::move(identity)](Db& db) {
        db.writeIdentity(u, identity);
        return true;
    });
    co_await pending.done;
    // Called for its exception: without it a failed write would look like a success.
    pending.take();
}

QCoro::Task<std::optional<SignedPreKeyRecord>> DesktopSecureStorageBackend::getSignedPreKey(QString user) {
    co_await ensureOpen();
    auto pending = submit<std::optional<SignedPreKeyRecord>>(
        [u = stdUser(user)](Db& db) -> std::optional<SignedPreKeyRecord> {
            SqliteStatement s = db.open().cached(
                   "SELECT id, private_key, public_key, signature FROM signed_pre_keys WHERE username = ? LIMIT 1");
            s.bind(1, u);
            if (!s.step()) {
                return std::nullopt;
            }
            SignedPreKeyRecord r;
            r.id = s.integer(0);
            // The place must be the one writeSignedPreKey used, or the value does not open.
            r.privateKey = openPrivate(db.sealKey, s.blob(1), place("signed_pre_keys", "private_key", u));
            r.publicKey = s.blob(2);
            r.signature = s.blob(3);
            return r;
        });
    co_await pending.done;
    co_return pending.take();
}

QCoro::Task<void> DesktopSecureStorageBackend::saveSignedPreKey(QString user, SignedPreKeyRecord key) {
    co_await ensureOpen();
    auto pending = submit<bool>([u = stdUser(user), key = std::move(key)](Db& db) {
        db.writeSignedPreKey(u, key);
        return true;
    });
    co_await pending.done;
    pending.take();
}

// Returns the keys in ascending id order, or an empty list when there are none. One private key
// that cannot be opened fails the whole read, unlike getSessions, which skips bad rows.
QCoro::Task<std::vector<PreKey>> DesktopSecureStorageBackend::getOneTimePreKeys(QString user) {
    co_await ensureOpen();
    auto pending = submit<std::vector<PreKey>>([u = stdUser(user)](Db& db) {
        SqliteStatement s = db.open().cached("SELECT id, public_key, private_key FROM one_time_pre_keys WHERE username = ? ORDER BY id");
        s.bind(1, u);
        std::vector<PreKey> keys;
        while (s.step()) {
            const std::int64_t id = s.integer(0);
            keys.emplace_back(id, s.blob(1),
                              openPrivate(db.sealKey, s.blob(2),
                                          place("one_time_pre_keys", "private_key", u, std::to_string(id))));
        }
        return keys;
    });
    co_await pending.done;
    co_return pending.take();
}

QCoro::Task<void> DesktopSecureStorageBackend::saveOneTimePreKeys(QString user, std::vector<PreKey> keys) {
    co_await ensureOpen();
    auto pending = submit<bool>([u = stdUser(user), keys = std::move(keys)](Db& db) {
        // Delete and inserts commit together, so a failure keeps the previous set.
        db.open().transaction([&] { db.replaceOneTimePreKeys(u, keys); });
        return true;
    });
    co_await pending.done;
    pending.take();
}

// Writes identity, signed pre-key and one-time pre-keys in one transaction, because they belong
// together: a failure halfway must not leave a new identity beside pre-keys of the old one.
QCoro::Task<void> DesktopSecureStorageBackend::saveGeneratedKeys(QString user, StoredIdentityKeyPair identity,
                                                                 SignedPreKeyRecord signedPreKey,
                                                                 std::vector<PreKey> oneTimePreKeys) {
    co_await ensureOpen();
    auto pending = submit<bool>([u = stdUser(user), identity = std::move(identity), signedPreKey = std::move(signedPreKey),
                             keys = std::move(oneTimePreKeys)](Db& db) {
        db.open().transaction([&] {
            db.writeIdentity(u, identity);
            db.writeSignedPreKey(u, signedPreKey);
            db.replaceOneTimePreKeys(u, keys);
        });
        return true;
    });
    co_await pending.done;
    pending.take();
}

// Reads the user's sessions by peer. Each row is opened in its own try block, so one damaged row
// costs that peer's session and not the others. The worker collects the skipped peers, and they
// are logged after control is back with the caller.
QCoro::Task<std::map<QString, SpJson>> DesktopSecureStorageBackend::getSessions(QString user) {
    struct Read {
        std::map<QString, SpJson> sessions;
        QStringList skipped;
    };
    co_await ensureOpen();
    auto pending = submit<Read>([u = stdUser(user)](Db& db) {
        SqliteStatement s = db.open().cached("SELECT peer_id, data FROM sessions WHERE username = ?");
        s.bind(1, u);
        Read out;
        while (s.step()) {
            const std::string peer = s.textUtf8(0);
            std::string text;
            try {
                // The stored type tells the two forms apart: saveSession writes blobs, older rows
                // hold text.
                if (s.type(1) == SQLITE_BLOB) {
                    Bytes plain = unseal(db.sealKey, s.blob(1), place("sessions", "data", u, peer));
                    text.assign(plain.begin(), plain.end());
                    signal_protocol::wipe(plain);
                } else {
                    text = s.textUtf8(1);  // written in the clear by an earlier version
                }
                auto parsed = json::parseObject(text);
                // Wiped before the result is checked, so the plain text goes in either case; the
                // catch block covers a throw before this line.
                secure::wipe(text);
                if (!parsed) {
                    throw KeyStoreError("not a JSON object");
                }
                out.sessions.emplace(QString::fromStdString(peer), std::move(*parsed));
            } catch (const std::exception&) {
                secure::wipe(text);
                out.skipped.append(QString::fromStdString(peer));
            }
        }
        return out;
    });
    co_await pending.done;
    Read read = pending.take();
    for (const QString& peer : read.skipped) {
        logLine(QStringLiteral("DesktopSecureStorageBackend: skipping unreadable session row for peer ") + peer);
    }
    // A member of a local is not moved implicitly, so without std::move the whole map would be
    // copied.
    co_return std::move(read.sessions);
}

QCoro::Task<void> DesktopSecureStorageBackend::saveSession(QString user, QString key, SpJson session) {
    co_await ensureOpen();
    // The session becomes text before the job is queued, so the job does not depend on the object
    // wiped below. The lambda is mutable so that it can wipe its own copy of the text.
    auto pending = submit<bool>([u = stdUser(user), peer = key.toStdString(), text = json::dump(session)](Db& db) mutable {
        Bytes plain(text.begin(), text.end());
        secure::wipe(text);
        Bytes sealed;
        // Sealing can throw, for example without randomness; the plain bytes are wiped on that
        // path too.
        try {
            sealed = seal(db.sealKey, plain, place("sessions", "data", u, peer));
        } catch (...) {
            signal_protocol::wipe(plain);
            throw;
        }
        signal_protocol::wipe(plain);
        // The key is user and peer together, so saving again replaces that peer's earlier session.
        db.open().cached("INSERT OR REPLACE INTO sessions (username, peer_id, data, updated_at) VALUES (?, ?, ?, ?)")
            .bind(1, u)
            .bind(2, peer)
            .bind(3, sealed)
            .bind(4, nowMs())
            .run();
        return true;
    });
    secure::wipe(session);  // its text form is sealed on the worker (and wiped there)
    co_await pending.done;
    pending.take();
}

QCoro::Task<void> DesktopSecureStorageBackend::deleteSession(QString user, QString key) {
    co_await ensureOpen();
    auto pending = submit<bool>([u = stdUser(user), peer = key.toStdString()](Db& db) {
        // Deleting a session that does not exist matches no row and is no error.
        db.open().cached("DELETE FROM sessions WHERE username = ? AND peer_id = ?").bind(1, u).bind(2, peer).run();
        db.open().checkpoint();  // the old session state leaves the write-ahead log too
        return true;
    });
    co_await pending.done;
    pending.take();
}

}  // namespace brenvoly
