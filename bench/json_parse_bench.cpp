// Reading JSON objects with many keys, and a peer's message whose text is such an object:
//   parse:  json::parseObject of an object of 1,000, 10,000 and 60,000 keys ("k12345":1, about
//           0.6 MiB at 60,000) against the floor of the same keys and values read as one list
//           (nothing looked up by key); the time per key at 60,000 must stay within a small
//           factor of the time per key at 1,000 (linear), and 60,000 keys under 100 ms;
//   record: a Message record built from a 60,000-key text (as each arrival, history load and
//           restore builds it), and a copy of it with a new status (the body is not read again);
//   engine: the longest time the thread did not return to its event loop (the window blocked)
//           while such a message, from a peer,
//           - arrives encrypted (opened, stored, backed up, added to its conversation),
//           - is loaded again with 1,000 other messages after a restart,
//           - is restored from the history backup after a login (opened, made records, stored,
//             history loaded: the steps of the engine's restore), with 1,000 other entries,
//           - is searched for across devices twice (the second search fetches one new entry);
//           against the same with a short text; goal: under 200 ms each.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine_bench_support.h"
#include "shared/backup/history_backup_service.h"
#include "shared/models/jid.h"
#include "shared/models/message.h"
#include "shared/search/cross_device_search.h"

using namespace brenvoly;
using bench::KeyHolder;
using bench::Recipient;
using bench::BlockMeter;
using bench::waitTask;

namespace {

std::map<std::string, double> g_ms;

// {"k0":0,"k1":1,...}, or as a list ["k0",0,"k1",1,...]: the same keys and values, nothing
// looked up.
std::string entriesText(int keys, bool object = true) {
    std::string text = object ? "{" : "[";
    for (int i = 0; i < keys; ++i) {
        if (i > 0) text += ',';
        text += "\"k" + std::to_string(i) + (object ? "\":" : "\",") + std::to_string(i % 10);
    }
    return text + (object ? "}" : "]");
}

const QString kHostile = QString::fromStdString(entriesText(60000));
const QString kShort = QStringLiteral("Bis morgen um acht am Bahnhof!");
const QString kAlice = QStringLiteral("alice@brenvoly.de");
const QString kBob = QStringLiteral("bob@brenvoly.de");

template <bool Object>
void BM_Parse(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const std::string text = entriesText(keys, Object);
    for (auto _ : state) {
        auto value = json::parse(text);
        if (!value) state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * keys);
    state.counters["MiB"] = text.size() / 1048576.0;
}

void BM_RecordBuilt(benchmark::State& state) {
    for (auto _ : state) {
        const Message m = Message::fromBody(QStringLiteral("m-1"), kAlice, kBob, kHostile, QDateTime::currentDateTimeUtc());
        if (!m.bodyObject() || m.bodyObject()->size() != 60000) state.SkipWithError("body not read");
    }
}

void BM_RecordCopied(benchmark::State& state) {
    const Message m = Message::fromBody(QStringLiteral("m-1"), kAlice, kBob, kHostile, QDateTime::currentDateTimeUtc());
    for (auto _ : state) {
        const Message read = m.copyWith({.status = MessageStatus::read});
        benchmark::DoNotOptimize(read.bodyObject());
    }
}

void runEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// The server's side of the history backup: answers every fetch at once with what it holds.
class MemoryTransport : public HistoryBackupTransport {
public:
    void uploadHistoryBackup(const Json& entries) override {
        for (const Json& e : entries) stored.append(e);
    }
    QCoro::Task<QList<Json>> fetchHistoryBackup(std::optional<QString> since) override {
        QList<Json> out;
        for (const Json& e : stored) {
            if (!since || json::string(e, "timestamp") > *since) out.append(e);
        }
        co_return out;
    }
    QList<Json> stored;
};

const QDateTime kStart = QDateTime::currentDateTimeUtc().addDays(-3);

// 1,000 short entries and `text` as the newest, sealed under bob's backup key.
void fillBackup(HistoryBackupService& svc, const QString& text) {
    for (int i = 0; i < 1000; ++i) {
        svc.backup(QStringLiteral("received"), QStringLiteral("h-%1").arg(i), QStringLiteral("alice"),
                   QStringLiteral("Nachricht %1 vom Markt").arg(i), kStart.addSecs(i));
    }
    svc.backup(QStringLiteral("received"), QStringLiteral("m-1"), QStringLiteral("alice"), text, kStart.addSecs(5000));
}

// arg 0: the short text, 1: the 60,000-key object.
void BM_Engine(benchmark::State& state) {
    const bool hostile = state.range(0) == 1;
    const QString text = hostile ? kHostile : kShort;
    const std::string suffix = hostile ? "60000" : "short";
    for (auto _ : state) {
        QTemporaryDir dir;
        KeyHolder alice(dir.filePath(QStringLiteral("alice")));
        QCoro::waitFor(alice.encryption->initialize(QStringLiteral("alice")));
        Recipient bob(dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
        bench::openSession(alice, bob.keys, QStringLiteral("bob"));
        QList<MessageStoreItem> earlier;
        for (int i = 0; i < 1000; ++i) {
            earlier.append({kAlice,
                            Message(QStringLiteral("e-%1").arg(i), kAlice, kBob, QStringLiteral("Verlauf %1").arg(i),
                                    MessageType::text, kStart.addSecs(i), MessageStatus::delivered),
                            QStringLiteral("received")});
        }
        QCoro::waitFor(bob.engine->store().saveAll(earlier));
        QCoro::waitFor(bob.engine->loadLocalHistory());

        // Arrival.
        const QByteArray cipher = QCoro::waitFor(alice.encryption->encryptMessage(QStringLiteral("bob"), text.toUtf8()));
        Json payload = Json::object();
        payload["from"] = json::toStd(kAlice);
        payload["to"] = json::toStd(kBob);
        payload["id"] = "m-1";
        payload["message"] = json::toStd(json::base64(cipher));
        payload["timestamp"] = json::toStd(json::isoUtc(QDateTime::currentDateTimeUtc()));
        Json frame = Json::object();
        frame["type"] = "encrypted_message";
        frame["payload"] = std::move(payload);
        const auto held = [&] { return bob.engine->getMessagesForConversation(kAlice).size(); };
        {
            BlockMeter meter;
            bob.engine->handleIncomingMessage(frame);
            runEventsUntil([&] { return held() == 1001; });
            QCoro::waitFor(bob.engine->store().contains(kAlice, QStringLiteral("m-1")));
            g_ms["arrival/" + suffix] = meter.longestMs();
        }
        if (held() != 1001 || bob.engine->getMessagesForConversation(kAlice).last().body() != text) {
            state.SkipWithError("the message did not arrive");
        }

        // History loaded again after a restart.
        bob.engine->clearLocalState();
        {
            BlockMeter meter;
            QCoro::waitFor(bob.engine->loadLocalHistory());
            g_ms["restart/" + suffix] = meter.longestMs();
        }
        if (held() != 1001) state.SkipWithError("history incomplete");

        // Restore of the history backup after a login, on a fresh store.
        MemoryTransport server;
        HistoryBackupService backup(&server);
        backup.init(QStringLiteral("bench-password"), QStringLiteral("bob"));
        fillBackup(backup, text);
        Recipient fresh(dir.filePath(QStringLiteral("fresh")), QStringLiteral("bob"));
        {
            BlockMeter meter;
            const QList<RestoredMessage> entries = waitTask(backup.restore());
            QList<MessageStoreItem> items;
            for (const RestoredMessage& e : entries) {
                const QString peer = normalizeJid(e.peerUsername);
                const Message message(e.msgId, peer, kBob, e.text, MessageType::text, e.timestamp,
                                      MessageStatus::delivered);
                if (message.isVapor()) continue;
                items.append(MessageStoreItem{peer, message, e.direction});
            }
            QCoro::waitFor(fresh.engine->store().saveAll(std::move(items)));
            QCoro::waitFor(fresh.engine->loadLocalHistory());
            g_ms["restore/" + suffix] = meter.longestMs();
        }
        if (fresh.engine->getMessagesForConversation(kAlice).size() != 1001) state.SkipWithError("restore incomplete");

        // Two searches across devices; one new entry comes before the second.
        CrossDeviceSearch search(&backup);
        {
            BlockMeter meter;
            waitTask(search.aktualisiere());
            const QList<SearchHit> hits = search.suche(QStringLiteral("k59999 markt"), {});
            benchmark::DoNotOptimize(hits.size());
            backup.backup(QStringLiteral("sent"), QStringLiteral("n-1"), QStringLiteral("alice"), kShort,
                          kStart.addSecs(6000));
            waitTask(search.aktualisiere());
            benchmark::DoNotOptimize(search.suche(QStringLiteral("bahnhof"), {}).size());
            g_ms["search/" + suffix] = meter.longestMs();
        }
        if (search.cached().size() != 1002) state.SkipWithError("search cache incomplete");
        state.SetIterationTime(g_ms["arrival/" + suffix] / 1e3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (int keys : {1000, 10000, 60000}) {
        benchmark::RegisterBenchmark(("parse/object_" + std::to_string(keys)).c_str(), BM_Parse<true>)
            ->Arg(keys)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("parse/list_" + std::to_string(keys)).c_str(), BM_Parse<false>)
            ->Arg(keys)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("record/built_60000", BM_RecordBuilt)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("record/copied_60000", BM_RecordCopied)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("engine", BM_Engine)
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatios("Ratio to the floor",
                         {
                             {"parse/object_1000/", "parse/list_1000/"},
                             {"parse/object_10000/", "parse/list_10000/"},
                             {"parse/object_60000/", "parse/list_60000/"},
                             {"record/built_60000", "parse/object_60000/"},
                         });
    const auto timeOf = [&](const std::string& prefix) {
        for (const auto& [name, time] : reporter.times) {
            if (name.rfind(prefix, 0) == 0) return time;
        }
        return 0.0;
    };
    const double small = timeOf("parse/object_1000/") / 1000;
    const double large = timeOf("parse/object_60000/") / 60000;
    if (small > 0) {
        std::printf("\nper key, 60,000 keys : 1,000 keys: %.2fx (linear: within a small factor); 60,000 keys in "
                    "%.1f ms (goal: at most 100 ms)\n",
                    large / small, timeOf("parse/object_60000/"));
    }
    for (const char* path : {"arrival", "restart", "restore", "search"}) {
        const std::string name = path;
        if (g_ms.count(name + "/60000")) {
            std::printf("%-8s longest block: %7.1f ms with the 60,000-key text, %6.1f ms with a short one "
                        "(goal: under 200 ms)\n",
                        path, g_ms[name + "/60000"], g_ms[name + "/short"]);
        }
    }
    return 0;
}
