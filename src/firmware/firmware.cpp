// Placeholder: replaced by the firmware reader.
#include "firmware/firmware.hpp"

namespace kelmo {
FirmwareError FirmwareError::not_found(std::string path) { return {Kind::NotFound, std::move(path)}; }
FirmwareError FirmwareError::wrong_size(std::uint64_t got) { FirmwareError e{Kind::WrongSize, {}}; e.got = got; return e; }
FirmwareError FirmwareError::bad_vector_table() { return {Kind::BadVectorTable, {}}; }
FirmwareError FirmwareError::incompatible() { return {Kind::Incompatible, {}}; }
std::string FirmwareError::message() const { return "not implemented"; }
std::expected<Firmware, FirmwareError> Firmware::load(const std::string& path) { return std::unexpected(FirmwareError::not_found(path)); }
std::expected<Firmware, FirmwareError> Firmware::from_bytes(std::string path, std::span<const std::uint8_t> bytes) {
    Firmware f; f.path = std::move(path); f.data.assign(bytes.begin(), bytes.end()); return f;
}
std::string Firmware::describe() const { return path; }
std::expected<void, FirmwareError> Firmware::require_runner() const { if (runner) return {}; return std::unexpected(FirmwareError::incompatible()); }
}  // namespace kelmo
