#pragma once

#include <benchmark/benchmark.h>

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
