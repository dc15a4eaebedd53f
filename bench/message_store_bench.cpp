// Message store costs against their floor: the same statements on the same schema through the
// raw SQLite C API on the calling thread. The store adds its worker thread, the hand-over of each
// result to the event loop and the building of Message values.
// Prints the ratio of every case to its floor after the run; the aim is 1.5x or less.
#include "desktop/services/message_store.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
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
using brenvoly::bench::waitTask;

namespace {

// Writes 10,000 messages and reads the newest 50, once through raw SQLite and once through
// MessageStore. Both sides start from messageNo, so they store the same ids, texts and times. The
// save cases need an empty database for each iteration and build and remove it with the clock
// paused; the load cases fill one database first and then time only the reads. The store's saves
// run in two forms, awaited singly or started together, and both are measured against the same
// floor.
constexpr int kMessages = 10000;
constexpr int kPage = 50;
// A fixed start instead of the current time gives every run the same data. Message i is stamped
// kBase + i milliseconds, so no two share a time and the newest page is exactly messages 9999 down
// to 9950.
constexpr qint64 kBase = 1765874730000LL;
const QString kPeer = QStringLiteral("bob@brenvoly.de");

Message messageNo(int i) {
    // The number is padded to five digits: 42 becomes "00042" and the id "1765874700042". Ids thus
    // stay distinct and equally long over the 10,000 messages.
    return Message(QStringLiteral("17658747%1").arg(i, 5, 10, QLatin1Char('0')), kPeer,
                   QStringLiteral("alice@brenvoly.de"),
                   QStringLiteral("Nachricht Nummer %1: wir sehen uns morgen um acht am Bahnhof.").arg(i),
                   MessageType::text, QDateTime::fromMSecsSinceEpoch(kBase + i, Qt::UTC), MessageStatus::delivered);
}

// ---- the floor: raw SQLite, same schema, pragmas and statements -----------------------------

struct RawStore : bench::RawMessageDb {
    // The base is constructed before the members, so the page query is prepared after it and then
    // reused by each read. Among equal timestamps, rowid DESC puts the row inserted last first.
    explicit RawStore(const QString& path)
        : RawMessageDb(path),
          page(prepare("SELECT id, from_jid, to_jid, body, timestamp FROM messages WHERE conversation_jid = ? "
                       "ORDER BY timestamp DESC, rowid DESC LIMIT ?")) {}
    void save(const std::string& conv, const std::string& id, const std::string& from, const std::string& to,
              const std::string& body, sqlite3_int64 ts) {
        // The base class has to be named: this save hides the inherited one, which takes the
        // direction as a further argument.
        RawMessageDb::save(conv, id, from, to, body, ts, kReceived);
    }
    struct Row {
        std::string id, from, to, body;
        sqlite3_int64 ts;
    };
    std::vector<Row> newest(const std::string& conv, int limit) {
        std::vector<Row> rows;
        sqlite3_bind_text(page, 1, conv.data(), static_cast<int>(conv.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(page, 2, limit);
        // Copies a column of the current row by its byte count. The copy is needed because the
        // next step invalidates SQLite's pointer.
        auto text = [this](int c) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(page, c)),
                               static_cast<size_t>(sqlite3_column_bytes(page, c)));
        };
        while (sqlite3_step(page) == SQLITE_ROW) {
            rows.push_back(Row{text(0), text(1), text(2), text(3), sqlite3_column_int64(page, 4)});
        }
        // Without the reset, the next call could not bind new values to the statement.
        sqlite3_reset(page);
        return rows;
    }

    const std::string kReceived = "received";
    sqlite3_stmt* page;
};

struct RawMessage {
    std::string id, from, to, body;
    sqlite3_int64 ts;
};

// The conversion from QString to std::string is done here, ahead of the timed loops, so the floor
// does not pay for it.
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
        // Held by pointer so that both can be destroyed inside the paused section rather than at
        // the end of the scope.
        auto dir = std::make_unique<QTemporaryDir>();
        auto raw = std::make_unique<RawStore>(QDir(dir->path()).filePath(QStringLiteral("floor.db")));
        state.ResumeTiming();
        // No transaction is opened around these saves, unlike the filling in floorLoadNewest.
        for (const auto& m : messages) {
            raw->save(conv, m.id, m.from, m.to, m.body, m.ts);
        }
        state.PauseTiming();
        // The database goes before the folder that contains its file.
        raw.reset();
        dir.reset();
        state.ResumeTiming();
    }
}

void floorLoadNewest(benchmark::State& state) {
    QTemporaryDir dir;
    RawStore raw(QDir(dir.path()).filePath(QStringLiteral("floor.db")));
    const std::string conv = kPeer.toStdString();
    // One transaction around the 10,000 inserts means one commit, which shortens the untimed
    // filling.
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
        auto store = bench::openedMessageStore(dir->path(), QStringLiteral("alice"));
        state.ResumeTiming();
        for (const Message& m : messages) {
            // Each message pays for a full trip to the store and back before the next one is
            // handed over.
            waitTask(store->save(kPeer, m, QStringLiteral("received")));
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
        auto store = bench::openedMessageStore(dir->path(), QStringLiteral("alice"));
        std::vector<QCoro::Task<void>> tasks;
        // Reserved while the clock is paused, so the vector does not grow during the timed saves.
        tasks.reserve(messages.size());
        state.ResumeTiming();
        for (const Message& m : messages) {
            // A QCoro task starts running when it is created, so this loop hands over the saves
            // without waiting. Keeping the tasks lets the loop below wait for each one, and the
            // timing ends only after the last.
            tasks.push_back(store->save(kPeer, m, QStringLiteral("received")));
        }
        for (auto& task : tasks) {
            waitTask(std::move(task));
        }
        state.PauseTiming();
        // The finished tasks are dropped first, then the store that made them, then its folder.
        tasks.clear();
        store.reset();
        dir.reset();
        state.ResumeTiming();
    }
}

void storeLoadNewest(benchmark::State& state) {
    QTemporaryDir dir;
    MessageStore store(dir.path());
    // The account is set and awaited before the first save is started.
    waitTask(store.setAccount(QStringLiteral("alice")));
    std::vector<QCoro::Task<void>> tasks;
    for (const Message& m : storeMessages()) {
        tasks.push_back(store.save(kPeer, m, QStringLiteral("received")));
    }
    // Every save has finished before the timed loop begins, so the reads do not compete with
    // writes still in progress.
    for (auto& task : tasks) {
        waitTask(std::move(task));
    }
    for (auto _ : state) {
        auto page = waitTask(store.getForConversation(kPeer, kPage));
        benchmark::DoNotOptimize(page.data());
        // With 10,000 messages in the conversation a page must hold exactly 50. A different size
        // marks the case as failed instead of reporting a time for the wrong amount of work.
        if (page.size() != kPage) {
            state.SkipWithError("wrong page size");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Five fixed iterations already mean 50,000 saves per case; otherwise the library would choose
    // the count itself.
    benchmark::RegisterBenchmark("floor/save_10000", floorSave)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("store/save_10000_awaited", storeSaveAwaited)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("store/save_10000_pipelined", storeSavePipelined)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("floor/load_newest_50_of_10000", floorLoadNewest)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("store/load_newest_50_of_10000", storeLoadNewest)->Unit(benchmark::kMicrosecond);
    // Both save forms are divided by the same floor, so their ratios can be compared directly:
    // with a floor of 100 ms, 150 ms gives 1.5x.
    return bench::runBenchmarks(argc, argv, "Ratio to the floor (aim: 1.5x or less)",
                                {
                                    {"store/save_10000_awaited", "floor/save_10000"},
                                    {"store/save_10000_pipelined", "floor/save_10000"},
                                    {"store/load_newest_50_of_10000", "floor/load_newest_50_of_10000"},
                                },
                                32);
}
