#include "desktop/services/message_store.h"

#include "desktop/services/sqlite_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <exception>
#include <coroutine>
#include <sqlite3.h>
#include <string>
#include <unordered_map>


namespace brenvoly {

namespace {

const QString kLegacyFile = QStringLiteral("messages_v1.db");
const QString kMarkerFile = QStringLiteral("messages_v1.migrated");

// Created in this order each time a file is opened.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS messages ("
    "conversation_jid TEXT NOT NULL, id TEXT NOT NULL, from_jid TEXT, to_jid TEXT, body TEXT, "
    "timestamp INTEGER, direction TEXT NOT NULL, metadata TEXT, PRIMARY KEY (conversation_jid, direction, id))",
    "CREATE INDEX IF NOT EXISTS idx_messages_conv ON messages (conversation_jid, timestamp)",
    "CREATE TABLE IF NOT EXISTS outbox ("
    "client_id TEXT PRIMARY KEY, to_jid TEXT NOT NULL, body TEXT NOT NULL, created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS deleted_conversations ("
    "conversation_jid TEXT PRIMARY KEY, deleted_at INTEGER NOT NULL)",
    // Messages deleted or recalled on this device: never stored again, whoever brings them back.
    "CREATE TABLE IF NOT EXISTS deleted_messages ("
    "conversation_jid TEXT NOT NULL, direction TEXT NOT NULL, id TEXT NOT NULL, "
    "PRIMARY KEY (conversation_jid, direction, id))",
};

// Files written before a message was keyed by its sender keyed it by conversation and id alone:
// the table is built anew under the new key, every row kept in its order.
constexpr const char* kRekeyMessages[] = {
    "CREATE TABLE messages_rekeyed ("
    "conversation_jid TEXT NOT NULL, id TEXT NOT NULL, from_jid TEXT, to_jid TEXT, body TEXT, "
    "timestamp INTEGER, direction TEXT NOT NULL, metadata TEXT, PRIMARY KEY (conversation_jid, direction, id))",
    "INSERT OR IGNORE INTO messages_rekeyed "
    "(rowid, conversation_jid, id, from_jid, to_jid, body, timestamp, direction, metadata) "
    "SELECT rowid, conversation_jid, id, from_jid, to_jid, body, timestamp, COALESCE(direction, 'received'), "
    "metadata FROM messages ORDER BY rowid",
    "DROP TABLE messages",
    "ALTER TABLE messages_rekeyed RENAME TO messages",
    "CREATE INDEX IF NOT EXISTS idx_messages_conv ON messages (conversation_jid, timestamp)",
};

[[noreturn]] void fail(const QString& what, StorageFault fault = StorageFault::other) {
    throw MessageStoreError(what.toStdString(), fault);
}

QString hex(unsigned value, int width) {
    return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

bool isAccountChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' || c == u'-';
}

// Creates an empty file readable and writable by the owner only; SQLite gives its -wal and -shm
// files the permissions of the main file.
void createPrivateFileOrFail(const QString& path) {
    QString reason;
    if (!createPrivateFile(path, /*restrictExisting=*/false, &reason)) {
        fail(QStringLiteral("Cannot create %1: %2").arg(path, reason));
    }
}

// The value of a job that answers nothing.
struct Done {};

// Carries a job's value or its exception from the worker back to the awaiting task.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// The hand-over of a finished job to the thread that asked for it. The worker fills `outcome`
// and posts the wake-up to that thread; `finished` and `waiter` are touched on that thread only.
template <typename T>
struct Pending {
    Outcome<T> outcome;
    std::coroutine_handle<> waiter;
    bool finished = false;
};

// Holds a plain pointer (the coroutine frame keeps the Pending alive) and is awaited as a named
// object: GCC 12 can destroy a non-trivial temporary inside a co_await expression twice.
template <typename T>
struct PendingAwaiter {
    Pending<T>* pending;
    bool await_ready() const noexcept { return pending->finished; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
    Outcome<T> await_resume() { return std::move(pending->outcome); }
};

template <typename T>
QCoro::Task<T> awaitPending(std::shared_ptr<Pending<T>> pending) {
    PendingAwaiter<T> awaiter{pending.get()};
    Outcome<T> outcome = co_await awaiter;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.value);
}

// A receiver for the wake-ups, living in the calling thread for as long as that thread runs its
// event loop (deliberately never deleted, so a late wake-up never meets a dead receiver).
QObject* wakeUpTarget() {
    thread_local QObject* target = new QObject;
    return target;
}

// Stored times are milliseconds since the epoch and come back in UTC; local time is a matter of
// display only (a local-time conversion per row would cost more than reading the row).
QDateTime utcTime(sqlite3_int64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// The decoded message with the metadata stored beside its body laid over what the body gives;
// a stored text that is not a JSON object is ignored, the message reads as its body alone.
Message withStoredMetadata(const Message& decoded, const std::string& stored) {
    if (stored.empty()) {
        return decoded;
    }
    std::optional<Json> saved = json::parseObject(stored);
    if (!saved || saved->empty()) {
        return decoded;
    }
    Json merged = decoded.metadata() && decoded.metadata()->is_object() ? *decoded.metadata() : Json::object();
    for (auto it = saved->begin(); it != saved->end(); ++it) {
        merged[it.key()] = it.value();
    }
    return decoded.copyWith({.metadata = std::move(merged)});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Worker side: everything below runs on the store's one worker thread.

class MessageStore::AccountFile {
public:
    AccountFile(QString dir, QString account)
        : dir_(std::move(dir)),
          account_(std::move(account)),
          db_([this](const SqliteFailure& f) { fail(describe(f), storageFaultOf(f)); }) {}
    ~AccountFile() { close(); }

    // A cached prepared statement on the open database, opening (and once taking over the legacy
    // file) when needed.
    SqliteStatement prepare(const char* sql) {
        if (!db_.isOpen()) {
            open();
        }
        return db_.cached(sql);
    }

    // Runs `body` in one transaction: all of its statements take effect, or none.
    template <typename F>
    void transaction(F&& body) {
        if (!db_.isOpen()) {
            open();
        }
        db_.transaction(std::forward<F>(body));
    }

    // Rows changed by the last statement.
    int changes() const { return db_.changes(); }

    // After a delete of user content: the deleted text leaves the write-ahead log too.
    void checkpointAfterDelete() {
        if (db_.isOpen()) {
            db_.checkpoint();
        }
    }

    void close() {
        opened_.store(false, std::memory_order_release);
        db_.close();
    }

    // Whether the worker holds the file open (schema in place); its path once it is.
    bool isOpen() const { return opened_.load(std::memory_order_acquire); }
    const QString& path() const { return path_; }

    // Writes queued for this file and not yet finished (counted on the calling thread when
    // queued, counted down on the worker once they are committed or failed).
    std::atomic<int> queuedWrites{0};

private:
    // The message store's wording of SQLite failures.
    QString describe(const SqliteFailure& f) const {
        const QString message = QString::fromStdString(f.message);
        switch (f.kind) {
        case SqliteFailure::Kind::CreateFile:
            return QStringLiteral("Cannot create %1: %2").arg(path_, message);
        case SqliteFailure::Kind::Open:
            return QStringLiteral("Cannot open %1: %2")
                .arg(path_, f.message.empty() ? QString::fromUtf8(sqlite3_errstr(f.code)) : message);
        case SqliteFailure::Kind::Exec:
            return QStringLiteral("%1: %2").arg(QString::fromStdString(f.sql),
                                                 f.message.empty() ? QString::fromStdString(f.connectionMessage)
                                                                   : message);
        case SqliteFailure::Kind::Prepare:
            return QStringLiteral("Prepare failed: %1").arg(message);
        case SqliteFailure::Kind::Bind:
            return QStringLiteral("Binding failed: %1").arg(message);
        case SqliteFailure::Kind::Step:
            break;
        }
        return QStringLiteral("Statement failed: %1").arg(message);
    }

    void open() {
        if (dir_.isEmpty()) {
            fail(QStringLiteral("No folder for the message store"), StorageFault::inaccessible);
        }
        if (!QDir().mkpath(dir_)) {
            fail(QStringLiteral("Cannot create the folder %1").arg(dir_), StorageFault::inaccessible);
        }
        path_ = QDir(dir_).filePath(fileNameForAccount(account_));
        if (!account_.isEmpty()) {
            takeOverLegacyFile(path_);
        }
        // Messages: a commit may wait for the next checkpoint to reach the disk.
        db_.open(path_, {SqliteDatabase::Synchronous::Normal, /*restrictExistingFile=*/false});
        try {
            for (const char* sql : kSchema) {
                db_.exec(sql);
            }
            addMetadataColumnIfMissing();
            rekeyMessagesIfNeeded();
        } catch (...) {
            close();
            throw;
        }
        opened_.store(true, std::memory_order_release);
    }

    // Files written before messages kept their metadata have no such column: it is added empty,
    // so their rows read back as before and new rows keep their marks.
    void addMetadataColumnIfMissing() {
        {
            SqliteStatement columns = db_.prepare("PRAGMA table_info(messages)");
            while (columns.step()) {
                if (columns.text(1) == QLatin1String("metadata")) {
                    return;
                }
            }
        }
        db_.exec("ALTER TABLE messages ADD COLUMN metadata TEXT");
    }

    // A message is known by its conversation, its direction (who sent it) and its id: the two
    // sides of a conversation choose their ids independently and may choose the same one.
    void rekeyMessagesIfNeeded() {
        bool keyedByDirection = false;
        {
            SqliteStatement columns = db_.prepare("PRAGMA table_info(messages)");
            while (columns.step()) {
                if (columns.text(1) == QLatin1String("direction") && columns.integer(5) > 0) {
                    keyedByDirection = true;
                }
            }
        }
        if (keyedByDirection) {
            return;
        }
        db_.transaction([&] {
            for (const char* sql : kRekeyMessages) {
                db_.exec(sql);
            }
        });
    }

    // The first account that opens its store inherits the single file of earlier versions. Its
    // write-ahead log is folded into the file first, and whatever log is left travels with it,
    // so every committed message arrives.
    void takeOverLegacyFile(const QString& path) {
        const QDir dir(dir_);
        const QString legacy = dir.filePath(kLegacyFile);
        const QString marker = dir.filePath(kMarkerFile);
        if (QFileInfo::exists(path) || !QFileInfo::exists(legacy) || QFileInfo::exists(marker)) {
            return;
        }
        checkpoint(legacy);
        if (!QFile::rename(legacy, path)) {
            fail(QStringLiteral("Cannot move %1 to %2").arg(legacy, path));
        }
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString from = legacy + QLatin1String(suffix);
            if (QFileInfo::exists(from)) {
                QFile::remove(path + QLatin1String(suffix));
                if (!QFile::rename(from, path + QLatin1String(suffix))) {
                    fail(QStringLiteral("Cannot move %1").arg(from));
                }
            }
        }
        createPrivateFileOrFail(marker);
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(account_.toUtf8()) < 0) {
            fail(QStringLiteral("Cannot write %1: %2").arg(marker, file.errorString()));
        }
    }

    // Folds the file's write-ahead log into it. Closing the last connection removes the log once
    // it is folded in; a file that cannot be read this way keeps its log for the move.
    static void checkpoint(const QString& file) {
        sqlite3* handle = nullptr;
        const QByteArray native = QFile::encodeName(file);
        if (sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(handle, 5000);
            sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        }
        sqlite3_close_v2(handle);
    }

    QString dir_;
    QString account_;
    QString path_;
    SqliteDatabase db_;
    std::atomic<bool> opened_{false};
};

// ---------------------------------------------------------------------------------------------

MessageStore::MessageStore(QString supportDir, Clock clock)
    : dir_(std::move(supportDir)),
      clock_(std::move(clock)),
      current_(std::make_shared<AccountFile>(dir_, QString())),
      owner_(QThread::currentThread()) {
    // One thread that never expires: statements run strictly in the order they were queued.
    worker_.setMaxThreadCount(1);
    worker_.setExpiryTimeout(-1);
}

void MessageStore::settle() {
    constexpr int kRounds = 64;
    for (int round = 0; round < kRounds; ++round) {
        const quint64 before = jobsQueued_;
        worker_.waitForDone();
        // Each finished job posted its waiter's wake-up to this thread's target: deliver them.
        QCoreApplication::sendPostedEvents(wakeUpTarget(), QEvent::MetaCall);
        if (jobsQueued_ == before) return;  // the woken tasks queued nothing more
    }
}

MessageStore::~MessageStore() {
    reader_.reset();
    auto last = std::move(current_);
    worker_.start([last] { last->close(); });
    worker_.waitForDone();
}

template <typename T>
QCoro::Task<T> MessageStore::run(std::function<T(AccountFile&)> job, Kind kind) {
    // Queued now, in call order, against the file of the current account.
    auto pending = std::make_shared<Pending<T>>();
    ++jobsQueued_;
    const bool write = kind == Kind::Write;
    if (write) {
        current_->queuedWrites.fetch_add(1, std::memory_order_relaxed);
    }
    worker_.start([pending, write, target = wakeUpTarget(), file = current_, job = std::move(job)] {
        try {
            pending->outcome.value.emplace(job(*file));
        } catch (...) {
            pending->outcome.error = std::current_exception();
        }
        if (write) {
            // Committed (or failed): a read on the calling thread may see the file again.
            file->queuedWrites.fetch_sub(1, std::memory_order_release);
        }
        QMetaObject::invokeMethod(
            target,
            [pending] {
                pending->finished = true;
                if (auto waiter = std::exchange(pending->waiter, {})) {
                    waiter.resume();
                }
            },
            Qt::QueuedConnection);
    });
    return awaitPending<T>(std::move(pending));
}

QCoro::Task<void> MessageStore::runWrite(std::function<void(AccountFile&)> job) {
    auto task = run<Done>(
        [job = std::move(job)](AccountFile& file) {
            job(file);
            return Done{};
        },
        Kind::Write);
    co_await std::move(task);
}

template <typename T, typename Read>
std::optional<T> MessageStore::readHere(Read&& read) {
    AccountFile& file = *current_;
    if (QThread::currentThread() != owner_ || !file.isOpen() ||
        file.queuedWrites.load(std::memory_order_acquire) != 0) {
        return std::nullopt;
    }
    try {
        if (!reader_) {
            auto reader = std::make_unique<SqliteDatabase>([](const SqliteFailure& f) {
                throw MessageStoreError(f.message);
            });
            reader->openReadOnly(file.path());
            reader_ = std::move(reader);
        }
        return read([this](const char* sql) { return reader_->cached(sql); });
    } catch (const std::exception&) {
        // A busy or unreadable file: the worker reads it instead (and reports what fails there).
        reader_.reset();
        return std::nullopt;
    }
}

QString MessageStore::normaliseAccount(const QString& name) {
    return name.toLower();
}

QString MessageStore::fileNameForAccount(const QString& account) {
    if (account.isEmpty()) {
        return kLegacyFile;
    }
    QString key;
    key.reserve(account.size());
    for (qsizetype i = 0; i < account.size(); ++i) {
        const QChar c = account.at(i);
        if (isAccountChar(c.unicode())) {
            key.append(c);
            continue;
        }
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < account.size() && account.at(i + 1).isLowSurrogate()) {
            units = 2;
        } else if (c.isSurrogate()) {
            // A lone surrogate has no UTF-8 form; its code unit is written out instead.
            key.append(QStringLiteral("%u") + hex(c.unicode(), 4));
            continue;
        }
        for (char byte : account.mid(i, units).toUtf8()) {
            key.append(QLatin1Char('%') + hex(static_cast<unsigned char>(byte), 2));
        }
        i += units - 1;
    }
    return QStringLiteral("messages_v1_") + key + QStringLiteral(".db");
}

QCoro::Task<void> MessageStore::setAccount(QString account) {
    const QString normalised = normaliseAccount(account);
    if (normalised != account_) {
        reader_.reset();
        // The earlier file finishes the work queued for it, then closes.
        worker_.start([previous = current_] { previous->close(); });
        account_ = normalised;
        current_ = std::make_shared<AccountFile>(dir_, account_);
    }
    co_return;
}

QString MessageStore::account() const {
    return account_;
}

namespace {

// The one rule of storing a message: refused when the conversation was deleted at or after its
// time, ignored when the conversation already holds its id. True when a row was added.
bool storeMessage(MessageStore::AccountFile& file, const QString& conversationJid, const Message& message,
                  const QString& direction);

}  // namespace

QCoro::Task<void> MessageStore::save(QString conversationJid, Message message, QString direction) {
    return runWrite([conversationJid, message, direction](AccountFile& file) {
        storeMessage(file, conversationJid, message, direction);
    });
}

QCoro::Task<int> MessageStore::saveAll(QList<MessageStoreItem> items) {
    return run<int>(
        [items = std::move(items)](AccountFile& file) {
            int added = 0;
            for (qsizetype start = 0; start < items.size(); start += kSaveBatch) {
                const qsizetype end = std::min<qsizetype>(items.size(), start + kSaveBatch);
                file.transaction([&] {
                    for (qsizetype i = start; i < end; ++i) {
                        const MessageStoreItem& item = items[i];
                        if (storeMessage(file, item.conversationJid, item.message, item.direction)) {
                            ++added;
                        }
                    }
                });
            }
            return added;
        },
        Kind::Write);
}

namespace {

bool storeMessage(MessageStore::AccountFile& file, const QString& conversationJid, const Message& message,
                  const QString& direction) {
    const sqlite3_int64 time = message.timestamp().toMSecsSinceEpoch();
    {
        SqliteStatement deleted =
            file.prepare("SELECT deleted_at FROM deleted_conversations WHERE conversation_jid = ? LIMIT 1");
        deleted.bind(1, conversationJid);
        if (deleted.step() && deleted.integer(0) >= time) {
            return false;  // as old as the deletion or older: stays deleted
        }
    }
    {
        SqliteStatement deleted = file.prepare(
            "SELECT 1 FROM deleted_messages WHERE conversation_jid = ? AND direction = ? AND id = ? LIMIT 1");
        deleted.bind(1, conversationJid).bind(2, direction).bind(3, message.id());
        if (deleted.step()) {
            return false;  // deleted or recalled on this device: stays deleted
        }
    }
    SqliteStatement insert = file.prepare(
        "INSERT OR IGNORE INTO messages (conversation_jid, id, from_jid, to_jid, body, timestamp, direction, metadata) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, conversationJid)
        .bind(2, message.id())
        .bind(3, message.fromJid())
        .bind(4, message.toJid())
        .bind(5, message.body())
        .bind(6, time)
        .bind(7, direction);
    // The body stays the wire form; what the message carries beside it (a forward mark, the
    // fields of a local echo, ...) is kept as its JSON object. Reactions are not: they are rows
    // of their own, replayed onto their targets when the history loads, and replaying them over
    // a stored copy would toggle them off again.
    std::optional<Json> metadata = message.metadata();
    if (metadata && metadata->is_object()) {
        metadata->erase("reactions");
    }
    if (metadata && metadata->is_object() && !metadata->empty()) {
        insert.bind(8, json::dump(*metadata));
    } else {
        insert.bindNull(8);
    }
    insert.run();
    return file.changes() > 0;
}

}  // namespace

namespace {

// A text column whose value often repeats from row to row: a repeated value is handed out as
// the same (shared) QString instead of being decoded again.
class RepeatedText {
public:
    const QString& of(const SqliteStatement& query, int column) {
        const std::string_view utf8 = query.textView(column);
        if (!valid_ || utf8 != utf8_) {
            utf8_.assign(utf8);
            text_ = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
            valid_ = true;
        }
        return text_;
    }

private:
    bool valid_ = false;
    std::string utf8_;
    QString text_;
};

// The reads that run either on the worker or on the calling thread; `prepare` gives a cached
// statement on the connection in use.
template <typename Prepare>
QList<Message> readConversation(Prepare&& prepare, const QString& conversationJid, int newest) {
    // Ties in time keep the order in which the rows were stored.
    SqliteStatement query = newest < 0 ? prepare("SELECT id, from_jid, to_jid, body, timestamp, metadata FROM messages "
                                                 "WHERE conversation_jid = ? ORDER BY timestamp ASC, rowid ASC")
                                       : prepare("SELECT id, from_jid, to_jid, body, timestamp, metadata FROM messages "
                                                 "WHERE conversation_jid = ? ORDER BY timestamp DESC, rowid DESC LIMIT ?");
    query.bind(1, conversationJid);
    if (newest >= 0) {
        query.bind(2, static_cast<sqlite3_int64>(newest));
    }
    QList<Message> messages;
    if (newest >= 0) {
        messages.reserve(newest);
    }
    // The rows of one conversation mostly name the same two JIDs: one shared text each.
    RepeatedText from;
    RepeatedText to;
    while (query.step()) {
        Message message = Message::fromBody(query.text(0), from.of(query, 1), to.of(query, 2), query.text(3),
                                            utcTime(query.isNull(4) ? 0 : query.integer(4)));
        messages.append(withStoredMetadata(message, query.isNull(5) ? std::string() : query.textUtf8(5)));
    }
    if (newest >= 0) {
        std::reverse(messages.begin(), messages.end());
    }
    return messages;
}

template <typename Prepare>
bool readContains(Prepare&& prepare, const QString& conversationJid, const QString& id,
                  const std::optional<QString>& direction) {
    if (direction) {
        SqliteStatement query =
            prepare("SELECT 1 FROM messages WHERE conversation_jid = ? AND direction = ? AND id = ? LIMIT 1");
        query.bind(1, conversationJid).bind(2, *direction).bind(3, id);
        return query.step();
    }
    SqliteStatement query = prepare("SELECT 1 FROM messages WHERE conversation_jid = ? AND id = ? LIMIT 1");
    query.bind(1, conversationJid).bind(2, id);
    return query.step();
}

template <typename Prepare>
std::optional<QDateTime> readDeletedAt(Prepare&& prepare, const QString& conversationJid) {
    SqliteStatement query = prepare("SELECT deleted_at FROM deleted_conversations WHERE conversation_jid = ? LIMIT 1");
    query.bind(1, conversationJid);
    if (!query.step()) {
        return std::nullopt;
    }
    return utcTime(query.integer(0));
}

auto onWorker(MessageStore::AccountFile& file) {
    return [&file](const char* sql) { return file.prepare(sql); };
}

}  // namespace

QCoro::Task<QList<Message>> MessageStore::getForConversation(QString conversationJid, int newest) {
    if (newest >= 0 && newest <= kCallingThreadPageLimit) {
        auto page = readHere<QList<Message>>(
            [&](auto prepare) { return readConversation(prepare, conversationJid, newest); });
        if (page) {
            co_return std::move(*page);
        }
    }
    // Named, not a temporary inside co_await (see PendingAwaiter).
    auto queued = run<QList<Message>>([conversationJid, newest](AccountFile& file) {
        return readConversation(onWorker(file), conversationJid, newest);
    });
    co_return co_await std::move(queued);
}

QCoro::Task<QStringList> MessageStore::conversationJids() {
    return run<QStringList>([](AccountFile& file) {
        SqliteStatement query = file.prepare("SELECT DISTINCT conversation_jid FROM messages");
        QStringList jids;
        while (query.step()) {
            jids.append(query.text(0));
        }
        return jids;
    });
}

QCoro::Task<bool> MessageStore::contains(QString conversationJid, QString id, std::optional<QString> direction) {
    if (auto held = readHere<bool>(
            [&](auto prepare) { return readContains(prepare, conversationJid, id, direction); })) {
        co_return *held;
    }
    auto queued = run<bool>([conversationJid, id, direction](AccountFile& file) {
        return readContains(onWorker(file), conversationJid, id, direction);
    });
    co_return co_await std::move(queued);
}

QCoro::Task<QSet<QString>> MessageStore::heldOrDeleted(QString conversationJid, QString direction, QStringList ids) {
    return run<QSet<QString>>([conversationJid, direction, ids](AccountFile& file) {
        Json list = Json::array();
        for (const QString& id : ids) {
            list.push_back(json::toStd(id));
        }
        SqliteStatement query = file.prepare(
            "SELECT id FROM messages WHERE conversation_jid = ?1 AND direction = ?2 "
            "AND id IN (SELECT value FROM json_each(?3)) "
            "UNION SELECT id FROM deleted_messages WHERE conversation_jid = ?1 AND direction = ?2 "
            "AND id IN (SELECT value FROM json_each(?3))");
        query.bind(1, conversationJid).bind(2, direction).bind(3, json::dump(list));
        QSet<QString> found;
        while (query.step()) {
            found.insert(query.text(0));
        }
        return found;
    });
}

QCoro::Task<std::optional<QDateTime>> MessageStore::deletedAt(QString conversationJid) {
    if (auto at = readHere<std::optional<QDateTime>>(
            [&](auto prepare) { return readDeletedAt(prepare, conversationJid); })) {
        co_return *at;
    }
    auto queued = run<std::optional<QDateTime>>(
        [conversationJid](AccountFile& file) { return readDeletedAt(onWorker(file), conversationJid); });
    co_return co_await std::move(queued);
}

QCoro::Task<void> MessageStore::enqueueOutbox(QString clientId, QString toJid, QString body, QDateTime createdAt) {
    return runWrite([clientId, toJid, body, createdAt](AccountFile& file) {
        SqliteStatement insert =
            file.prepare("INSERT OR IGNORE INTO outbox (client_id, to_jid, body, created_at) VALUES (?, ?, ?, ?)");
        insert.bind(1, clientId).bind(2, toJid).bind(3, body).bind(4, createdAt.toMSecsSinceEpoch()).run();
    });
}

QCoro::Task<QList<OutboxEntry>> MessageStore::getOutbox() {
    return run<QList<OutboxEntry>>([](AccountFile& file) {
        // Entries queued in the same millisecond keep their queue order.
        SqliteStatement query =
            file.prepare("SELECT body, client_id, created_at, to_jid FROM outbox ORDER BY created_at ASC, rowid ASC");
        QList<OutboxEntry> entries;
        while (query.step()) {
            entries.append(OutboxEntry{query.text(0), query.text(1), utcTime(query.integer(2)), query.text(3)});
        }
        return entries;
    });
}

QCoro::Task<void> MessageStore::dequeueOutbox(QString clientId) {
    return runWrite([clientId](AccountFile& file) {
        SqliteStatement remove = file.prepare("DELETE FROM outbox WHERE client_id = ?");
        remove.bind(1, clientId).run();
    });
}

QCoro::Task<void> MessageStore::deleteConversation(QString conversationJid) {
    const sqlite3_int64 now = clock_().toMSecsSinceEpoch();
    return runWrite([conversationJid, now](AccountFile& file) {
        file.transaction([&] {
            {
                SqliteStatement messages = file.prepare("DELETE FROM messages WHERE conversation_jid = ?");
                messages.bind(1, conversationJid).run();
            }
            {
                SqliteStatement outbox = file.prepare("DELETE FROM outbox WHERE to_jid = ?");
                outbox.bind(1, conversationJid).run();
            }
            SqliteStatement record = file.prepare(
                "INSERT OR REPLACE INTO deleted_conversations (conversation_jid, deleted_at) VALUES (?, ?)");
            record.bind(1, conversationJid).bind(2, now).run();
        });
        file.checkpointAfterDelete();
    });
}

QCoro::Task<void> MessageStore::deleteMessage(QString conversationJid, QString id, QString direction) {
    return runWrite([conversationJid, id, direction](AccountFile& file) {
        file.transaction([&] {
            {
                SqliteStatement remove =
                    file.prepare("DELETE FROM messages WHERE conversation_jid = ? AND direction = ? AND id = ?");
                remove.bind(1, conversationJid).bind(2, direction).bind(3, id).run();
            }
            SqliteStatement record = file.prepare(
                "INSERT OR IGNORE INTO deleted_messages (conversation_jid, direction, id) VALUES (?, ?, ?)");
            record.bind(1, conversationJid).bind(2, direction).bind(3, id).run();
        });
        file.checkpointAfterDelete();
    });
}

}  // namespace brenvoly
