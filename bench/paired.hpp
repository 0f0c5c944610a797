#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace kelmo::bench {

// One side of a comparison: does its work once and gives "" on success, else what went wrong.
using Side = std::function<std::string()>;

// The figures of one comparison from this run, for the closing table.
struct Comparison {
    std::string name;
    double kelmo_seconds = 0;  // median of kelmo's side
    double bare_seconds = 0;   // median of the bare side
    double ratio = 0;          // kelmo_seconds / bare_seconds
    std::optional<double> target;
    std::size_t samples = 0;
};

// Every comparison that has run so far, in the order they ran.
const std::vector<Comparison>& comparisons();

// Runs kelmo's side and the bare side once each per iteration, taking turns at going first,
// so that on a noisy machine both see the same disturbances. Reports the median of each side
// and their ratio as counters; the benchmark's own time is kelmo's side. prepare_bare, when
// given, runs untimed before every run of the bare side.
void run_paired(benchmark::State& state, const std::string& name, std::optional<double> target,
                const Side& kelmo, const Side& bare, const Side& prepare_bare = nullptr);

// The closing table: machine, then one line per comparison with its ratio and target.
void print_summary();

}  // namespace kelmo::bench
