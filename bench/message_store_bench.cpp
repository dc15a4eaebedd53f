// Message store costs against their floor: the same statements on the same schema through the
// raw SQLite C API on the calling thread. The store adds its worker thread, the hand-over of each
// result to the event loop and the building of Message values.
// Prints the ratio of every case to its floor after the run; the aim is 1.5x or less.
#include "desktop/services/message_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace brenvoly;

namespace {

constexpr int kMessages = 10000;
constexpr int kPage = 50;
constexpr qint64 kBase = 1765874730000LL;
const QString kPeer = QStringLiteral("bob@brenvoly.de");

// Waits for a task on a nested event loop (the store answers through the event loop).
template <typename T>
T wait(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> result;
    [](QCoro::Task<T> t, std::optional<T>& out, QEventLoop& l) -> QCoro::Task<void> {
        out.emplace(co_await std::move(t));
        l.quit();
    }(std::move(task), result, loop);
    if (!result) {
        loop.exec();
    }
    return std::move(*result);
}

void wait(QCoro::Task<void> task) {
    QEventLoop loop;
    bool done = false;
    [](QCoro::Task<void> t, bool& d, QEventLoop& l) -> QCoro::Task<void> {
        co_await std::move(t);
        d = true;
        l.quit();
    }(std::move(task), done, loop);
    if (!done) {
        loop.exec();
    }
}

Message messageNo(int i) {
    return Message(QStringLiteral("17658747%1").arg(i, 5, 10, QLatin1Char('0')), kPeer,
                   QStringLiteral("alice@brenvoly.de"),
                   QStringLiteral("Nachricht Nummer %1: wir sehen uns morgen um acht am Bahnhof.").arg(i),
                   MessageType::text, QDateTime::fromMSecsSinceEpoch(kBase + i, Qt::UTC), MessageStatus::delivered);
}

// ---- the floor: raw SQLite, same schema, pragmas and statements -----------------------------

struct RawStore {
    explicit RawStore(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        for (const char* sql :
             {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
              "CREATE TABLE IF NOT EXISTS messages (conversation_jid TEXT NOT NULL, id TEXT NOT NULL, from_jid TEXT, "
              "to_jid TEXT, body TEXT, timestamp INTEGER, direction TEXT, PRIMARY KEY (conversation_jid, id))",
              "CREATE INDEX IF NOT EXISTS idx_messages_conv ON messages (conversation_jid, timestamp)",
              "CREATE TABLE IF NOT EXISTS outbox (client_id TEXT PRIMARY KEY, to_jid TEXT NOT NULL, body TEXT NOT NULL, "
              "created_at INTEGER NOT NULL)",
              "CREATE TABLE IF NOT EXISTS deleted_conversations (conversation_jid TEXT PRIMARY KEY, deleted_at INTEGER "
              "NOT NULL)"}) {
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        }
        sqlite3_prepare_v2(db, "SELECT deleted_at FROM deleted_conversations WHERE conversation_jid = ? LIMIT 1", -1,
                           &deleted, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT OR IGNORE INTO messages (conversation_jid, id, from_jid, to_jid, body, timestamp, "
                           "direction) VALUES (?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT id, from_jid, to_jid, body, timestamp FROM messages WHERE conversation_jid = ? "
                           "ORDER BY timestamp DESC, rowid DESC LIMIT ?",
                           -1, &page, nullptr);
    }
    ~RawStore() {
        sqlite3_finalize(deleted);
        sqlite3_finalize(insert);
        sqlite3_finalize(page);
        sqlite3_close(db);
    }
    void save(const std::string& conv, const std::string& id, const std::string& from, const std::string& to,
              const std::string& body, sqlite3_int64 ts) {
        sqlite3_bind_text(deleted, 1, conv.data(), static_cast<int>(conv.size()), SQLITE_TRANSIENT);
        const bool refused = sqlite3_step(deleted) == SQLITE_ROW && sqlite3_column_int64(deleted, 0) >= ts;
        sqlite3_reset(deleted);
        if (refused) {
            return;
        }
        sqlite3_bind_text(insert, 1, conv.data(), static_cast<int>(conv.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, to.data(), static_cast<int>(to.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 6, ts);
        sqlite3_bind_text(insert, 7, "received", 8, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    struct Row {
        std::string id, from, to, body;
        sqlite3_int64 ts;
    };
    std::vector<Row> newest(const std::string& conv, int limit) {
        std::vector<Row> rows;
        sqlite3_bind_text(page, 1, conv.data(), static_cast<int>(conv.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(page, 2, limit);
        auto text = [this](int c) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(page, c)),
                               static_cast<size_t>(sqlite3_column_bytes(page, c)));
        };
        while (sqlite3_step(page) == SQLITE_ROW) {
            rows.push_back(Row{text(0), text(1), text(2), text(3), sqlite3_column_int64(page, 4)});
        }
        sqlite3_reset(page);
        return rows;
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* deleted = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* page = nullptr;
};

struct RawMessage {
    std::string id, from, to, body;
    sqlite3_int64 ts;
};

std::vector<RawMessage> rawMessages() {
    std::vector<RawMessage> out;
    for (int i = 0; i < kMessages; ++i) {
        const Message m = messageNo(i);
        out.push_back({m.id().toStdString(), m.fromJid().toStdString(), m.toJid().toStdString(),
                       m.body().toStdString(), m.timestamp().toMSecsSinceEpoch()});
    }
    return out;
}

void floorSave(benchmark::State& state) {
    const auto messages = rawMessages();
    const std::string conv = kPeer.toStdString();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto raw = std::make_unique<RawStore>(QDir(dir->path()).filePath(QStringLiteral("floor.db")));
        state.ResumeTiming();
        for (const auto& m : messages) {
            raw->save(conv, m.id, m.from, m.to, m.body, m.ts);
        }
        state.PauseTiming();
        raw.reset();
        dir.reset();
        state.ResumeTiming();
    }
}

void floorLoadNewest(benchmark::State& state) {
    QTemporaryDir dir;
    RawStore raw(QDir(dir.path()).filePath(QStringLiteral("floor.db")));
    const std::string conv = kPeer.toStdString();
    sqlite3_exec(raw.db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& m : rawMessages()) {
        raw.save(conv, m.id, m.from, m.to, m.body, m.ts);
    }
    sqlite3_exec(raw.db, "COMMIT", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        auto rows = raw.newest(conv, kPage);
        benchmark::DoNotOptimize(rows.data());
    }
}

// ---- the store -------------------------------------------------------------------------------

std::vector<Message> storeMessages() {
    std::vector<Message> out;
    for (int i = 0; i < kMessages; ++i) {
        out.push_back(messageNo(i));
    }
    return out;
}

// One save after another, each awaited before the next starts.
void storeSaveAwaited(benchmark::State& state) {
    const auto messages = storeMessages();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto store = std::make_unique<MessageStore>(dir->path());
        wait(store->setAccount(QStringLiteral("alice")));
        wait(store->contains(kPeer, QStringLiteral("x")));  // opens the file outside the timing
        state.ResumeTiming();
        for (const Message& m : messages) {
            wait(store->save(kPeer, m, QStringLiteral("received")));
        }
        state.PauseTiming();
        store.reset();
        dir.reset();
        state.ResumeTiming();
    }
}

// All saves started at once (as a catch-up does), then awaited.
void storeSavePipelined(benchmark::State& state) {
    const auto messages = storeMessages();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto store = std::make_unique<MessageStore>(dir->path());
        wait(store->setAccount(QStringLiteral("alice")));
        wait(store->contains(kPeer, QStringLiteral("x")));
        std::vector<QCoro::Task<void>> tasks;
        tasks.reserve(messages.size());
        state.ResumeTiming();
        for (const Message& m : messages) {
            tasks.push_back(store->save(kPeer, m, QStringLiteral("received")));
        }
        for (auto& task : tasks) {
            wait(std::move(task));
        }
        state.PauseTiming();
        tasks.clear();
        store.reset();
        dir.reset();
        state.ResumeTiming();
    }
}

void storeLoadNewest(benchmark::State& state) {
    QTemporaryDir dir;
    MessageStore store(dir.path());
    wait(store.setAccount(QStringLiteral("alice")));
    std::vector<QCoro::Task<void>> tasks;
    for (const Message& m : storeMessages()) {
        tasks.push_back(store.save(kPeer, m, QStringLiteral("received")));
    }
    for (auto& task : tasks) {
        wait(std::move(task));
    }
    for (auto _ : state) {
        auto page = wait(store.getForConversation(kPeer, kPage));
        benchmark::DoNotOptimize(page.data());
        if (page.size() != kPage) {
            state.SkipWithError("wrong page size");
        }
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("floor/save_10000", floorSave)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("store/save_10000_awaited", storeSaveAwaited)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("store/save_10000_pipelined", storeSavePipelined)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("floor/load_newest_50_of_10000", floorLoadNewest)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("store/load_newest_50_of_10000", storeLoadNewest)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::pair<const char*, const char*> pairs[] = {
        {"store/save_10000_awaited", "floor/save_10000"},
        {"store/save_10000_pipelined", "floor/save_10000"},
        {"store/load_newest_50_of_10000", "floor/load_newest_50_of_10000"},
    };
    std::printf("\nRatio to the floor (aim: 1.5x or less)\n");
    for (const auto& [name, floorName] : pairs) {
        // Names carry suffixes such as "/iterations:5".
        auto byPrefix = [&](const std::string& prefix) {
            return std::find_if(reporter.times.begin(), reporter.times.end(),
                                [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
        };
        const auto it = byPrefix(name);
        const auto floor = byPrefix(floorName);
        if (it != reporter.times.end() && floor != reporter.times.end() && floor->second > 0) {
            std::printf("  %-32s %8.2fx  (floor %s)\n", name, it->second / floor->second, floorName);
        }
    }
    return 0;
}
