// Start-up costs: building a cold-started session, loading the firmware file, and the whole
// kelmo --info process, each against the same work done without kelmo around it.
// The same digest routine as kelmo's firmware reader (see src/firmware/digest.cpp).
#include <nettle/md5.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bare_unicorn.hpp"
#include "fixture.hpp"
#include "firmware/firmware.hpp"
#include "paired.hpp"
#include "processes.hpp"
#include "session/session.hpp"

#ifndef KELMO_EXE
#error "KELMO_EXE must name the kelmo executable of this build"
#endif

namespace kelmo::bench {
namespace {

std::ostream& discard() {
    static std::ostream sink(nullptr);
    return sink;
}

// What Firmware::load cannot do without: the whole file in memory and its MD5.
std::string read_and_md5(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return "cannot open " + path;
    std::vector<unsigned char> bytes(kImageFileSize);
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return "short read";
    unsigned char digest[MD5_DIGEST_SIZE];
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, bytes.size(), bytes.data());
    md5_digest(&context, sizeof digest, digest);
    benchmark::DoNotOptimize(digest);
    return "";
}

void session_create(benchmark::State& state) {
    const Firmware& firmware = padded_firmware();
    run_paired(
        state, "Session::create", std::nullopt,
        [&] {
            Result<Session> session = Session::create(firmware, std::nullopt, false, discard());
            return session ? "" : session.error().message();
        },
        [&] {
            auto bare = BareMachine::build(firmware.data, kModel);
            return bare && bare->cold_start() ? "" : std::string("bare start-up failed");
        });
}

void firmware_load(benchmark::State& state) {
    const std::string& path = padded_image_file();
    run_paired(
        state, "Firmware::load, 245,760 bytes", std::nullopt,
        [&] {
            auto firmware = Firmware::load(path);
            return firmware ? "" : firmware.error().message();
        },
        [&] { return read_and_md5(path); });
}

void info_process(benchmark::State& state) {
    const std::string& path = padded_image_file();
    const std::string md5sum = find_on_path("md5sum");
    if (md5sum.empty()) {
        state.SkipWithError("md5sum is not on PATH");
        return;
    }
    // The position-independent program pays for relocating Unicorn's tables at every start.
    run_paired(
        state, "process: kelmo --info against md5sum", 2.5,
        [&] { return run_quietly({KELMO_EXE, "--firmware", path, "--info"}); },
        [&] { return run_quietly({md5sum, path}); });
}

}  // namespace

BENCHMARK(session_create)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(firmware_load)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(info_process)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace kelmo::bench
