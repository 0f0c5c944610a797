#include <benchmark/benchmark.h>

#include "paired.hpp"

// Google Benchmark's own main, with the table of ratios after its report.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kelmo::bench::print_summary();
    return 0;
}
