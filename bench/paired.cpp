/*
 * Times two sides of a comparison in alternating order and keeps the medians for a closing table.
 * run_paired collects the times of each pair, reduces them to one Comparison and appends it to the
 * shared registry, which print_summary reads, so the summary belongs after the benchmarks.
 * Failures travel as text: an empty string means success.
 */
#include "paired.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace kelmo::bench {
namespace {

std::vector<Comparison>& registry() {
    static std::vector<Comparison> all;
    return all;
}

// Takes a copy so that sorting leaves the caller's order alone, and needs at least one value. 1,
// 2, 3, 4 give 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds taken by one run of a side; negative with the message set when it failed.
double time_side(const Side& side, std::string& failure) {
    const auto start = std::chrono::steady_clock::now();
    // Callers judge success by this message, not by the time returned.
    failure = side();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

// The CPUs this process may run on, as nproc counts them.
int usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

std::string cpu_model() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // rfind from position 0 matches only at the start of the line.
        if (line.rfind("model name", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
    return "unknown CPU";
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Milliseconds to the microsecond.
std::string millis(double seconds) { return fixed(seconds * 1e3, 3) + " ms"; }

}  // namespace

const std::vector<Comparison>& comparisons() { return registry(); }

void run_paired(benchmark::State& state, const std::string& name, std::optional<double> target,
                const Side& kelmo, const Side& bare, const Side& prepare_bare) {
    std::vector<double> kelmo_times;
    std::vector<double> bare_times;
    std::string failure;
    const auto run_bare = [&] {
        // Outside the timed part; if it fails, the bare side is not run and the 0.0 is never
        // recorded.
        if (prepare_bare) failure = prepare_bare();
        return failure.empty() ? time_side(bare, failure) : 0.0;
    };
    // Flipped after each good pair, so neither side always gains from running second.
    bool kelmo_first = true;
    for (auto _ : state) {
        double kelmo_time = 0;
        double bare_time = 0;
        if (kelmo_first) {
            kelmo_time = time_side(kelmo, failure);
            if (failure.empty()) bare_time = run_bare();
        } else {
            bare_time = run_bare();
            if (failure.empty()) kelmo_time = time_side(kelmo, failure);
        }
        // Leaves before anything is stored, so a failed comparison gets no row in the table.
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        kelmo_first = !kelmo_first;
        kelmo_times.push_back(kelmo_time);
        bare_times.push_back(bare_time);
        // The benchmarks use manual time, so the bare side stays out of the reported figure.
        state.SetIterationTime(kelmo_time);
    }
    // median cannot take an empty list.
    if (kelmo_times.empty()) return;

    Comparison result{name, median(kelmo_times), median(bare_times), 0, target, kelmo_times.size()};
    // A ratio of medians, not a median of ratios per pair: 2.1 ms against 2.0 ms gives 1.05.
    result.ratio = result.kelmo_seconds / result.bare_seconds;
    state.counters["kelmo_ms"] = result.kelmo_seconds * 1e3;
    state.counters["bare_ms"] = result.bare_seconds * 1e3;
    state.counters["ratio"] = result.ratio;
    registry().push_back(result);
}

void print_summary() {
    std::cout << "\nmachine: " << cpu_model() << ", " << usable_cpus() << " CPUs (nproc)\n";
    std::cout << "medians of each side, both sides taking turns in the same process:\n";
    for (const Comparison& c : registry()) {
        std::cout << "  " << c.name << ": kelmo " << millis(c.kelmo_seconds) << ", bare "
                  << millis(c.bare_seconds) << ", ratio " << fixed(c.ratio, 3);
        // The verdict uses the unrounded ratio: 1.0504 prints as 1.050 yet misses a target of
        // 1.05.
        if (c.target) {
            std::cout << " (target at most " << fixed(*c.target, 2) << ": "
                      << (c.ratio <= *c.target ? "met" : "MISSED") << ")";
        }
        std::cout << ", " << c.samples << " runs each\n";
    }
}

}  // namespace kelmo::bench
