// The chat engine's two heavy paths, with real encryption and real SQLite files:
// - the catch-up of N encrypted messages from one peer (decrypt, store, back up); the time must
//   grow linearly, so the run prints the ratio of 4,000 to 1,000 messages (goal: within 4.5x),
//   and 5,000 messages must be in under 3 s;
// - loading a 10,000-message history at login (messages in memory, conversations built),
//   against the floor of a raw SQLite read of the same rows into plain structs (the C API on
//   the calling thread, on the store's own file, opened outside the timing); goal: within 2x.
//   Both are run several times alternately and their medians compared.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "engine_bench_support.h"
#include "shared/models/jid.h"

using namespace brenvoly;
using bench::KeyHolder;
using bench::Recipient;

namespace {

std::map<std::string, double> g_seconds;


// The "messages_since" answer holding `n` messages encrypted by alice for bob.
Json encryptedCatchUp(KeyHolder& alice, KeyHolder& bob, int n) {
    bench::openSession(alice, bob, QStringLiteral("bob"));
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        const QByteArray cipher = QCoro::waitFor(alice.encryption->encryptMessage(
            QStringLiteral("bob"), QStringLiteral("Nachricht %1 aus dem Offline-Stapel").arg(i).toUtf8()));
        Json body = Json::object();
        body["message"] = json::toStd(json::base64(cipher));
        body["messageType"] = "normal";
        Json e = Json::object();
        e["id"] = json::toStd(QStringLiteral("m-%1").arg(i));
        e["from"] = json::toStd(normalizeJid(QStringLiteral("alice")));
        e["to"] = json::toStd(normalizeJid(QStringLiteral("bob")));
        e["body"] = json::dump(body);
        e["timestamp"] = json::toStd(json::isoUtc(start.addMSecs(i)));
        list.push_back(std::move(e));
    }
    Json payload = Json::object();
    payload["messages"] = std::move(list);
    payload["since"] = "1970-01-01T00:00:00.000Z";
    Json frame = Json::object();
    frame["type"] = "messages_since";
    frame["payload"] = std::move(payload);
    return frame;
}

void BM_CatchUp(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        KeyHolder alice(dir.filePath(QStringLiteral("alice")));
        QCoro::waitFor(alice.encryption->initialize(QStringLiteral("alice")));
        Recipient bob(dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
        const Json frame = encryptedCatchUp(alice, bob.keys, n);

        bool changed = false;
        QObject::connect(bob.engine.get(), &ChatProvider::changed, [&changed] { changed = true; });
        QElapsedTimer timer;
        timer.start();
        bob.engine->handleIncomingMessage(frame);
        while (!changed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The store runs its work in order: this answer comes after every save of the catch-up.
        QCoro::waitFor(bob.engine->store().contains(normalizeJid(QStringLiteral("alice")), QStringLiteral("m-0")));
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        const auto held = bob.engine->getMessagesForConversation(normalizeJid(QStringLiteral("alice"))).size();
        if (held != n) state.SkipWithError("not every message was caught up");
        g_seconds["catchup/" + std::to_string(n)] = seconds;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CatchUp)->Arg(1000)->Arg(4000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One stored row as plain values.
struct PlainRow {
    std::string id, from, to, body, metadata;
    sqlite3_int64 timestamp = 0;
};

// The floor: the account's rows read with the raw C API into plain structs, conversation by
// conversation, as the store's file holds them.
class RawHistoryReader {
public:
    explicit RawHistoryReader(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READONLY, nullptr);
        // A cache that holds the whole file, so the floor never reads a page twice from disk.
        sqlite3_exec(db_, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "SELECT DISTINCT conversation_jid FROM messages", -1, &jids_, nullptr);
        sqlite3_prepare_v2(db_,
                           "SELECT id, from_jid, to_jid, body, timestamp, metadata FROM messages "
                           "WHERE conversation_jid = ? ORDER BY timestamp ASC, rowid ASC",
                           -1, &rows_, nullptr);
    }
    ~RawHistoryReader() {
        sqlite3_finalize(jids_);
        sqlite3_finalize(rows_);
        sqlite3_close(db_);
    }
    RawHistoryReader(const RawHistoryReader&) = delete;
    RawHistoryReader& operator=(const RawHistoryReader&) = delete;

    // Into `out`, whose lists keep their capacity from the previous read (so the floor pays
    // no growing of its lists and no fresh pages for them).
    void readAll(std::map<std::string, std::vector<PlainRow>>& out) {
        for (auto& [jid, list] : out) list.clear();
        std::vector<std::string> jids;
        while (sqlite3_step(jids_) == SQLITE_ROW) jids.push_back(text(jids_, 0));
        sqlite3_reset(jids_);
        for (const std::string& jid : jids) {
            std::vector<PlainRow>& list = out[jid];
            sqlite3_bind_text(rows_, 1, jid.data(), static_cast<int>(jid.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(rows_) == SQLITE_ROW) {
                list.push_back(PlainRow{text(rows_, 0), text(rows_, 1), text(rows_, 2), text(rows_, 3),
                                        text(rows_, 5), sqlite3_column_int64(rows_, 4)});
            }
            sqlite3_reset(rows_);
        }
    }

private:
    static std::string text(sqlite3_stmt* s, int column) {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(s, column))) : std::string();
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* jids_ = nullptr;
    sqlite3_stmt* rows_ = nullptr;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_LoadHistory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    constexpr int kRounds = 7;
    QTemporaryDir dir;
    const QString peer = normalizeJid(QStringLiteral("alice"));
    Recipient bob(dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-10);
    QList<MessageStoreItem> items;
    for (int i = 0; i < n; ++i) {
        const Message m(QStringLiteral("h-%1").arg(i), peer, normalizeJid(QStringLiteral("bob")),
                        QStringLiteral("Verlauf %1").arg(i), MessageType::text, start.addSecs(i),
                        MessageStatus::delivered);
        items.append(MessageStoreItem{peer, m, QStringLiteral("received")});
    }
    QCoro::waitFor(bob.engine->store().saveAll(items));
    RawHistoryReader raw(QDir(bob.keys.dirs.applicationSupportDir()).filePath(MessageStore::fileNameForAccount(QStringLiteral("bob"))));
    std::map<std::string, std::vector<PlainRow>> rows;
    for (auto _ : state) {
        std::vector<double> floors, loads;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer floorTimer;
            floorTimer.start();
            raw.readAll(rows);
            floors.push_back(floorTimer.nsecsElapsed() / 1e9);
            // As after a logout and a new login: memory empty, the history comes from the store.
            bob.engine->clearLocalState();
            QElapsedTimer timer;
            timer.start();
            QCoro::waitFor(bob.engine->loadLocalHistory());
            loads.push_back(timer.nsecsElapsed() / 1e9);
            if (bob.engine->getMessagesForConversation(peer).size() != n || rows.size() != 1 ||
                rows.begin()->second.size() != static_cast<std::size_t>(n)) {
                state.SkipWithError("history incomplete");
            }
        }
        state.SetIterationTime(median(loads));
        g_seconds["history/load"] = median(loads);
        g_seconds["history/floor"] = median(floors);
    }
}
BENCHMARK(BM_LoadHistory)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_seconds.count("catchup/1000") && g_seconds.count("catchup/4000")) {
        std::printf("catch-up 4000 / 1000 messages: %.2fx (goal: within 4.5x)\n",
                    g_seconds["catchup/4000"] / g_seconds["catchup/1000"]);
    }
    if (g_seconds.count("catchup/5000")) {
        std::printf("catch-up of 5000 messages: %.2f s (goal: under 3 s)\n", g_seconds["catchup/5000"]);
    }
    if (g_seconds.count("history/load") && g_seconds.count("history/floor")) {
        std::printf("history load of 10000 messages: %.1f ms, %.2fx a raw SQLite read of the rows (%.1f ms; "
                    "goal: within 2x)\n",
                    g_seconds["history/load"] * 1e3, g_seconds["history/load"] / g_seconds["history/floor"],
                    g_seconds["history/floor"] * 1e3);
    }
    return 0;
}
