// Key store costs against their floor: the same statements on the same schema through the raw
// SQLite C API on the calling thread, values in the clear. The store adds its worker thread, the
// hand-over of each result to the event loop and the sealing of private values (AES-256-GCM).
// Also the first login of a user: generating and storing the identity and 101 key pairs.
// Prints the ratio of every case to its floor after the run.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>

#include "bench_support.h"
#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/services/desktop_secure_storage_backend.h"
#include "shared/encryption/encryption_service_base.h"

using namespace brenvoly;
using brenvoly::bench::waitTask;

namespace {

// Times saving one session, loading 200 of them and setting up a new user through the desktop key
// store, and runs the save and the load a second time directly in SQLite. Both sides get sessions
// from sessionJson under the same peer names, so a ratio compares equal data. Each case builds its
// own temporary folder and database, fills it before the timed loop and shares no rows with
// another case. Store calls return tasks, and waitTask finishes each one before the next starts.
constexpr int kPeers = 200;

// A session about the size of a real one with a few skipped keys.
Json sessionJson(int i) {
    // The suffixes ":0" to ":7" keep the eight keys distinct; with one fixed key each pass would
    // overwrite the last and a single entry would remain.
    Json skipped = Json::object();
    for (int k = 0; k < 8; ++k) {
        skipped["c2tpcC1pZC1vZi1zb21lLWtleS1ieXRlcy0wMDAwMDAwMDA=:" + std::to_string(k)] =
            "bWVzc2FnZS1rZXktYnl0ZXMtMzItbG9uZy0wMDAwMDAwMDA=";
    }
    // Only the counters ns and nr depend on i, so sessions of different peers differ in content
    // but hardly in size.
    return Json{{"ratchet",
                 {{"dhsPriv", "ZGhzLXByaXZhdGUta2V5LWJ5dGVzLTMyLWxvbmctMDAwMDA="},
                  {"dhsPub", "ZGhzLXB1YmxpYy1rZXktYnl0ZXMtMzItbG9uZy0wMDAwMDA="},
                  {"dhr", "ZGhyLXB1YmxpYy1rZXktYnl0ZXMtMzItbG9uZy0wMDAwMDA="},
                  {"rk", "cm9vdC1rZXktYnl0ZXMtMzItbG9uZy0wMDAwMDAwMDAwMDA="},
                  {"cks", "c2VuZGluZy1jaGFpbi1rZXktMzItbG9uZy0wMDAwMDAwMDA="},
                  {"ckr", "cmVjZWl2aW5nLWNoYWluLWtleS0zMi1sb25nLTAwMDAwMDA="},
                  {"ns", i},
                  {"nr", i},
                  {"pn", 0},
                  {"skipped", skipped}}},
                {"established", true},
                {"pending", nullptr}};
}

// The primary key over username and peer_id is what lets INSERT OR REPLACE overwrite a peer's row
// instead of adding a second one.
struct RawStore : bench::RawDb {
    explicit RawStore(const QString& path)
        : RawDb(path, {"PRAGMA journal_mode=WAL",
                       "CREATE TABLE IF NOT EXISTS sessions (username TEXT, peer_id TEXT, data TEXT, "
                       "updated_at INTEGER, PRIMARY KEY (username, peer_id))"}) {}
    void save(const std::string& user, const std::string& peer, const std::string& data) {
        // The statement is compiled and finalized on every call, so that cost is part of the
        // floor.
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO sessions (username, peer_id, data, updated_at) VALUES (?, ?, ?, ?)",
                           -1, &s, nullptr);
        // Bind positions count from 1. SQLITE_TRANSIENT makes SQLite take its own copy of the
        // text.
        sqlite3_bind_text(s, 1, user.data(), int(user.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, peer.data(), int(peer.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, data.data(), int(data.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 4, 0);
        sqlite3_step(s);
        sqlite3_finalize(s);
    }
    std::map<std::string, Json> load(const std::string& user) {
        std::map<std::string, Json> out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT peer_id, data FROM sessions WHERE username = ?", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, user.data(), int(user.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW) {
            // Column positions count from 0, unlike the binds. The column pointers hold only until
            // the next step or the finalize, so the name is copied and the JSON parsed while the
            // row is current. Parsing therefore counts towards the floor of a load.
            out.emplace(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                        Json::parse(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))));
        }
        sqlite3_finalize(s);
        return out;
    }
};

void floorSaveSession(benchmark::State& state) {
    QTemporaryDir tmp;
    RawStore raw(tmp.filePath("raw.db"));
    // Turned into text once, before the loop, so the timed part is SQLite work alone.
    const std::string data = sessionJson(1).dump();
    int i = 0;
    for (auto _ : state) {
        // Saves 0 to 199 insert new rows; save 200 is peer0 again and replaces its row. The table
        // stays at 200 rows or fewer however many iterations run.
        raw.save("alice", "peer" + std::to_string(i++ % kPeers), data);
    }
}

void storeSaveSession(benchmark::State& state) {
    QTemporaryDir tmp;
    FixedAppDirectories dirs(tmp.path());
    MemoryKeychain keychain;
    DesktopSecureStorageBackend store(dirs, keychain);
    const Json data = sessionJson(1);
    // Whatever the first save has to do only once happens here, outside the timing. The separate
    // peer "warm" leaves peer0 to be inserted by the loop.
    waitTask(store.saveSession("alice", "warm", data));
    int i = 0;
    for (auto _ : state) {
        waitTask(store.saveSession("alice", QStringLiteral("peer%1").arg(i++ % kPeers), data));
    }
    // Awaited while the keychain and the temporary folder still exist; they are destroyed after
    // the store, in reverse order of declaration.
    waitTask(store.close());
}

void floorLoadSessions(benchmark::State& state) {
    QTemporaryDir tmp;
    RawStore raw(tmp.filePath("raw.db"));
    for (int i = 0; i < kPeers; ++i) {
        raw.save("alice", "peer" + std::to_string(i), sessionJson(i).dump());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(raw.load("alice"));
    }
}

void storeLoadSessions(benchmark::State& state) {
    QTemporaryDir tmp;
    FixedAppDirectories dirs(tmp.path());
    MemoryKeychain keychain;
    DesktopSecureStorageBackend store(dirs, keychain);
    for (int i = 0; i < kPeers; ++i) {
        // Each save is awaited, so the 200 rows are in place before the first timed read.
        waitTask(store.saveSession("alice", QStringLiteral("peer%1").arg(i), sessionJson(i)));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(waitTask(store.getSessions("alice")));
    }
    waitTask(store.close());
}

void firstLogin(benchmark::State& state) {
    QTemporaryDir tmp;
    FixedAppDirectories dirs(tmp.path());
    MemoryKeychain keychain;
    DesktopSecureStorageBackend store(dirs, keychain);
    EncryptionServiceBase service(store);
    int i = 0;
    for (auto _ : state) {
        // A new name per iteration (user0, user1, ...) keeps each pass a first login; a repeated
        // name could find the keys an earlier pass stored.
        waitTask(service.initialize(QStringLiteral("user%1").arg(i++)));
    }
    waitTask(store.close());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("floor/save_session", floorSaveSession)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("store/save_session_sealed", storeSaveSession)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("floor/load_200_sessions", floorLoadSessions)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("store/load_200_sessions_sealed", storeLoadSessions)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("store/first_login_generate_and_store", firstLogin)->Unit(benchmark::kMillisecond);
    // Each pair names the measured case first and its floor second, spelled as registered above.
    // The first login has no floor and so no ratio.
    return bench::runBenchmarks(argc, argv, "Ratio to the floor",
                                {
                                    {"store/save_session_sealed", "floor/save_session"},
                                    {"store/load_200_sessions_sealed", "floor/load_200_sessions"},
                                });
}
