// Placeholder: replaced by the emulation core.
#include "emulator/emulator.hpp"
#include "emulator/model_constants.hpp"

namespace kelmo {
struct Emulator::Engine {};
void Snapshot::ContextFree::operator()(uc_context*) const {}
std::string_view outcome_text(RunOutcome o) { return o == RunOutcome::done ? "done" : o == RunOutcome::limit ? "limit" : "hold"; }
const ModelConstants& model_constants(std::string_view) { static const ModelConstants c{0x8894, 0x893A, 0x9BB8, 0x7306, 0xD824, false}; return c; }
Emulator::Emulator(std::unique_ptr<Engine> e, std::vector<std::uint8_t> i, std::string m, std::uint32_t k) : uc_(std::move(e)), image_(std::move(i)), model_(std::move(m)), key_routine_(k) {}
Emulator::Emulator(Emulator&&) noexcept = default;
Emulator& Emulator::operator=(Emulator&&) noexcept = default;
Emulator::~Emulator() = default;
Result<Emulator> Emulator::create(const Firmware&) { return fail("not implemented"); }
Result<RunOutcome> Emulator::call(std::uint32_t, std::uint32_t, std::optional<std::uint64_t>) { return fail("not implemented"); }
Result<std::uint64_t> Emulator::read_ram(std::uint8_t) const { return fail("not implemented"); }
Result<std::vector<std::uint8_t>> Emulator::read_mem(std::uint32_t, std::size_t) const { return fail("not implemented"); }
Result<void> Emulator::write_mem(std::uint32_t, std::span<const std::uint8_t>) { return fail("not implemented"); }
Result<Snapshot> Emulator::save_state() const { return fail("not implemented"); }
Result<void> Emulator::restore_state(const Snapshot&) { return fail("not implemented"); }
std::uint64_t Emulator::nut_steps() const { return 0; }
}  // namespace kelmo
