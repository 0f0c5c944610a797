// A key press whose routine runs many Nut instructions, and a held key, each through
// Session::press_key against the same routine run on a bare Unicorn machine.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bare_unicorn.hpp"
#include "fixture.hpp"
#include "paired.hpp"
#include "session/session.hpp"
#include "testfw/testfw.hpp"

namespace kelmo::bench {
namespace {

struct Key {
    std::string_view name;
    std::uint32_t code;
};
constexpr Key kManyStepsKey{"EEX", 15};  // passes the Nut step address 100,000 times
constexpr Key kPrefixKey{"f", 31};
constexpr Key kHeldKey{"0", 36};  // after f: shows the memory report and waits for the release

// Session output goes nowhere: the comparisons press keys one by one and print nothing.
std::ostream& discard() {
    static std::ostream sink(nullptr);
    return sink;
}

std::string pressed(const Result<RunOutcome>& outcome, std::string_view key) {
    if (!outcome) return "press " + std::string(key) + ": " + outcome.error().message();
    if (*outcome != RunOutcome::done) return "press " + std::string(key) + " did not end done";
    return "";
}

std::string bare_ended(BareEnd end, BareEnd want, std::string_view what) {
    return end == want ? "" : "bare " + std::string(what) + " ended unexpectedly";
}

struct Machines {
    Session session;
    std::unique_ptr<BareMachine> bare;
};

// A cold-started session and a bare machine that went through the same start-up and keys.
std::optional<Machines> machines(benchmark::State& state, const Firmware& firmware = padded_firmware()) {
    Result<Session> session = Session::create(firmware, std::nullopt, false, discard());
    if (!session) {
        state.SkipWithError(("Session::create: " + session.error().message()).c_str());
        return std::nullopt;
    }
    auto bare = BareMachine::build(firmware.data, kModel);
    if (!bare || !bare->cold_start()) {
        state.SkipWithError("bare machine did not start");
        return std::nullopt;
    }
    return Machines{std::move(*session), std::move(bare)};
}

void key_press_many_steps(benchmark::State& state) {
    auto m = machines(state);
    if (!m) return;
    BareMachine& bare = *m->bare;
    const std::uint64_t many = testfw::kDefaultManySteps;
    run_paired(
        state, "key press, 100,000 Nut instructions", 1.05,
        [&] {
            const std::uint64_t before = m->session.steps();
            if (std::string problem = pressed(m->session.press_key(kManyStepsKey.name), "EEX");
                !problem.empty())
                return problem;
            return m->session.steps() - before == many ? "" : std::string("wrong Nut step count");
        },
        [&] {
            const std::uint64_t before = bare.nut_steps();
            const BareEnd end = bare.call(bare.constants().key_routine, kManyStepsKey.code, std::nullopt);
            if (end != BareEnd::done) return bare_ended(end, BareEnd::done, "key press");
            return bare.nut_steps() - before == many ? "" : std::string("wrong bare Nut step count");
        });
}

// f, then the held key: snapshot, the routine until it has idled a whole slice, rollback.
// The held press passes entry_steps Nut instructions before it waits.
std::string press_held_key(Session& session, std::uint64_t entry_steps) {
    if (std::string problem = pressed(session.press_key(kPrefixKey.name), "f"); !problem.empty())
        return problem;
    const std::size_t held_before = session.held().size();
    const std::uint64_t steps_before = session.steps();
    if (std::string problem = pressed(session.press_key(kHeldKey.name), "0"); !problem.empty())
        return problem;
    if (session.held().size() != held_before + 1) return "the key was not held";
    return session.steps() - steps_before == entry_steps ? "" : "wrong Nut step count of the hold";
}

// The yardstick: one bare idle slice of the held key's routine. With kHoldAtOnce the
// routine waits before any Nut instruction, so kelmo's hold is that one slice too, and the
// ratio is kelmo's own share around it. The f before the bare slice runs untimed.
void held_key(benchmark::State& state) {
    auto m = machines(state, padded_hold_at_once_firmware());
    if (!m) return;
    BareMachine& bare = *m->bare;
    const std::uint32_t routine = bare.constants().key_routine;
    run_paired(
        state, "held key (f 0, waiting at once: one slice) against one bare idle slice", 1.05,
        [&] { return press_held_key(m->session, 0); },
        [&] { return bare_ended(bare.slice(routine, kHeldKey.code), BareEnd::hold, "slice"); },
        [&] { return bare_ended(bare.call(routine, kPrefixKey.code, std::nullopt), BareEnd::done, "f"); });
}

// The default firmware's held key, whose two entry Nut instructions make its first slice busy,
// so it is held after two slices: against the bare slice loop, which takes the same two.
void held_key_two_slices(benchmark::State& state) {
    auto m = machines(state);
    if (!m) return;
    BareMachine& bare = *m->bare;
    const std::uint32_t routine = bare.constants().key_routine;
    run_paired(
        state, "held key (f 0, default firmware: two slices) against the bare slice loop", std::nullopt,
        [&] { return press_held_key(m->session, testfw::kKeyEntrySteps); },
        [&] { return bare_ended(bare.call(routine, kHeldKey.code, std::nullopt), BareEnd::hold, "key"); },
        [&] { return bare_ended(bare.call(routine, kPrefixKey.code, std::nullopt), BareEnd::done, "f"); });
}

}  // namespace

BENCHMARK(key_press_many_steps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(held_key)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(held_key_two_slices)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace kelmo::bench
