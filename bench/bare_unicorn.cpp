/*
 * Runs ARM Thumb routines from a firmware image on a Unicorn engine and tells how each run ended.
 * build maps memory, loads the image and places two code hooks; call and slice then start a
 * routine through enter, which sets stack, return address and argument. One hook counts into
 * counters_, and comparing nut_steps before and after a slice tells a working routine from an idle
 * one. Memory and counters carry over from run to run, so cold_start belongs before other key
 * presses.
 */
#include "bare_unicorn.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <unicorn/unicorn.h>

namespace kelmo::bench {
namespace {

struct Region {
    std::uint64_t base;
    std::size_t size;
};
constexpr std::array<Region, 4> kRegions{{
    {0x00000000, 0x20000},
    {0x20000000, 0x8000},
    {0x40000000, 0x100000},
    {0xE0000000, 0x100000},
}};

constexpr std::uint64_t kImageBase = 0x4000;
// The first region ends where this window does, 0x4000 + 0x1C000 = 0x20000, so a longer image is
// cut to fit.
constexpr std::size_t kImageMapped = 0x1C000;
constexpr std::uint64_t kSramBase = 0x20000000;
constexpr std::size_t kSramSize = 0x8000;
constexpr std::uint64_t kBankFlag = 0x20000D78;
constexpr std::uint64_t kRomTable = 0x20000010;
constexpr std::uint32_t kStackTop = 0x200013E0;
constexpr std::uint32_t kReturnTrap = 0x1000;
// Bit 0 keeps the routine's final branch in Thumb state; PC then reads as plain kReturnTrap.
constexpr std::uint32_t kReturnAddress = kReturnTrap | 1;
constexpr std::size_t kSlice = 20'000'000;

constexpr std::uint32_t kOnKey = 30;
constexpr std::uint32_t kClearKey = 24;  // BSP, ← and CLx share the code on all three models

// The ROM table at 0x20000010 and, right after it, the VoyagerSave header.
constexpr std::array<std::uint8_t, 16> rom_table(std::uint32_t first_word) {
    // Words are little-endian: the second reads 0x20000020, the address just past these 16 bytes.
    return {static_cast<std::uint8_t>(first_word), static_cast<std::uint8_t>(first_word >> 8),
            static_cast<std::uint8_t>(first_word >> 16), static_cast<std::uint8_t>(first_word >> 24),
            0x20, 0x00, 0x00, 0x20,
            0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

// Skips the code at clock_switch_addr: moving LR into PC goes back to the caller before the
// instruction there runs.
void clock_switch_hook(uc_engine* uc, std::uint64_t, std::uint32_t, void*) {
    std::uint32_t lr = 0;
    if (uc_reg_read(uc, UC_ARM_REG_LR, &lr) != UC_ERR_OK) return;
    uc_reg_write(uc, UC_ARM_REG_PC, &lr);
}

// Counts before comparing, so the step that reaches step_limit still passes: with a limit of 5,
// the sixth visit stops the engine.
void count_hook(uc_engine* uc, std::uint64_t, std::uint32_t, void* user_data) {
    auto* counters = static_cast<BareMachine::Counters*>(user_data);
    if (++counters->nut_steps > counters->step_limit) uc_emu_stop(uc);
}

bool ok(uc_err err) { return err == UC_ERR_OK; }

}  // namespace

std::unique_ptr<BareMachine> BareMachine::build(std::span<const std::uint8_t> image,
                                                std::string_view model) {
    std::unique_ptr<BareMachine> machine(new BareMachine(model_constants(model)));
    const ModelConstants& c = machine->constants_;
    if (!ok(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &machine->uc_))) {
        // Keeps the destructor from closing an engine that never opened; after later failures it
        // does close it.
        machine->uc_ = nullptr;
        return nullptr;
    }
    uc_engine* uc = machine->uc_;
    for (const Region& region : kRegions) {
        if (!ok(uc_mem_map(uc, region.base, region.size, UC_PROT_ALL))) return nullptr;
    }
    // The fill must precede the flag bytes and the ROM table, which lie inside SRAM and would be
    // overwritten.
    if (c.fill_sram_ff) {
        const std::vector<std::uint8_t> fill(kSramSize, 0xFF);
        const std::array<std::uint8_t, 8> zero{};
        if (!ok(uc_mem_write(uc, kSramBase, fill.data(), fill.size()))) return nullptr;
        if (!ok(uc_mem_write(uc, kBankFlag, zero.data(), zero.size()))) return nullptr;
    }
    if (!ok(uc_mem_write(uc, kImageBase, image.data(), std::min(image.size(), kImageMapped))))
        return nullptr;
    const auto table = rom_table(c.rom_table_word);
    if (!ok(uc_mem_write(uc, kRomTable, table.data(), table.size()))) return nullptr;

    // Equal begin and end addresses tie each hook to one instruction. The handle is reused because
    // the hooks stay until uc_close.
    uc_hook hook = 0;
    if (!ok(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&clock_switch_hook),
                        nullptr, c.clock_switch_addr, c.clock_switch_addr)))
        return nullptr;
    if (!ok(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&count_hook),
                        &machine->counters_, c.nut_step_addr, c.nut_step_addr)))
        return nullptr;
    return machine;
}

BareMachine::~BareMachine() {
    if (uc_ != nullptr) uc_close(uc_);
}

bool BareMachine::enter(std::uint32_t r0, std::optional<std::uint64_t> max_steps) {
    // nut_steps is never reset, so the limit is counted from here: 100 steps done and max_steps 5
    // give 105.
    counters_.step_limit = max_steps ? counters_.nut_steps + *max_steps : UINT64_MAX;
    std::uint32_t sp = kStackTop;
    std::uint32_t lr = kReturnAddress;
    return ok(uc_reg_write(uc_, UC_ARM_REG_SP, &sp)) && ok(uc_reg_write(uc_, UC_ARM_REG_LR, &lr)) &&
           ok(uc_reg_write(uc_, UC_ARM_REG_R0, &r0));
}

BareEnd BareMachine::call(std::uint32_t entry, std::uint32_t r0,
                          std::optional<std::uint64_t> max_steps) {
    if (!enter(r0, max_steps)) return BareEnd::failed;
    std::uint64_t last = counters_.nut_steps;
    std::uint32_t begin = entry | 1;
    for (;;) {
        if (!ok(uc_emu_start(uc_, begin, kReturnTrap, 0, kSlice))) return BareEnd::failed;
        std::uint32_t pc = 0;
        if (!ok(uc_reg_read(uc_, UC_ARM_REG_PC, &pc))) return BareEnd::failed;
        // Tested first, because a routine may return without a new Nut step and would otherwise
        // pass for held.
        if (pc == kReturnTrap) return BareEnd::done;
        if (counters_.nut_steps > counters_.step_limit) return BareEnd::limit;
        // Two steps in the first slice and none in the second end here, after two slices.
        if (counters_.nut_steps == last) return BareEnd::hold;
        last = counters_.nut_steps;
        // PC reads without the Thumb bit, which uc_emu_start needs to resume in Thumb state.
        begin = pc | 1;
    }
}

// With no step limit set and no resuming, the result is never limit; a routine cut off midway is
// abandoned.
BareEnd BareMachine::slice(std::uint32_t entry, std::uint32_t r0) {
    if (!enter(r0, std::nullopt)) return BareEnd::failed;
    const std::uint64_t before = counters_.nut_steps;
    if (!ok(uc_emu_start(uc_, entry | 1, kReturnTrap, 0, kSlice))) return BareEnd::failed;
    std::uint32_t pc = 0;
    if (!ok(uc_reg_read(uc_, UC_ARM_REG_PC, &pc))) return BareEnd::failed;
    if (pc == kReturnTrap) return BareEnd::done;
    return counters_.nut_steps == before ? BareEnd::hold : BareEnd::busy;
}

// A routine that ends in hold is accepted too; only an engine error breaks off the sequence.
bool BareMachine::cold_start() {
    if (call(constants_.init_routine, 0, std::nullopt) == BareEnd::failed) return false;
    if (call(constants_.key_routine, kOnKey, std::nullopt) == BareEnd::failed) return false;
    return call(constants_.key_routine, kClearKey, std::nullopt) != BareEnd::failed;
}

}  // namespace kelmo::bench
