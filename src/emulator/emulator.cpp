/*
 * Runs calculator firmware in a Unicorn ARM machine and reads its Nut registers and memory back.
 * create() maps the regions, places the image and start-up data, adds two code hooks and runs the
 * firmware's start-up routine through call(), which later runs use for other entry points. The
 * counting hook and call() share one EmuData: the hook counts Nut instructions and stops the
 * engine at the limit, and call() tells from that count and from PC why a run ended. Failures
 * travel up as a Result carrying Unicorn's error name.
 */
#include "emulator/emulator.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <unicorn/unicorn.h>

#include "emulator/model_constants.hpp"
#include "emulator/unicorn_errors.hpp"
#include "hex.hpp"

namespace kelmo {
namespace {

// Unicorn maps whole 4 KB pages, so base and size must both be multiples of 0x1000.
struct Region {
    std::uint32_t base;
    std::uint32_t size;
    const char* failure;  // the base is fixed text here, not formatted from the number
};

// Mapped in this order; everything is plain memory, readable, writable and executable.
constexpr std::array kRegions{
    Region{kCodeBase, kCodeSize, "Failed to map memory at 0x0"},
    Region{kSramBase, kSramSize, "Failed to map memory at 0x20000000"},
    Region{kPeripheralBase, kPeripheralSize, "Failed to map memory at 0x40000000"},
    Region{kSystemBase, kSystemSize, "Failed to map memory at 0xE0000000"},
};

// Little-endian: the size of the VoyagerSave area (2048), then four zero bytes.
constexpr std::array<std::uint8_t, 8> kVoyagerSaveHeader{0x00, 0x08, 0x00, 0x00,
                                                         0x00, 0x00, 0x00, 0x00};
// Points just behind the 8-byte VoyagerSave header: 0x20000018 + 8 is 0x20000020.
constexpr std::uint32_t kRomTableSecondWord = kVoyagerSaveAddr + 8;
// Bit 0 keeps the core in Thumb state when a routine returns through LR. The trap at 0x1000 is
// mapped but lies below the image at 0x4000, so reaching that address marks a return.
constexpr std::uint32_t kReturnAddress = kReturnTrap | 1;
constexpr std::uint32_t kDirectRegisterBase = 0x20000080;
constexpr std::uint32_t kPagedRegisterBase = 0x20000088;

// Builds messages such as "Failed to init SRAM: WRITE_UNMAPPED"; the step text is passed without a
// colon of its own.
std::unexpected<Error> unicorn_failure(std::string_view step, uc_err err) {
    std::string message(step);
    message += ": ";
    message += unicorn_error_name(err);
    return fail(std::move(message));
}

std::string hex(std::uint32_t value) { return "0x" + hex_digits(value); }

// 0x4180 becomes the bytes 80 41 00 00; out must have room for four.
void put_le32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Runs before the instruction at the clock switch routine: returning at once to LR
// skips the routine, whose clock set-up would only wait on hardware that is not there.
void clock_switch_hook(uc_engine* uc, std::uint64_t, std::uint32_t, void*) {
    std::uint32_t lr = 0;
    // If LR cannot be read, PC stays put and the routine runs as written.
    if (uc_reg_read(uc, UC_ARM_REG_LR, &lr) != UC_ERR_OK) return;
    // A Thumb call leaves bit 0 of LR set, and writing the value whole keeps the core in Thumb
    // state.
    uc_reg_write(uc, UC_ARM_REG_PC, &lr);
}

// Runs before the firmware's Nut instruction dispatch; the arrival that passes the limit
// is counted and stops the engine before the instruction executes.
void instruction_count_hook(uc_engine* uc, std::uint64_t, std::uint32_t, void* user_data) {
    auto* data = static_cast<EmuData*>(user_data);
    ++data->nut_steps;
    // With a limit of 150, arrival 150 still executes and arrival 151 stops the run, leaving the
    // counter at 151.
    if (data->nut_steps > data->step_limit) uc_emu_stop(uc);
}

// nut_steps runs on from call to call, so an allowance for one call becomes an absolute limit: 100
// steps so far and 50 allowed give 150. A sum that would wrap is clamped to UINT64_MAX, which the
// counter cannot exceed.
std::uint64_t step_limit_for(std::uint64_t nut_steps, std::optional<std::uint64_t> max_steps) {
    if (!max_steps) return UINT64_MAX;
    if (*max_steps > UINT64_MAX - nut_steps) return UINT64_MAX;
    return nut_steps + *max_steps;
}

Result<void> map_regions(uc_engine* uc) {
    for (const Region& region : kRegions) {
        if (uc_err err = uc_mem_map(uc, region.base, region.size, UC_PROT_ALL); err != UC_ERR_OK)
            return unicorn_failure(region.failure, err);
    }
    return {};
}

Result<void> fill_12c_sram(uc_engine* uc) {
    const std::vector<std::uint8_t> fill(kSramSize, 0xFF);
    if (uc_err err = uc_mem_write(uc, kSramBase, fill.data(), fill.size()); err != UC_ERR_OK)
        return unicorn_failure("Failed to init SRAM", err);
    // Must follow the fill, which covers this address too: the eight bytes at 0x20000D78 end up
    // zero amid the 0xFF.
    const std::array<std::uint8_t, 8> zero{};
    if (uc_err err = uc_mem_write(uc, kBankFlagAddr, zero.data(), zero.size()); err != UC_ERR_OK)
        return unicorn_failure("Failed to clear 12C bank-flag qword", err);
    return {};
}

// Only the first 0x1C000 bytes fit below the end of the code region; a shorter record
// (never one that the loader accepted) places what it has.
Result<void> load_image(uc_engine* uc, const std::vector<std::uint8_t>& data) {
    const std::size_t len = std::min(data.size(), kImageMappedSize);
    if (uc_err err = uc_mem_write(uc, kImageBase, data.data(), len); err != UC_ERR_OK)
        return unicorn_failure("Failed to load firmware", err);
    return {};
}

// The eight bytes end right where the VoyagerSave header begins, 0x20000010 + 8 = 0x20000018. For
// the word 0x4180 they are 80 41 00 00 20 00 00 20.
Result<void> write_rom_table(uc_engine* uc, std::uint32_t rom_table_word) {
    std::array<std::uint8_t, 8> table{};
    put_le32(table.data(), rom_table_word);
    put_le32(table.data() + 4, kRomTableSecondWord);
    if (uc_err err = uc_mem_write(uc, kRomTableAddr, table.data(), table.size()); err != UC_ERR_OK)
        return unicorn_failure("Failed to set ROM table", err);
    return {};
}

Result<void> write_voyager_header(uc_engine* uc) {
    if (uc_err err = uc_mem_write(uc, kVoyagerSaveAddr, kVoyagerSaveHeader.data(),
                                  kVoyagerSaveHeader.size());
        err != UC_ERR_OK)
        return unicorn_failure("Failed to set VoyagerSave header", err);
    return {};
}

}  // namespace

// The hooks hold the address of `data`, so the two live and move together on the heap.
struct Emulator::Engine {
    uc_engine* uc = nullptr;
    EmuData data;

    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() {
        // data is still alive here, since members are destroyed after this body, so the hooks'
        // pointer stays valid until the engine is closed.
        if (uc != nullptr) uc_close(uc);
    }
};

void Snapshot::ContextFree::operator()(uc_context* context) const { uc_context_free(context); }

std::string_view outcome_text(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::done: return "done";
        case RunOutcome::limit: return "limit";
        case RunOutcome::hold: return "hold";
    }
    // Reached only for a value that is none of the three enumerators.
    return "hold";
}

Emulator::Emulator(std::unique_ptr<Engine> engine, std::vector<std::uint8_t> image,
                   std::string model, std::uint32_t key_routine)
    : uc_(std::move(engine)),
      image_(std::move(image)),
      model_(std::move(model)),
      key_routine_(key_routine) {}

Emulator::Emulator(Emulator&&) noexcept = default;
Emulator& Emulator::operator=(Emulator&&) noexcept = default;
Emulator::~Emulator() = default;

Result<Emulator> Emulator::create(const Firmware& firmware) {
    // An unidentified image gets "unknown", which selects the HP-16C CE constants but does not
    // match the "16C" test in nut_register_address().
    std::string model = firmware.model.value_or("unknown");
    const ModelConstants& constants = model_constants(model);

    auto engine = std::make_unique<Engine>();
    if (uc_err err = uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &engine->uc); err != UC_ERR_OK) {
        // Keeps ~Engine() from closing a handle that was never opened.
        engine->uc = nullptr;
        return unicorn_failure("Failed to create Unicorn instance", err);
    }
    uc_engine* uc = engine->uc;
    if (auto r = map_regions(uc); !r) return std::unexpected(r.error());
    // The fill has to come before the ROM table and the VoyagerSave header, since both lie in SRAM
    // and would be overwritten.
    if (constants.fill_sram_ff) {
        if (auto r = fill_12c_sram(uc); !r) return std::unexpected(r.error());
    }
    if (auto r = load_image(uc, firmware.data); !r) return std::unexpected(r.error());
    if (auto r = write_rom_table(uc, constants.rom_table_word); !r)
        return std::unexpected(r.error());
    if (auto r = write_voyager_header(uc); !r) return std::unexpected(r.error());

    Emulator emulator(std::move(engine), firmware.data, std::move(model), constants.key_routine);
    // The hooks must be in place before start-up runs: the clock hook skips the hardware wait, and
    // without the counter call() would see no progress and report hold after one slice.
    if (auto r = emulator.add_hooks(constants.nut_step_addr, constants.clock_switch_addr); !r)
        return std::unexpected(r.error());
    // Whether start-up returned or ended waiting does not matter: the machine is usable.
    if (auto r = emulator.call(constants.init_routine, 0, std::nullopt); !r)
        return std::unexpected(r.error());
    return emulator;
}

Result<void> Emulator::add_hooks(std::uint32_t nut_step_addr, std::uint32_t clock_switch_addr) {
    // Equal begin and end addresses confine each hook to one instruction address. The handle is
    // not kept, because the hooks stay until the engine closes.
    uc_hook hook = 0;
    if (uc_err err = uc_hook_add(uc_->uc, &hook, UC_HOOK_CODE,
                                 reinterpret_cast<void*>(&clock_switch_hook), &uc_->data,
                                 std::uint64_t{clock_switch_addr}, std::uint64_t{clock_switch_addr});
        err != UC_ERR_OK)
        return unicorn_failure("Failed to add clock switch hook", err);
    if (uc_err err = uc_hook_add(uc_->uc, &hook, UC_HOOK_CODE,
                                 reinterpret_cast<void*>(&instruction_count_hook), &uc_->data,
                                 std::uint64_t{nut_step_addr}, std::uint64_t{nut_step_addr});
        err != UC_ERR_OK)
        return unicorn_failure("Failed to add instruction count hook", err);
    return {};
}

Result<void> Emulator::write_reg(int reg, std::uint32_t value, const char* step) {
    if (uc_err err = uc_reg_write(uc_->uc, reg, &value); err != UC_ERR_OK)
        return unicorn_failure(step, err);
    return {};
}

// Each call starts with the stack at kStackTop and overwrites SP, LR and R0; memory and the other
// registers carry over from the previous run.
Result<RunOutcome> Emulator::call(std::uint32_t entry, std::uint32_t r0,
                                  std::optional<std::uint64_t> max_steps) {
    EmuData& data = uc_->data;
    data.step_limit = step_limit_for(data.nut_steps, max_steps);
    if (auto r = write_reg(UC_ARM_REG_SP, kStackTop, "Failed to set SP"); !r)
        return std::unexpected(r.error());
    if (auto r = write_reg(UC_ARM_REG_LR, kReturnAddress, "Failed to set LR"); !r)
        return std::unexpected(r.error());
    if (auto r = write_reg(UC_ARM_REG_R0, r0, "Failed to set R0"); !r)
        return std::unexpected(r.error());

    std::uint64_t last = data.nut_steps;
    // Unicorn takes the Thumb state from bit 0 of the start address, while PC reads back with that
    // bit clear, so it is set again for each slice.
    std::uint32_t begin = entry | 1;
    for (;;) {
        if (uc_err err = uc_emu_start(uc_->uc, begin, kReturnTrap, 0, kSliceInstructions);
            err != UC_ERR_OK)
            return unicorn_failure("Failed to start emulation", err);
        std::uint32_t pc = 0;
        if (uc_err err = uc_reg_read(uc_->uc, UC_ARM_REG_PC, &pc); err != UC_ERR_OK)
            return unicorn_failure("Failed to read PC", err);
        // Has to precede the hold test, because a short routine can return without a single Nut
        // instruction.
        if (pc == kReturnTrap) return RunOutcome::done;
        if (data.nut_steps > data.step_limit) return RunOutcome::limit;
        // A whole slice without one Nut instruction: the firmware waits for a timer or a key.
        if (data.nut_steps == last) return RunOutcome::hold;
        // The next slice is measured from here. With no limit, the loop goes on as long as each
        // slice holds at least one Nut instruction.
        last = data.nut_steps;
        begin = pc | 1;
    }
}

// Bytes past the end of a short record read as zero, as if the file were padded.
std::uint8_t Emulator::image_byte(std::size_t offset) const {
    return offset < image_.size() ? image_[offset] : 0;
}

// Assembles little-endian, so the bytes 34 12 00 00 give 0x1234.
std::uint32_t Emulator::image_word(std::size_t offset) const {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) word |= std::uint32_t{image_byte(offset + i)} << (8 * i);
    return word;
}

// Maps a Nut register number to its 8-byte slot in SRAM. Register 40 on a 12C is direct:
// 0x20000080 + 0x140 = 0x200001C0. On an extended 16C, register 100 first becomes 55 and gives
// 0x20000238. Outside 32 to 207 the high four bits pick a page number from the image: for register
// 18 the table byte at 0x1BF01 is used, and a page of 3 gives 0x20000088 + 0x180 + 0x10 =
// 0x20000218.
std::uint32_t Emulator::nut_register_address(std::uint8_t reg) const {
    unsigned r = reg;
    // The extended HP-16C CE keeps registers 77 to 252 where the others keep 32 to 207.
    if (model_ == "16C" && image_word(kExtendedFlagOffset) != 0 && r >= 77 && r <= 252) r -= 45;
    if (r >= 32 && r <= 207) return kDirectRegisterBase + 8 * r;
    const std::uint32_t page = image_byte(kPageTableOffset + (r >> 4));
    return kPagedRegisterBase + 128 * page + 8 * (r & 15);
}

Result<std::uint64_t> Emulator::read_ram(std::uint8_t reg) const {
    const std::uint32_t address = nut_register_address(reg);
    std::array<std::uint8_t, 8> bytes{};
    if (uc_err err = uc_mem_read(uc_->uc, address, bytes.data(), bytes.size()); err != UC_ERR_OK)
        return unicorn_failure("Failed to read RAM at " + hex(address), err);
    // A Nut register is 56 bits wide; byte 7 is not part of it.
    std::uint64_t value = 0;
    // Byte 0 is the lowest, so the result stays below 2^56.
    for (std::size_t i = 0; i < 7; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
    return value;
}

// A range that leaves the mapped regions gives an Error, not a shorter result.
Result<std::vector<std::uint8_t>> Emulator::read_mem(std::uint32_t addr, std::size_t len) const {
    std::vector<std::uint8_t> bytes(len);
    if (uc_err err = uc_mem_read(uc_->uc, addr, bytes.data(), bytes.size()); err != UC_ERR_OK)
        return unicorn_failure("Failed to read memory at " + hex(addr), err);
    return bytes;
}

Result<void> Emulator::write_mem(std::uint32_t addr, std::span<const std::uint8_t> bytes) {
    if (uc_err err = uc_mem_write(uc_->uc, addr, bytes.data(), bytes.size()); err != UC_ERR_OK)
        return unicorn_failure("Failed to write memory at " + hex(addr), err);
    return {};
}

// Covers the CPU context and SRAM; the code and peripheral regions and the EmuData counters are
// left out.
Result<Snapshot> Emulator::save_state() const {
    uc_context* raw = nullptr;
    if (uc_err err = uc_context_alloc(uc_->uc, &raw); err != UC_ERR_OK)
        return unicorn_failure("Failed to save context", err);
    // Taking ownership at once lets the early returns below free the context.
    std::unique_ptr<uc_context, Snapshot::ContextFree> context(raw);
    if (uc_err err = uc_context_save(uc_->uc, context.get()); err != UC_ERR_OK)
        return unicorn_failure("Failed to save context", err);
    auto sram = read_mem(kSramBase, kSramSize);
    if (!sram) return std::unexpected(sram.error());
    return Snapshot(std::move(context), std::move(*sram));
}

// Registers go first, so a failed context restore leaves SRAM untouched, while a failed SRAM write
// leaves the restored registers in place. nut_steps is not wound back; call() works from its
// current value.
Result<void> Emulator::restore_state(const Snapshot& snapshot) {
    if (uc_err err = uc_context_restore(uc_->uc, snapshot.context_.get()); err != UC_ERR_OK)
        return unicorn_failure("Failed to restore context", err);
    return write_mem(kSramBase, snapshot.sram_);
}

// A moved-from Emulator has no engine and reports 0; the methods that reach the engine need uc_ to
// be set.
std::uint64_t Emulator::nut_steps() const { return uc_ ? uc_->data.nut_steps : 0; }

}  // namespace kelmo
