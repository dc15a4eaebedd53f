// The timeline model of the open chat:
// - a rebuild of the chat screen with the messages unchanged must cost one pass over the list and
//   build no rows: printed against a bare pass comparing each message record (goal: within 3x);
// - building the rows grows linearly: 20,000 against 5,000 messages (goal: within 5x), and
//   against the floor of converting every timestamp to local time once.
#include <QCoreApplication>
#include <QList>
#include <benchmark/benchmark.h>
#include <cstdio>

#include "bench_support.h"
#include "brenvoly_ui/chat/chat_entry_cache.h"
#include "brenvoly_ui/chat/message_group.h"
#include "shared/util/local_time.h"

using namespace brenvoly;

namespace {

// A chat of `n` messages from two senders, bursts of four a minute apart, a new day every 200.
QList<Message> chat(int n) {
    QList<Message> list;
    list.reserve(n);
    QDateTime t(QDate(2025, 1, 1), QTime(8, 0), QTimeZone::utc());
    for (int i = 0; i < n; ++i) {
        t = t.addSecs(i % 200 == 0 ? 86'400 : (i % 4 == 0 ? 900 : 60));
        const QString from = (i / 4) % 2 ? QStringLiteral("anna@brenvoly.de") : QStringLiteral("ben@brenvoly.de");
        list << Message(QStringLiteral("m%1").arg(i), from, QStringLiteral("me@brenvoly.de"), QStringLiteral("hallo"),
                        MessageType::text, t, MessageStatus::delivered);
    }
    return list;
}

const ChatEntryCache::Filter kKeepAll = [](const QList<Message>& l) { return l; };

void BM_Build(benchmark::State& state) {
    const QList<Message> messages = chat(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildChatEntries(messages, QStringLiteral("m10")));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Build)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LocalTimeFloor(benchmark::State& state) {
    const QList<Message> messages = chat(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const Message& m : messages) {
            benchmark::DoNotOptimize(localtime::toLocal(m.timestamp()).date());
        }
    }
}
BENCHMARK(BM_LocalTimeFloor)->Arg(5000)->Unit(benchmark::kMillisecond);

// The live list is a copy of its own each time (the engine's list detached), so the cache
// cannot answer from the shared list alone and compares every record.
void BM_CacheHit(benchmark::State& state) {
    const QList<Message> messages = chat(static_cast<int>(state.range(0)));
    ChatEntryCache cache;
    cache.entriesFor(messages, std::nullopt, kKeepAll);
    QList<Message> live = messages;
    live.detach();
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.entriesFor(live, std::nullopt, kKeepAll));
    }
}
BENCHMARK(BM_CacheHit)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_CacheHitFloor(benchmark::State& state) {
    const QList<Message> messages = chat(static_cast<int>(state.range(0)));
    QList<Message> copy = messages;
    copy.detach();
    const QList<Message>& live = copy;
    for (auto _ : state) {
        bool same = true;
        for (qsizetype i = 0; i < live.size(); ++i) {
            same = same && live[i].isSameRecord(messages[i]);
        }
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_CacheHitFloor)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv, "timeline model (ratio to floor):",
                                {{"BM_CacheHit/5000", "BM_CacheHitFloor/5000"},
                                 {"BM_Build/20000", "BM_Build/5000"},
                                 {"BM_Build/5000", "BM_LocalTimeFloor/5000"}});
}
