#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "firmware/firmware.hpp"

struct uc_struct;
struct uc_context;

namespace kelmo {

enum class RunOutcome { done, limit, hold };

// "done", "limit" or "hold".
std::string_view outcome_text(RunOutcome outcome);

// Counters updated by the instruction count hook.
struct EmuData {
    std::uint64_t nut_steps = 0;
    std::uint64_t step_limit = UINT64_MAX;  // UINT64_MAX: no limit
};

// Emulated memory map and fixed addresses.
inline constexpr std::uint32_t kCodeBase = 0x00000000;
inline constexpr std::uint32_t kCodeSize = 0x20000;
inline constexpr std::uint32_t kSramBase = 0x20000000;
inline constexpr std::uint32_t kSramSize = 0x8000;
inline constexpr std::uint32_t kPeripheralBase = 0x40000000;
inline constexpr std::uint32_t kPeripheralSize = 0x100000;
inline constexpr std::uint32_t kSystemBase = 0xE0000000;
inline constexpr std::uint32_t kSystemSize = 0x100000;
inline constexpr std::uint32_t kImageBase = 0x4000;
inline constexpr std::size_t kImageMappedSize = 0x1C000;
inline constexpr std::uint32_t kReturnTrap = 0x1000;
inline constexpr std::uint32_t kStackTop = 0x200013E0;
inline constexpr std::uint32_t kRomTableAddr = 0x20000010;
inline constexpr std::uint32_t kVoyagerSaveAddr = 0x20000018;
inline constexpr std::size_t kVoyagerSaveSize = 2048;
inline constexpr std::uint32_t kBankFlagAddr = 0x20000D78;
inline constexpr std::uint32_t kAnnunciatorAddr = 0x40080014;
inline constexpr std::size_t kAnnunciatorSize = 32;
inline constexpr std::size_t kExtendedFlagOffset = 0xE000;  // file offset
inline constexpr std::size_t kPageTableOffset = 0x1BF00;    // file offset
inline constexpr std::uint64_t kSliceInstructions = 20'000'000;

// Saved CPU registers plus a copy of the whole SRAM. Owns its Unicorn context and
// frees it on destruction; it does not keep the engine open.
class Snapshot {
public:
    Snapshot(Snapshot&&) noexcept = default;
    Snapshot& operator=(Snapshot&&) noexcept = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() = default;

    const std::vector<std::uint8_t>& sram() const { return sram_; }

private:
    friend class Emulator;
    struct ContextFree {
        void operator()(uc_context* context) const;
    };
    Snapshot(std::unique_ptr<uc_context, ContextFree> context, std::vector<std::uint8_t> sram)
        : context_(std::move(context)), sram_(std::move(sram)) {}

    std::unique_ptr<uc_context, ContextFree> context_;
    std::vector<std::uint8_t> sram_;
};

// One emulated ARM machine running one firmware image. Movable, not copyable.
class Emulator {
public:
    static Result<Emulator> create(const Firmware& firmware);

    Emulator(Emulator&&) noexcept;
    Emulator& operator=(Emulator&&) noexcept;
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;
    ~Emulator();

    // Runs the routine at entry (Thumb bit added here) with R0 = r0 until it returns,
    // passes max_steps Nut instructions, or spends a whole slice without one.
    Result<RunOutcome> call(std::uint32_t entry, std::uint32_t r0,
                            std::optional<std::uint64_t> max_steps);

    Result<std::uint64_t> read_ram(std::uint8_t reg) const;
    Result<std::vector<std::uint8_t>> read_mem(std::uint32_t addr, std::size_t len) const;
    Result<void> write_mem(std::uint32_t addr, std::span<const std::uint8_t> bytes);

    Result<Snapshot> save_state() const;
    Result<void> restore_state(const Snapshot& snapshot);

    std::uint32_t key_routine() const { return key_routine_; }
    std::uint64_t nut_steps() const;
    const std::string& model() const { return model_; }
    const std::vector<std::uint8_t>& image() const { return image_; }

private:
    struct Engine;  // the Unicorn handle and its EmuData, kept at one address
    Emulator(std::unique_ptr<Engine> engine, std::vector<std::uint8_t> image,
             std::string model, std::uint32_t key_routine);

    Result<void> add_hooks(std::uint32_t nut_step_addr, std::uint32_t clock_switch_addr);
    Result<void> write_reg(int reg, std::uint32_t value, const char* step);
    std::uint32_t image_word(std::size_t offset) const;
    std::uint8_t image_byte(std::size_t offset) const;
    std::uint32_t nut_register_address(std::uint8_t reg) const;

    std::unique_ptr<Engine> uc_;
    std::vector<std::uint8_t> image_;
    std::string model_;
    std::uint32_t key_routine_ = 0;
};

}  // namespace kelmo
