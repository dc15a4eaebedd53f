// What a server's answer can cost the window, against the loopback TLS test server in the same
// thread (its own work counts into the blocks too):
//   bomb:   a gzip answer (Content-Encoding: gzip) that decodes to 512 MiB, about 0.5 MB on the
//           wire: the longest time the thread did not return to its event loop while the
//           exchange ran, and the time until it failed; goals: under 100 ms each;
//   whole:  a whole answer of 4 KiB, the floor: the time of an exchange that succeeds.
// Each case runs on a fresh connection (a new network manager, so a new TLS handshake).
// On a busy machine: taskset -c 0,1 with one spinning process on each of the two cores.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkAccessManager>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

#include "bench_support.h"
#include "shared/api/http_exchange.h"
#include "support/gzip_body.h"
#include "support/rest_test_env.h"

using namespace brenvoly;
using bench::BlockMeter;
using namespace std::chrono_literals;

namespace {

std::map<std::string, double> g_blockMs;
std::map<std::string, double> g_errorMs;

brenvoly::testing::RestTestEnv& env() {
    static brenvoly::testing::RestTestEnv* e = [] {
        auto* made = new brenvoly::testing::RestTestEnv;
        static const QByteArray bomb = brenvoly::testing::gzippedZeros(qint64(512) * 1024 * 1024);
        static const QByteArray whole = "{\"a\":\"" + QByteArray(4096 - 8, 'x') + "\"}";
        made->server.http().route(QStringLiteral("/bench/<arg>"), [](const QString& what, const QHttpServerRequest&,
                                                                    QHttpServerResponder&& responder) {
            responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
            responder.writeHeader("Content-Type", "application/json");
            const QByteArray& body = what == QLatin1String("bomb") ? bomb : whole;
            if (what == QLatin1String("bomb")) responder.writeHeader("Content-Encoding", "gzip");
            responder.writeHeader("Content-Length", QByteArray::number(body.size()));
            responder.writeBody(body);
        });
        return made;
    }();
    return *e;
}

const char* const kCases[] = {"bomb", "whole"};

void BM_Answer(benchmark::State& state) {
    const std::string what = kCases[state.range(0)];
    const QUrl url(env().origin() + QStringLiteral("/bench/") + QString::fromStdString(what));
    const HttpOptions options = env().http(60s);
    double longest = 0;
    double toError = 0;
    for (auto _ : state) {
        QNetworkAccessManager network;
        QElapsedTimer clock;
        bool failed = false;
        double blockMs = 0;
        {
            BlockMeter meter;
            clock.start();
            try {
                const HttpAnswer answer = bench::waitTask(sendHttp(network, "GET", url, {}, {}, options));
                if (answer.statusCode != 200) state.SkipWithError("no answer");
            } catch (const ApiTransportError&) {
                failed = true;
            }
            blockMs = meter.longestMs();
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1000);
        if (failed != (what != "whole")) state.SkipWithError(failed ? "the answer failed" : "the answer was taken");
        longest = std::max(longest, blockMs);
        toError = std::max(toError, ms);
    }
    g_blockMs[what] = longest;
    g_errorMs[what] = toError;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("answer", BM_Answer)
        ->DenseRange(0, 1)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    env();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatios("Ratio to the floor (a whole answer of 4 KiB)",
                         {{"answer/0/", "answer/1/"}});
    for (const char* what : {"bomb"}) {
        if (g_blockMs.count(what)) {
            std::printf("%-6s longest block %6.1f ms, failed after %6.1f ms at most (goal: under 100 ms each)\n", what,
                        g_blockMs[what], g_errorMs[what]);
        }
    }
    if (g_errorMs.count("whole")) std::printf("whole  answer in %6.1f ms at most\n", g_errorMs["whole"]);
    return 0;
}
