// Snapshots hold the CPU registers and SRAM, nothing else, and can be restored again.

#include <optional>

#include "emu_support.hpp"

namespace kelmo {
namespace {

using emutest::Bytes;
using emutest::mem;
using emutest::pattern_bytes;
using emutest::pattern_reg;

// What svc_store_regs records: r1..r12, then R0.
Bytes stored_regs(std::uint32_t pattern_r0, std::uint32_t r0) {
    Bytes out;
    for (unsigned k = 1; k <= 12; ++k) emutest::append_le32(out, pattern_reg(pattern_r0, k));
    emutest::append_le32(out, r0);
    return out;
}

const Bytes kAnnunciatorsLit{0x40, 0x42, 0x20, 0x01};

TEST(EmulatorSnapshot, RestoreBringsBackRegistersAndSramOnlyAndWorksTwice) {
    auto emu = Emulator::create(testfw::firmware("16C"));
    ASSERT_TRUE(emu) << emu.error().message();
    const auto& at = testfw::addresses("16C");
    constexpr std::uint32_t kSaved = 0x11;

    ASSERT_EQ(emu->call(at.svc_set_regs, kSaved, std::nullopt).value(), RunOutcome::done);
    auto snapshot = emu->save_state();
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    EXPECT_EQ(snapshot->sram(), mem(*emu, kSramBase, kSramSize));

    for (std::uint32_t later : {0x80u, 0xC3u}) {
        SCOPED_TRACE(later);
        ASSERT_EQ(emu->call(at.svc_set_regs, later, std::nullopt).value(), RunOutcome::done);
        ASSERT_TRUE(emu->write_mem(kAnnunciatorAddr, kAnnunciatorsLit));
        const std::uint64_t steps = emu->nut_steps();

        ASSERT_TRUE(emu->restore_state(*snapshot));
        EXPECT_EQ(mem(*emu, kSramBase, kSramSize), snapshot->sram());
        EXPECT_EQ(mem(*emu, testfw::kSetRegsSramAddr, testfw::kPatternLen), pattern_bytes(kSaved));
        // Peripheral memory and the count are not part of a snapshot.
        EXPECT_EQ(mem(*emu, testfw::kSetRegsPeriphAddr, testfw::kPatternLen), pattern_bytes(later));
        EXPECT_EQ(mem(*emu, kAnnunciatorAddr, 4), kAnnunciatorsLit);
        EXPECT_EQ(emu->nut_steps(), steps);

        // A call sets only SP, LR and R0, so r1..r12 show what the snapshot held.
        ASSERT_EQ(emu->call(at.svc_store_regs, 0x5A5A, std::nullopt).value(), RunOutcome::done);
        EXPECT_EQ(mem(*emu, testfw::kStoreRegsAddr, 0x34), stored_regs(kSaved, 0x5A5A));
    }
}

// The machine is gone by the time its snapshot is used and dropped.
Result<Snapshot> snapshot_of_dropped_machine() {
    auto emu = Emulator::create(testfw::firmware("12C"));
    if (!emu) return std::unexpected(emu.error());
    return emu->save_state();
}

TEST(EmulatorSnapshot, OutlivesItsMachine) {
    auto snapshot = snapshot_of_dropped_machine();
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    ASSERT_EQ(snapshot->sram().size(), kSramSize);
    EXPECT_EQ(snapshot->sram()[0], 0xFF);
}

}  // namespace
}  // namespace kelmo
