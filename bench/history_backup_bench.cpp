// History backup restore and cross-device search against their floor, in one run.
//
// Restore floor: the same 10,000 sealed entries opened with OpenSSL EVP directly (base64, then
// AES-256-GCM) and written with the raw SQLite C API into the message store's schema, with the
// store's statements and one transaction per 1,000 rows. Measured against it: the backup service
// opening the entries and the message store saving them with saveAll (batched transactions), and,
// for comparison, the same with one awaited save per entry.
//
// Search floor: the same in-memory scan written plainly: the 10,000 opened entries in a plain
// vector, newest first, each with its text lower-cased once (filled outside the timing, as the
// search's cache is); per query the words are lower-cased and split, then every entry is checked
// for all words until 100 hits, each hit marked by whether this device holds it. Measured
// against it: the cross-device search over its cache of the same entries.
//
// Prints the ratio of every case to its floor after the run.
#include "bench_support.h"
#include "desktop/services/message_store.h"
#include "shared/backup/history_backup_crypto.h"
#include "shared/backup/history_backup_service.h"
#include "shared/models/jid.h"
#include "shared/search/cross_device_search.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace brenvoly;
using brenvoly::bench::waitTask;

namespace {

// The checks below need a multiple of 200 and of 20: both searches expect kEntries / 200 hits, and
// the single-save check multiplies one peer's rows by 20. The case names in main spell out 10000
// by hand.
constexpr int kEntries = 10000;
// Taken from the store itself, so the floor keeps committing after as many rows as the store's own
// batch size if that changes.
constexpr int kBatch = MessageStore::kSaveBatch;
// Message i has the id kBase + i and the time kBase + i * 1000 ms, so ids rise by one while times
// rise by a second.
constexpr qint64 kBase = 1765874730000LL;
// Password and user together give the backup key. The floor derives it directly and the services
// through init, so both must use this same pair to open the entries.
const QString kPassword = QStringLiteral("alice pw 1");
const QString kUser = QStringLiteral("alice");
const QString kMe = QStringLiteral("alice@brenvoly.de");
// Matches 1 in 200 messages, so the search walks the whole history.
const QString kQuery = QStringLiteral("  SCHIRM bahnhof ");

// Bare names, 20 of them with 500 messages each. The floor appends the domain itself, the service
// side goes through normalizeJid.
QString peerOf(int i) {
    return QStringLiteral("peer%1").arg(i % 20);
}

// The messages 7, 207, ... 9807 carry both query words, which makes 50 hits. That stays below the
// search floor's limit of 100, so its scan does not end early.
QString textOf(int i) {
    return i % 200 == 7 ? QStringLiteral("Vergiss den Schirm nicht, wir treffen uns am Bahnhof (%1)").arg(i)
                        : QStringLiteral("Nachricht Nummer %1: bis morgen um acht im Café am Markt.").arg(i);
}

// Times are distinct, one second apart, so sorting newest first has exactly one result.
QDateTime timeOf(int i) {
    return QDateTime::fromMSecsSinceEpoch(kBase + i * 1000LL, Qt::UTC);
}

// The server's side: answers every fetch at once with what it holds.
class MemoryTransport : public HistoryBackupTransport {
public:
    // Appends, so entries from repeated uploads add up in the order they arrive.
    void uploadHistoryBackup(const Json& entries) override {
        for (const Json& e : entries) stored.append(e);
    }
    // The argument is ignored: each fetch returns the whole list.
    QCoro::Task<QList<Json>> fetchHistoryBackup(std::optional<QString>) override {
        co_return QList<Json>(stored);  // a copy: QCoro 0.8 moves from a named lvalue
    }
    // Public so that a benchmark can put the sealed entries in directly, without sealing them
    // again.
    QList<Json> stored;
};

// Sealed on the first call and kept for the whole run, so each case opens the same ciphertexts.
const QList<Json>& sealedEntries() {
    static const QList<Json> entries = [] {
        MemoryTransport server;
        HistoryBackupService svc(&server);
        svc.init(kPassword, kUser);
        for (int i = 0; i < kEntries; ++i) {
            // Odd messages are sent, even ones received. The id is the decimal text of kBase + i,
            // and localIdsOfEverySecond builds its ids the same way.
            svc.backup(i % 2 ? QStringLiteral("sent") : QStringLiteral("received"), QString::number(kBase + i),
                       peerOf(i), textOf(i), timeOf(i));
        }
        return server.stored;
    }();
    return entries;
}

// ---- the floor ------------------------------------------------------------------------------

using RawDb = bench::RawMessageDb;

// EVP_DecodeBlock counts padding as decoded zero bytes, so these are cut off afterwards: "QUI="
// decodes to 3 bytes, less one for the "=", leaving "AB". Malformed input gives an empty string,
// which gcmOpen then refuses for its length.
std::string unbase64(const std::string& text) {
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    size_t pad = 0;
    if (!text.empty() && text.back() == '=') ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// Expects the ciphertext with its 16-byte tag at the end: 50 sealed bytes hold 34 bytes of text.
// `plain` counts only when this returns true, because it is written before the tag has been
// checked.
bool gcmOpen(EVP_CIPHER_CTX* ctx, const unsigned char* key, const std::string& nonce, const std::string& sealed,
             std::string& plain) {
    // Exactly 16 bytes is valid, an empty message with just its tag. The nonce must be 12 bytes,
    // GCM's default in EVP, as no other length is set on the context.
    if (sealed.size() < 16 || nonce.size() != 12) return false;
    const size_t len = sealed.size() - 16;
    plain.resize(len);
    int out = 0;
    int fin = 0;
    // The order matters: the tag has to be set before EVP_DecryptFinal_ex, which is the call that
    // verifies it. Initialising anew for each entry lets one context serve the whole run.
    return EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key,
                              reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
           EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &out,
                             reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<int>(len)) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16,
                               const_cast<char*>(sealed.data() + len)) == 1 &&
           EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + out, &fin) == 1;
}

void floorRestore(benchmark::State& state) {
    const QList<Json>& entries = sealedEntries();
    const QByteArray key = HistoryBackupCrypto::deriveBackupKey(kPassword, kUser);
    const std::string me = kMe.toStdString();
    for (auto _ : state) {
        // Each round writes into a new, empty database, and creating it is not timed.
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto raw = std::make_unique<RawDb>(QDir(dir->path()).filePath(QStringLiteral("floor.db")));
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        state.ResumeTiming();
        std::string plain;
        int inBatch = 0;
        sqlite3_exec(raw->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const Json& e : entries) {
            const std::string nonce = unbase64(e["nonce"].get<std::string>());
            const std::string sealed = unbase64(e["ciphertext"].get<std::string>());
            // An entry that does not open is passed over and does not count towards the batch.
            if (!gcmOpen(ctx, reinterpret_cast<const unsigned char*>(key.constData()), nonce, sealed, plain)) continue;
            const std::string peer = e["peerUsername"].get<std::string>() + "@brenvoly.de";
            const std::string direction = e["direction"].get<std::string>();
            // The direction decides who is sender and who is receiver; the conversation is filed
            // under the peer either way.
            const bool sent = direction == "sent";
            const auto ts = json::parseIso(json::fromStd(e["timestamp"].get<std::string>()))->toMSecsSinceEpoch();
            raw->save(peer, e["msgId"].get<std::string>(), sent ? me : peer, sent ? peer : me, plain, ts, direction);
            // When the number of rows is a multiple of kBatch, the last full batch opens one more
            // transaction, and the COMMIT after the loop closes it empty.
            if (++inBatch == kBatch) {
                sqlite3_exec(raw->db, "COMMIT", nullptr, nullptr, nullptr);
                sqlite3_exec(raw->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                inBatch = 0;
            }
        }
        sqlite3_exec(raw->db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        EVP_CIPHER_CTX_free(ctx);
        // The database goes before the folder that holds its file.
        raw.reset();
        dir.reset();
        state.ResumeTiming();
    }
}

// One entry of the plain scan.
struct PlainEntry {
    // Only this copy is searched; a hit carries the text in its original case.
    QString lowered;
    QString text;
    QString peer;
    QString msgId;
    QDateTime timestamp;
};

struct PlainHit {
    QString peer;
    QDateTime timestamp;
    QString text;
    bool onlyOnOtherDevice;
};

// The ids this device holds: every second message.
QSet<QString> localIdsOfEverySecond() {
    // Even messages only, 5,000 ids. The matching messages are all odd (7, 207, ...), so each
    // hit's lookup misses and is marked as held elsewhere only.
    QSet<QString> ids;
    for (int i = 0; i < kEntries; i += 2) ids.insert(QString::number(kBase + i));
    return ids;
}

void floorSearch(benchmark::State& state) {
    MemoryTransport server;
    server.stored = sealedEntries();
    HistoryBackupService svc(&server);
    svc.init(kPassword, kUser);
    QList<RestoredMessage> opened = waitTask(svc.restore());
    // Newest first, so the limit on hits would keep the most recent ones.
    std::sort(opened.begin(), opened.end(),
              [](const RestoredMessage& a, const RestoredMessage& b) { return a.timestamp > b.timestamp; });
    std::vector<PlainEntry> entries;
    entries.reserve(static_cast<std::size_t>(opened.size()));
    for (const RestoredMessage& e : opened) {
        entries.push_back({e.text.toLower(), e.text, e.peerUsername, e.msgId, e.timestamp});
    }
    const QSet<QString> localIds = localIdsOfEverySecond();
    for (auto _ : state) {
        // The query becomes "schirm" and "bahnhof". Without SkipEmptyParts its outer spaces would
        // add empty words, which every text contains.
        const QStringList words = kQuery.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        std::vector<PlainHit> hits;
        for (const PlainEntry& e : entries) {
            bool all = true;
            for (const QString& w : words) {
                if (!e.lowered.contains(w)) {
                    all = false;
                    break;
                }
            }
            if (!all) continue;
            hits.push_back({e.peer, e.timestamp, e.text, !localIds.contains(e.msgId)});
            if (hits.size() >= 100) break;
        }
        benchmark::DoNotOptimize(hits.data());
        // 10,000 / 200 = 50 hits; any other number marks the run as failed, since its time would
        // not be comparable.
        if (hits.size() != kEntries / 200) state.SkipWithError("wrong hit count");
    }
}

// ---- the services ---------------------------------------------------------------------------

QList<MessageStoreItem> toItems(const QList<RestoredMessage>& restored) {
    QList<MessageStoreItem> items;
    items.reserve(restored.size());
    for (const RestoredMessage& e : restored) {
        // Entries carry the bare peer name, while the store is asked for conversations by
        // normalized JID.
        const QString peer = normalizeJid(e.peerUsername);
        const bool sent = e.direction == QLatin1String("sent");
        items.append({peer,
                      Message(e.msgId, sent ? kMe : peer, sent ? peer : kMe, e.text, MessageType::text, e.timestamp,
                              MessageStatus::delivered),
                      e.direction});
    }
    return items;
}

// One body for both ways of saving, so they differ only in the save step and in how the rows are
// counted.
template <bool Batched>
void storeRestore(benchmark::State& state) {
    MemoryTransport server;
    server.stored = sealedEntries();
    HistoryBackupService svc(&server);
    svc.init(kPassword, kUser);
    int stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto store = bench::openedMessageStore(dir->path(), kUser);
        state.ResumeTiming();
        // Opening the entries is timed together with saving them, as in the floor, but here the
        // whole list is opened before the first row is saved.
        const QList<MessageStoreItem> items = toItems(waitTask(svc.restore()));
        if constexpr (Batched) {
            stored = waitTask(store->saveAll(items));
        } else {
            // Each save is awaited before the next one starts.
            for (const MessageStoreItem& item : items) {
                waitTask(store->save(item.conversationJid, item.message, item.direction));
            }
        }
        state.PauseTiming();
        if (!Batched) {
            // Single saves yield no total here, so one peer's rows are read back, untimed: 500
            // rows times 20 peers is 10,000.
            stored = static_cast<int>(waitTask(store->getForConversation(normalizeJid(peerOf(0)))).size()) * 20;
        }
        store.reset();
        dir.reset();
        state.ResumeTiming();
    }
    // Checks the last round only, as `stored` is overwritten in each.
    if (stored != kEntries) {
        std::fprintf(stderr, "restore stored %d of %d rows\n", stored, kEntries);
        state.SkipWithError("not all stored");
    }
}

void serviceSearch(benchmark::State& state) {
    MemoryTransport server;
    server.stored = sealedEntries();
    HistoryBackupService svc(&server);
    svc.init(kPassword, kUser);
    CrossDeviceSearch search(&svc);
    // Fills the search's cache once, before timing. The loop then measures queries alone, as the
    // floor does with its prepared vector.
    if (waitTask(search.aktualisiere()) != kEntries) state.SkipWithError("cache not filled");
    const QSet<QString> localIds = localIdsOfEverySecond();
    for (auto _ : state) {
        const QList<SearchHit> hits = search.suche(kQuery, localIds);
        benchmark::DoNotOptimize(hits.data());
        if (hits.size() != kEntries / 200) state.SkipWithError("wrong hit count");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    sealedEntries();  // sealed once, outside every timing
    benchmark::RegisterBenchmark("floor/restore_10000", floorRestore)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("store/restore_10000_batched", storeRestore<true>)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("store/restore_10000_one_save_each", storeRestore<false>)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    // The searches set no iteration count, so the library chooses one; the restores above fix
    // theirs.
    benchmark::RegisterBenchmark("floor/search_10000", floorSearch)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("search/search_10000", serviceSearch)->Unit(benchmark::kMicrosecond);
    // Each pair names the measured case first and its floor second, by the names registered above;
    // a renamed case has to be renamed here too.
    return bench::runBenchmarks(argc, argv, "Ratio to the floor",
                                {
                                    {"store/restore_10000_batched", "floor/restore_10000"},
                                    {"store/restore_10000_one_save_each", "floor/restore_10000"},
                                    {"search/search_10000", "floor/search_10000"},
                                });
}
