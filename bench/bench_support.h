#pragma once
// What the benchmark programs share: waiting for a store's task, the raw-SQLite floor of the
// message store, and the report of every case's ratio to its floor.
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

#include "desktop/services/message_store.h"
#include "support/task_wait.h"

namespace brenvoly::bench {

// Waits for a task on a nested event loop (the stores answer through the event loop).
using brenvoly::testing::waitTask;

// A message store on a file in `dir` for `account`, the file already opened so that opening it
// stays out of the timing.
inline std::unique_ptr<MessageStore> openedMessageStore(const QString& dir, const QString& account) {
    auto store = std::make_unique<MessageStore>(dir);
    waitTask(store->setAccount(account));
    waitTask(store->contains(QStringLiteral("nobody@brenvoly.de"), QStringLiteral("x")));
    return store;
}

// An SQLite file opened with the C API on the calling thread, with `setup` (pragmas, schema) run
// once. Statements made with prepare() are finalized with the file.
class RawDb {
public:
    RawDb(const QString& path, std::initializer_list<const char*> setup) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        for (const char* sql : setup) {
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        }
    }
    ~RawDb() {
        for (sqlite3_stmt* s : statements_) {
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
    }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        statements_.push_back(s);
        return s;
    }
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

    sqlite3* db = nullptr;

private:
    std::vector<sqlite3_stmt*> statements_;
};

inline void bindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The message store's file through the raw C API: same pragmas, schema and statements.
class RawMessageDb : public RawDb {
public:
    explicit RawMessageDb(const QString& path)
        : RawDb(path,
                {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                 "CREATE TABLE IF NOT EXISTS messages (conversation_jid TEXT NOT NULL, id TEXT NOT NULL, from_jid TEXT, "
                 "to_jid TEXT, body TEXT, timestamp INTEGER, direction TEXT, PRIMARY KEY (conversation_jid, id))",
                 "CREATE INDEX IF NOT EXISTS idx_messages_conv ON messages (conversation_jid, timestamp)",
                 "CREATE TABLE IF NOT EXISTS outbox (client_id TEXT PRIMARY KEY, to_jid TEXT NOT NULL, body TEXT NOT "
                 "NULL, created_at INTEGER NOT NULL)",
                 "CREATE TABLE IF NOT EXISTS deleted_conversations (conversation_jid TEXT PRIMARY KEY, deleted_at "
                 "INTEGER NOT NULL)"}),
          deleted_(prepare("SELECT deleted_at FROM deleted_conversations WHERE conversation_jid = ? LIMIT 1")),
          insert_(prepare("INSERT OR IGNORE INTO messages (conversation_jid, id, from_jid, to_jid, body, timestamp, "
                          "direction) VALUES (?, ?, ?, ?, ?, ?, ?)")) {}

    // The store's rule: refused when the conversation was deleted at or after `ts`.
    void save(const std::string& conv, const std::string& id, const std::string& from, const std::string& to,
              const std::string& body, sqlite3_int64 ts, const std::string& direction) {
        bindText(deleted_, 1, conv);
        const bool refused = sqlite3_step(deleted_) == SQLITE_ROW && sqlite3_column_int64(deleted_, 0) >= ts;
        sqlite3_reset(deleted_);
        if (refused) {
            return;
        }
        bindText(insert_, 1, conv);
        bindText(insert_, 2, id);
        bindText(insert_, 3, from);
        bindText(insert_, 4, to);
        bindText(insert_, 5, body);
        sqlite3_bind_int64(insert_, 6, ts);
        bindText(insert_, 7, direction);
        sqlite3_step(insert_);
        sqlite3_reset(insert_);
    }

private:
    sqlite3_stmt* deleted_;
    sqlite3_stmt* insert_;
};

// The longest stretch between two returns of the thread to its event loop while it runs.
class BlockMeter {
public:
    BlockMeter() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start();
    }
    // In milliseconds, up to now.
    double longestMs() {
        tick();
        return static_cast<double>(longest_) / 1e6;
    }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// Keeps every case's time for the ratios printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    // Prints each case's time over its floor's time under `title`.
    void printRatios(const char* title, std::initializer_list<std::pair<const char*, const char*>> pairs,
                     int nameWidth = 36) const {
        std::printf("\n%s\n", title);
        for (const auto& [name, floorName] : pairs) {
            // Names carry suffixes such as "/iterations:5".
            auto byPrefix = [&](const std::string& prefix) {
                return std::find_if(times.begin(), times.end(),
                                    [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
            };
            const auto it = byPrefix(name);
            const auto floor = byPrefix(floorName);
            if (it != times.end() && floor != times.end() && floor->second > 0) {
                std::printf("  %-*s %8.2fx  (floor %s)\n", nameWidth, name, it->second / floor->second, floorName);
            }
        }
    }

    std::map<std::string, double> times;
};

// Runs the registered cases and prints their ratios; the return value for main().
inline int runBenchmarks(int argc, char** argv, const char* title,
                         std::initializer_list<std::pair<const char*, const char*>> pairs, int nameWidth = 36) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatios(title, pairs, nameWidth);
    return 0;
}

}  // namespace brenvoly::bench
