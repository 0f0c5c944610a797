// Memory dumps of any content and length, loaded into a running calculator of each model:
// the length and HP-16C layout checks against a plain reading of their rules, a saved dump
// that gives back the bytes loaded, and a key press on whatever the dump left in memory.
// The press either returns or fails with the timer-wait message: a dump may leave the
// firmware's own g pending, and g 1 is a key the firmware holds while the session has no
// prefix of its own pending.
// The first input byte picks the firmware; the rest is the dump file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "check.hpp"
#include "sandbox.hpp"
#include "session/session.hpp"
#include "testfw/testfw.hpp"

namespace {

namespace fs = std::filesystem;
using kelmo::fuzz::read_file;
using kelmo::fuzz::require;

struct Variant {
    const char* model;
    bool extended_16c;
};
constexpr Variant kVariants[] = {{"16C", false}, {"16C", true}, {"15C", false}, {"12C", false}};
constexpr std::uint64_t kMaxSteps = 500;
constexpr std::string_view kTimerWait =
    "key 1: the firmware is waiting for a timer or a key release (for example PSE in a program). "
    "The program runner cannot emulate timer waits.";

struct PoolArea {
    std::size_t first;
    std::size_t end;
};
constexpr PoolArea kExtendedPool = {0x168, 0x6F0};
constexpr PoolArea kStandardPool = {0x6F0, 0x7D8};

std::ostringstream g_sink;
std::vector<std::unique_ptr<kelmo::Session>> g_sessions;
fs::path g_sandbox;

bool has_data(std::string_view dump, PoolArea area) {
    return std::any_of(dump.begin() + static_cast<std::ptrdiff_t>(area.first),
                       dump.begin() + static_cast<std::ptrdiff_t>(area.end), [](char b) { return b != 0; });
}

std::optional<std::string> expected_refusal(const Variant& v, std::string_view dump) {
    if (dump.size() != kelmo::kVoyagerSaveSize) {
        return "a .16cmem / .15cmem memory dump must be exactly 2048 bytes (got " +
               std::to_string(dump.size()) + ")";
    }
    if (std::string_view(v.model) != "16C") return std::nullopt;
    const bool standard = has_data(dump, kStandardPool);
    const bool extended = has_data(dump, kExtendedPool);
    const std::string tail = "; loading it would show wrong or empty registers and program";
    if (standard && extended) {
        return std::string("this does not look like an HP-16C memory dump: data sits in both the standard "
                           "and extended pool areas");
    }
    if (extended && !v.extended_16c) {
        return "this memory dump is extended 16C memory (B5B5 / B7B7 layout), but this firmware's 16C "
               "memory is standard" + tail;
    }
    if (standard && v.extended_16c) {
        return "this memory dump is standard 16C memory (stock / multi E6E6 layout), but this "
               "firmware's 16C memory is extended" + tail;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_sandbox = kelmo::fuzz::make_sandbox();
    for (const Variant& v : kVariants) {
        kelmo::testfw::Options options;
        options.extended_16c = v.extended_16c;
        options.config = kelmo::testfw::kHoldAtOnce;
        auto session = kelmo::Session::create(kelmo::testfw::firmware(v.model, options), kMaxSteps, false, g_sink);
        require(session.has_value(), "the test firmware cold-starts");
        g_sessions.push_back(std::make_unique<kelmo::Session>(std::move(*session)));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return -1;
    const std::size_t pick = data[0] % std::size(kVariants);
    const Variant& variant = kVariants[pick];
    kelmo::Session& session = *g_sessions[pick];
    const std::string dump(reinterpret_cast<const char*>(data) + 1, size - 1);
    const fs::path in = g_sandbox / "in.16cmem";
    const fs::path out = g_sandbox / "out.16cmem";
    std::ofstream(in, std::ios::binary) << dump;
    fs::remove(out);

    const auto before = session.emulator()->read_mem(kelmo::kVoyagerSaveAddr, kelmo::kVoyagerSaveSize);
    require(before.has_value(), "the dump area reads");
    const auto loaded = session.load(in.string());
    const auto refusal = expected_refusal(variant, dump);
    require(loaded.has_value() == !refusal.has_value(), "loads exactly the dumps of the rules");
    if (refusal) {
        require(loaded.error().message() == *refusal, "the refusal message");
        const auto after = session.emulator()->read_mem(kelmo::kVoyagerSaveAddr, kelmo::kVoyagerSaveSize);
        require(after && *after == *before, "a refused dump leaves memory as it was");
        return 0;
    }
    require(session.save(out.string()).has_value(), "a loaded dump saves");
    require(read_file(out) == dump, "the saved dump is the loaded one");
    g_sink.str("");
    const auto pressed = session.keys("1");
    require(pressed ? *pressed == kelmo::RunOutcome::done : pressed.error().message() == kTimerWait,
            "a key on any dump ends done or held with the timer-wait message");
    (void)session.display();
    return 0;
}
