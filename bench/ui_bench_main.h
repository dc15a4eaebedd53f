#pragma once
// The start of every UI benchmark program: a headless QApplication with the App's fonts and theme,
// an optional warm-up, then the benchmarks the command line names.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <functional>

#include "support/ui/ui_test_env.h"

namespace brenvoly {

// Runs the program's benchmarks; false when an argument was not understood.
inline bool runUiBenchmarks(int argc, char** argv, const std::function<void()>& warmUp = {}) {
    testing::prepareUiEnvironment();
    QApplication app(argc, argv);
    testing::finishUiSetup(app);
    if (warmUp) warmUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

}  // namespace brenvoly
