// What the emulator relies on in Unicorn itself, checked on a bare engine with the test
// firmware, where the Emulator's own interface cannot show it.

#include <unicorn/unicorn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emulator/emulator.hpp"
#include "testfw/testfw.hpp"

namespace kelmo {
namespace {

// Each test gets its own engine with just the code and SRAM regions mapped, and has to add its own
// hook and set R0 before starting a run.
class BareEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), UC_ERR_OK);
        ASSERT_EQ(uc_mem_map(uc_, kCodeBase, kCodeSize, UC_PROT_ALL), UC_ERR_OK);
        ASSERT_EQ(uc_mem_map(uc_, kSramBase, kSramSize, UC_PROT_ALL), UC_ERR_OK);
        const std::vector<std::uint8_t> image = testfw::image("16C");
        ASSERT_EQ(uc_mem_write(uc_, kImageBase, image.data(), image.size()), UC_ERR_OK);
        std::uint32_t sp = kStackTop;
        // Bit 0 set keeps the core in Thumb state when a routine returns through LR. The address
        // without that bit is the end address given to uc_emu_start, so a returning routine ends
        // the run.
        std::uint32_t lr = kReturnTrap | 1;
        ASSERT_EQ(uc_reg_write(uc_, UC_ARM_REG_SP, &sp), UC_ERR_OK);
        ASSERT_EQ(uc_reg_write(uc_, UC_ARM_REG_LR, &lr), UC_ERR_OK);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so uc_ can still be null
        // here if uc_open failed.
        if (uc_ != nullptr) uc_close(uc_);
    }

    // Uses EXPECT_EQ because ASSERT_EQ needs a function returning void; a failed read is reported
    // and the value stays 0.
    std::uint32_t reg(int id) {
        std::uint32_t value = 0;
        EXPECT_EQ(uc_reg_read(uc_, id, &value), UC_ERR_OK);
        return value;
    }

    uc_engine* uc_ = nullptr;
};

// The last argument is the user data pointer given to uc_hook_add, here the test's local counter,
// which must live as long as runs can reach the hook.
void stop_hook(uc_engine* uc, std::uint64_t, std::uint32_t, void* arrivals) {
    ++*static_cast<int*>(arrivals);
    uc_emu_stop(uc);
}

TEST_F(BareEngine, StopFromACodeHookEndsTheRunBeforeThatInstruction) {
    const auto& at = testfw::addresses("16C");
    int arrivals = 0;
    uc_hook hook = 0;
    // Equal begin and end addresses limit the hook to the one instruction at nut_tick.
    ASSERT_EQ(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&stop_hook), &arrivals,
                          std::uint64_t{at.nut_tick}, std::uint64_t{at.nut_tick}),
              UC_ERR_OK);
    std::uint32_t r0 = 5;
    ASSERT_EQ(uc_reg_write(uc_, UC_ARM_REG_R0, &r0), UC_ERR_OK);

    ASSERT_EQ(uc_emu_start(uc_, at.svc_steps | 1, kReturnTrap, 0, kSliceInstructions), UC_ERR_OK);
    EXPECT_EQ(arrivals, 1);
    // Still at the Nut step: its `bx lr` has not run.
    EXPECT_EQ(reg(UC_ARM_REG_PC), at.nut_tick);
}

void count_hook(uc_engine*, std::uint64_t, std::uint32_t, void* arrivals) { ++*static_cast<int*>(arrivals); }

TEST_F(BareEngine, SliceEndingRightBeforeANutStepLeavesItToTheNextSlice) {
    const auto& at = testfw::addresses("16C");
    int arrivals = 0;
    uc_hook hook = 0;
    ASSERT_EQ(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&count_hook), &arrivals,
                          std::uint64_t{at.nut_tick}, std::uint64_t{at.nut_tick}),
              UC_ERR_OK);
    std::uint32_t r0 = 5;
    ASSERT_EQ(uc_reg_write(uc_, UC_ARM_REG_R0, &r0), UC_ERR_OK);

    // push, mov, cbz, bl: the fifth instruction would be the first arrival.
    ASSERT_EQ(uc_emu_start(uc_, at.svc_steps | 1, kReturnTrap, 0, 4), UC_ERR_OK);
    EXPECT_EQ(reg(UC_ARM_REG_PC), at.nut_tick);
    EXPECT_EQ(arrivals, 0);

    // The PC reads back without the Thumb bit, so it is set again to resume. The pending arrival
    // is counted once, now, giving 5 in total for R0 = 5.
    ASSERT_EQ(uc_emu_start(uc_, reg(UC_ARM_REG_PC) | 1, kReturnTrap, 0, kSliceInstructions), UC_ERR_OK);
    EXPECT_EQ(reg(UC_ARM_REG_PC), kReturnTrap);
    EXPECT_EQ(arrivals, 5);
}

}  // namespace
}  // namespace kelmo
