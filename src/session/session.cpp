#include "session/session.hpp"

#include <array>
#include <utility>

namespace kelmo {
namespace {

// The key that clears the display after ON, by model text; anything else gets the HP-16C's.
struct ClearKey {
    std::string_view model;
    std::string_view key;
};
constexpr std::array<ClearKey, 2> CLEAR_KEYS = {{
    {"15C", "←"},
    {"12C", "CLx"},
}};
constexpr std::string_view DEFAULT_CLEAR_KEY = "BSP";

constexpr std::string_view DISPLAY_READ_FAILED = "error reading display";

// Where the firmware keeps each annunciator: byte offset from 0x40080014 and bit mask.
struct AnnunciatorBit {
    bool Annunciators::*flag;
    std::size_t byte;
    std::uint8_t mask;
};
constexpr std::array<AnnunciatorBit, 5> ANNUNCIATOR_BITS = {{
    {&Annunciators::f, 0, 0x40},
    {&Annunciators::g, 1, 0x02},
    {&Annunciators::c, 2, 0x20},
    {&Annunciators::big_g, 1, 0x40},
    {&Annunciators::prgm, 3, 0x01},
}};

std::string_view clear_key_for(const std::optional<std::string>& model) {
    for (const ClearKey& entry : CLEAR_KEYS) {
        if (model == entry.model) return entry.key;
    }
    return DEFAULT_CLEAR_KEY;
}

Annunciators annunciators_from(const std::vector<std::uint8_t>& block) {
    Annunciators result;
    for (const AnnunciatorBit& bit : ANNUNCIATOR_BITS) {
        result.*bit.flag = (block[bit.byte] & bit.mask) != 0;
    }
    return result;
}

}  // namespace

Session::Session(std::optional<std::uint64_t> max_steps, Firmware firmware, Emulator emu, bool trace,
                 std::ostream& out)
    : max_steps_(max_steps),
      firmware_(std::move(firmware)),
      emu_(std::move(emu)),
      trace_(trace),
      out_(&out) {}

Result<Session> Session::create(const Firmware& firmware, std::optional<std::uint64_t> max_steps,
                                bool trace, std::ostream& out) {
    Firmware copy = firmware;
    Result<Emulator> emu = Emulator::create(copy);
    if (!emu) return std::unexpected(emu.error());
    Session session(max_steps, std::move(copy), std::move(*emu), trace, out);
    if (Result<void> started = session.cold_start(); !started) {
        return std::unexpected(started.error());
    }
    return session;
}

Result<void> Session::reset() {
    Result<Emulator> emu = Emulator::create(firmware_);
    // A failed build leaves the old calculator running untouched.
    if (!emu) return std::unexpected(emu.error());
    emu_ = std::move(*emu);
    held_.clear();
    prefix_pending_ = false;
    snapshot_.reset();
    return cold_start();
}

Result<void> Session::cold_start() {
    // Whether either press ran into the step limit does not matter: the calculator is on.
    if (Result<RunOutcome> on = press_key("ON"); !on) return std::unexpected(on.error());
    if (Result<RunOutcome> clear = press_key(clear_key_for(firmware_.model)); !clear) {
        return std::unexpected(clear.error());
    }
    return {};
}

std::uint64_t Session::steps() const { return emu_ ? emu_->nut_steps() : 0; }

std::string Session::display() const {
    Result<std::string> text = read_display();
    // The display is a readout, not a step that can fail: a broken read shows as text.
    return text ? std::move(*text) : std::string(DISPLAY_READ_FAILED);
}

Result<std::string> Session::read_display() const {
    if (!emu_) return fail(std::string(kNoEmulator));
    Result<std::uint64_t> reg9 = emu_->read_ram(9);
    if (!reg9) return std::unexpected(reg9.error());
    Result<std::uint64_t> reg10 = emu_->read_ram(10);
    if (!reg10) return std::unexpected(reg10.error());
    return decode_lcd(*reg9, *reg10);
}

Result<Annunciators> Session::annunciators() const {
    if (!emu_) return fail(std::string(kNoEmulator));
    Result<std::vector<std::uint8_t>> block = emu_->read_mem(kAnnunciatorAddr, kAnnunciatorSize);
    if (!block) return std::unexpected(block.error());
    return annunciators_from(*block);
}

}  // namespace kelmo
