#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

// main() for a benchmark program that needs Qt's event loop (coroutines, timers, networking).
#define VELLORA_BENCHMARK_MAIN()                                                                                       \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }

// The same for benchmarks that show widgets: offscreen unless a platform is chosen, and in test
// mode (no native calls, no sign-in check).
#define VELLORA_BENCHMARK_GUI_MAIN()                                                                                   \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                            \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        qputenv("VELLORA_TEST_MODE", "1");                                                                             \
        QApplication app(argc, argv);                                                                                  \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
