// Frames naming a new device of the user's own account put one notice into each of the most
// recently active conversations (a bounded number of them), replacing the conversation's earlier
// one. With 1,000 conversations, 200 such frames arriving in one turn of the event loop must not
// block the window for long: the run prints the longest block of that turn and the cost of one
// frame.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

#include "bench_support.h"
#include "engine_bench_support.h"
#include "support/chat_frames.h"

using namespace brenvoly;
using bench::Recipient;
using brenvoly::testing::conversationsFrame;
using brenvoly::testing::frame;

namespace {

std::map<std::string, double> g_ms;

Json ownDeviceFrame(int i) {
    Json p = Json::object();
    p["contactJid"] = "bob";
    p["deviceName"] = json::toStd(QStringLiteral("Gerät %1").arg(i));
    p["platform"] = "linux";
    return frame("peer_device_added", std::move(p));
}

// range(0) conversations, range(1) frames of the own account, all handled in one turn.
void BM_OwnDeviceFrames(benchmark::State& state) {
    const int chats = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    for (auto _ : state) {
        QTemporaryDir dir;
        Recipient bob(dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
        bob.engine->handleIncomingMessage(conversationsFrame(chats));
        while (bob.engine->conversations().size() < chats) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QList<Json> batch;
        for (int i = 0; i < frames; ++i) batch.append(ownDeviceFrame(i));

        bench::BlockMeter meter;
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        QTimer::singleShot(0, [&] {
            for (const Json& f : std::as_const(batch)) bob.engine->handleIncomingMessage(f);
        });
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const double seconds = timer.nsecsElapsed() / 1e9;
        const double longest = meter.longestMs();
        state.SetIterationTime(seconds);
        g_ms["longest"] = longest;
        g_ms["perFrame"] = seconds * 1e3 / frames;
    }
}
BENCHMARK(BM_OwnDeviceFrames)->Args({1000, 200})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ms.count("longest")) {
        std::printf("200 own-device frames with 1000 conversations: longest block %.1f ms, %.3f ms per frame\n",
                    g_ms["longest"], g_ms["perFrame"]);
    }
    return 0;
}
