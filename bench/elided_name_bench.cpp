// What a peer's long name costs the line that shows it, in one run: the chat header's name label
// (ui::ElidedLabel) given a name of 1 MiB without a space and laid out at the chat panel's widths
// (the narrowest window's and a wide one), against the same for a name of 1 KiB; goal: within 2x.
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QToolButton>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ui_bench_main.h"
#include "brenvoly_ui/common/elided_label.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "support/hostile_texts.h"
#include "support/ui/ui_test_env.h"

namespace brenvoly {
namespace {

std::map<std::string, double> g_ms;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QString nameOf(int which) {
    return which == 0 ? testing::mebibyteWord() : testing::mebibyteWord().left(1024);
}

// A new name in a row beside a button, laid out at two widths.
void BM_NameLabel(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const QString name = nameOf(which);
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* label = new ui::ElidedLabel;
    label->setFont(ui::AppTheme::baseFont(16, QFont::Bold));
    auto* button = new QToolButton;
    button->setFixedSize(44, 44);
    layout->addWidget(label, 1);
    layout->addWidget(button);
    row.resize(418, 60);
    row.show();
    QApplication::processEvents();
    std::vector<double> rounds;
    for (auto _ : state) {
        label->setFullText(QString());
        QElapsedTimer t;
        t.start();
        label->setFullText(name);
        for (const int width : {418, 774}) {
            row.resize(width, 60);
            layout->activate();
        }
        row.resize(418, 60);
        layout->activate();
        const double elapsed = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(elapsed / 1e3);
        rounds.push_back(elapsed);
    }
    g_ms[which == 0 ? "mib" : "kib"] = median(rounds);
}
BENCHMARK(BM_NameLabel)->Arg(0)->Arg(1)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brenvoly

int main(int argc, char** argv) {
    if (!brenvoly::runUiBenchmarks(argc, argv)) {
        return 1;
    }
    auto& g = brenvoly::g_ms;
    if (g.count("mib") && g.count("kib") && g["kib"] > 0) {
        std::printf("\nname label, 1 KiB name %.3f ms, 1 MiB name %.3f ms: %.2fx (goal: within 2x)\n", g["kib"], g["mib"],
                    g["mib"] / g["kib"]);
    }
    return 0;
}
