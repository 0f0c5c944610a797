// Routine calls on the test firmware's service routines: the three outcomes, the exact
// Nut step allowance, slices, the clock-switch skip and faults of the running firmware.

#include <cstdint>
#include <optional>

#include "emu_support.hpp"

namespace kelmo {
namespace {

using emutest::Bytes;
using emutest::mem;
using emutest::pattern_reg;
using emutest::word;
using Routine = std::uint32_t testfw::Addresses::*;

constexpr std::uint64_t kNoLimit = UINT64_MAX;

struct CallCase {
    const char* what;
    Routine routine;
    std::uint32_t r0;
    std::optional<std::uint64_t> max_steps;
    RunOutcome outcome;
    std::uint64_t steps;       // Nut steps the call adds
    std::uint32_t placed = 0;  // no routine: a `bx lr` written at this address is called
};

// svc_steps takes five instructions per step, svc_steps_forever three, so the million
// counts below run over more than one slice of 20,000,000 instructions. svc_steps_forever
// arrives at the Nut step on its instructions 2, 5, 8, ..., so its arrival 6,666,667 is
// instruction 20,000,000.
const CallCase kCallCases[] = {
    {"returns at once", &testfw::Addresses::svc_return, 0, std::nullopt, RunOutcome::done, 0},
    {"returns at once, allowance 0", &testfw::Addresses::svc_return, 0, 0, RunOutcome::done, 0},
    {"no steps, allowance 0", &testfw::Addresses::svc_steps, 0, 0, RunOutcome::done, 0},
    {"1 step, allowance 0", &testfw::Addresses::svc_steps, 1, 0, RunOutcome::limit, 1},
    {"endless, allowance 0", &testfw::Addresses::svc_steps_forever, 0, 0, RunOutcome::limit, 1},
    {"5 steps, no allowance", &testfw::Addresses::svc_steps, 5, std::nullopt, RunOutcome::done, 5},
    {"5 steps, allowance 5", &testfw::Addresses::svc_steps, 5, 5, RunOutcome::done, 5},
    {"6 steps, allowance 5", &testfw::Addresses::svc_steps, 6, 5, RunOutcome::limit, 6},
    {"endless, allowance 1000", &testfw::Addresses::svc_steps_forever, 0, 1000, RunOutcome::limit, 1001},
    {"largest allowance", &testfw::Addresses::svc_steps, 100, kNoLimit, RunOutcome::done, 100},
    {"allowance that saturates", &testfw::Addresses::svc_steps, 100, kNoLimit - 3, RunOutcome::done, 100},
    {"two slices of steps", &testfw::Addresses::svc_steps, 5'000'000, std::nullopt, RunOutcome::done,
     5'000'000},
    {"limit in the second slice", &testfw::Addresses::svc_steps_forever, 0, 7'000'000, RunOutcome::limit,
     7'000'001},
    {"limit on the last instruction of the first slice", &testfw::Addresses::svc_steps_forever, 0,
     6'666'666, RunOutcome::limit, 6'666'667},
    {"steps, then waits", &testfw::Addresses::svc_steps_then_hold, 3, std::nullopt, RunOutcome::hold, 3},
    {"steps, then waits, allowance met", &testfw::Addresses::svc_steps_then_hold, 3, 3, RunOutcome::hold, 3},
    {"steps, then waits, allowance short", &testfw::Addresses::svc_steps_then_hold, 3, 2, RunOutcome::limit,
     3},
    {"a busy first slice, then waits", &testfw::Addresses::svc_steps_then_hold, 5'000'000, std::nullopt,
     RunOutcome::hold, 5'000'000},
    {"waits from the start", &testfw::Addresses::svc_count_loop, 0, std::nullopt, RunOutcome::hold, 0},
    {"code at the end of SRAM", nullptr, 0, std::nullopt, RunOutcome::done, 0, 0x20007FFE},
    {"code at the end of the peripheral region", nullptr, 0, std::nullopt, RunOutcome::done, 0, 0x400FFFFE},
    {"code at the end of the system region", nullptr, 0, std::nullopt, RunOutcome::done, 0, 0xE00FFFFE},
};

const Bytes kBxLr{0x70, 0x47};

TEST(EmulatorCall, OutcomeAndExactStepCount) {
    auto emu = Emulator::create(testfw::firmware("16C"));
    ASSERT_TRUE(emu) << emu.error().message();
    const auto& at = testfw::addresses("16C");
    // One machine for all rows: each call sets its own allowance from the count it starts at.
    for (const CallCase& c : kCallCases) {
        SCOPED_TRACE(c.what);
        std::uint32_t entry = c.placed;
        if (c.routine != nullptr) {
            entry = at.*c.routine;
        } else {
            ASSERT_TRUE(emu->write_mem(entry, kBxLr));
        }
        const std::uint64_t before = emu->nut_steps();
        auto outcome = emu->call(entry, c.r0, c.max_steps);
        ASSERT_TRUE(outcome) << outcome.error().message();
        EXPECT_EQ(outcome_text(*outcome), outcome_text(c.outcome));
        EXPECT_EQ(emu->nut_steps() - before, c.steps);
    }
}

TEST(EmulatorCall, SliceIsTwentyMillionInstructions) {
    auto emu = Emulator::create(testfw::firmware("16C"));
    ASSERT_TRUE(emu) << emu.error().message();
    const auto& at = testfw::addresses("16C");
    ASSERT_EQ(emu->call(at.svc_count_loop, 0, std::nullopt).value(), RunOutcome::hold);
    // The next call writes only SP, LR and R0, so it stores the loop's r2 as the slice left it.
    ASSERT_EQ(emu->call(at.svc_store_regs, 0, std::nullopt).value(), RunOutcome::done);
    // One slice and no more, to the instruction: only after exactly 20,000,000 does r2 stand
    // one above the stored count.
    EXPECT_EQ(word(*emu, testfw::kCounterAddr), testfw::kCountAfterSlice);
    EXPECT_EQ(word(*emu, testfw::kStoreRegsAddr + 4), testfw::kLoopRegAfterSlice);
}

TEST(EmulatorCall, WaitingKeyEndsHoldAfterItsEntrySteps) {
    auto emu = Emulator::create(testfw::firmware("15C"));
    ASSERT_TRUE(emu) << emu.error().message();
    ASSERT_EQ(emu->call(emu->key_routine(), 10, std::nullopt).value(), RunOutcome::hold);
    EXPECT_EQ(emu->nut_steps(), testfw::kInitSteps + testfw::kKeyEntrySteps);
    // Ended waiting, the next call still starts afresh at its own entry.
    ASSERT_EQ(emu->call(emu->key_routine(), 1, 0).value(), RunOutcome::limit);
    ASSERT_EQ(emu->call(emu->key_routine(), 1, std::nullopt).value(), RunOutcome::done);
    EXPECT_EQ(emu->nut_steps(), testfw::kInitSteps + testfw::kKeyEntrySteps + 1 + testfw::kKeySteps);
}

// What svc_clock_probe stores after the skipped routine: r0..r12, SP, LR, marker.
Bytes clock_probe_record(std::uint32_t r0, std::uint32_t return_address) {
    Bytes out;
    emutest::append_le32(out, r0);
    for (unsigned k = 1; k <= 12; ++k) emutest::append_le32(out, pattern_reg(r0, k));
    emutest::append_le32(out, kStackTop - 4);
    emutest::append_le32(out, return_address | 1);
    emutest::append_le32(out, testfw::kClockProbeMarker);
    return out;
}

TEST(EmulatorCall, ClockSwitchReturnsAtOnceWithRegistersUnchanged) {
    for (const char* model : {"12C", "15C", "16C"}) {
        SCOPED_TRACE(model);
        auto emu = Emulator::create(testfw::firmware(model));
        ASSERT_TRUE(emu) << emu.error().message();
        const auto& at = testfw::addresses(model);
        // No Nut step comes before the switch, so a slice cut short there would read as "hold".
        auto outcome = emu->call(at.svc_clock_probe, 0xF0E0D0C0, std::nullopt);
        ASSERT_TRUE(outcome) << outcome.error().message();
        EXPECT_EQ(*outcome, RunOutcome::done);
        EXPECT_EQ(emu->nut_steps(), testfw::kInitSteps);
        EXPECT_EQ(mem(*emu, testfw::kClockProbeAddr, 0x40),
                  clock_probe_record(0xF0E0D0C0, at.clock_probe_return));

        // The key that switches clocks between its Nut steps goes on to finish too.
        ASSERT_EQ(emu->call(emu->key_routine(), 12, std::nullopt).value(), RunOutcome::done);
        EXPECT_EQ(emu->nut_steps(), testfw::kInitSteps + testfw::kKeySteps);
    }
}

struct FaultCase {
    const char* what;
    bool key;  // r0 is a key code for the key routine, else the routine is a service one
    Routine routine;
    std::uint32_t r0;
    const char* message;
    std::uint64_t steps;
};

const FaultCase kFaultCases[] = {
    {"jump to unmapped memory", false, &testfw::Addresses::svc_fault_unmapped, 0,
     "Failed to start emulation: FETCH_UNMAPPED", 0},
    {"undefined instruction", false, &testfw::Addresses::svc_fault_invalid, 0,
     "Failed to start emulation: INSN_INVALID", 0},
    {"key that faults after its entry steps", true, nullptr, 13, "Failed to start emulation: FETCH_UNMAPPED",
     testfw::kKeyEntrySteps},
};

TEST(EmulatorCall, FirmwareFaultIsAnError) {
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(c.what);
        auto emu = Emulator::create(testfw::firmware("16C"));
        ASSERT_TRUE(emu) << emu.error().message();
        const std::uint32_t entry = c.key ? emu->key_routine() : testfw::addresses("16C").*c.routine;
        auto outcome = emu->call(entry, c.r0, std::nullopt);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), Error(c.message));
        EXPECT_EQ(emu->nut_steps(), testfw::kInitSteps + c.steps);
        // The machine is still usable afterwards.
        EXPECT_EQ(emu->call(testfw::addresses("16C").svc_steps, 2, std::nullopt).value(), RunOutcome::done);
    }
}

}  // namespace
}  // namespace kelmo
