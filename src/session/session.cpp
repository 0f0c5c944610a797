// Placeholder: replaced by the calculator session.
#include "session/session.hpp"

namespace kelmo {
Session::Session(std::optional<std::uint64_t> max_steps, Firmware firmware, Emulator emu, bool trace, std::ostream& out)
    : max_steps_(max_steps), firmware_(std::move(firmware)), emu_(std::move(emu)), trace_(trace), out_(&out) {}
Result<Session> Session::create(const Firmware& firmware, std::optional<std::uint64_t> max_steps, bool trace, std::ostream& out) {
    auto emu = Emulator::create(firmware);
    if (!emu) return std::unexpected(emu.error());
    return Session(max_steps, firmware, std::move(*emu), trace, out);
}
Result<void> Session::reset() { return fail("not implemented"); }
Result<void> Session::cold_start() { return fail("not implemented"); }
std::uint64_t Session::steps() const { return 0; }
std::string Session::display() const { return "error reading display"; }
Result<std::string> Session::read_display() const { return fail("not implemented"); }
Result<Annunciators> Session::annunciators() const { return fail("not implemented"); }
}  // namespace kelmo
