/*
 * Turns the raw bytes of a firmware file into a Firmware value, or into a FirmwareError that says
 * why not. from_bytes() hands the known build tables to build_firmware(), which checks size and
 * vector table, then records digest, model and a copy of the bytes. A file that passes but matches
 * no model is still returned, with runner false; require_runner() is where that becomes an error.
 */
#include "firmware/firmware.hpp"

#include "firmware/digest.hpp"
#include "firmware/identify.hpp"

namespace kelmo {
namespace {

constexpr std::uint32_t kLoadAddress = 0x4000;
constexpr std::uint32_t kStackMin = 0x20000000;
constexpr std::uint32_t kStackMax = 0x20010000;
constexpr std::size_t kExtendedLayoutWord = 0xE000;

constexpr const char* kNotFoundMessage = "firmware file not found: ";
constexpr const char* kBadVectorTableMessage =
    "does not start with an ARM vector table for address 0x4000. It is not a plain firmware image "
    "for the HP-12C CE / HP-15C CE / HP-16C CE.";
constexpr const char* kIncompatibleMessage =
    "firmware is not a recognised HP-12C CE / HP-15C CE / HP-16C CE runner image";

std::string wrong_size_message(const FirmwareError& e) {
    return "firmware file is " + std::to_string(e.got) + " bytes (expected " + std::to_string(e.want_min) +
           ".." + std::to_string(e.want_max) +
           "); an HP-12C CE / HP-15C CE / HP-16C CE firmware file is about 112 KB (114,688 bytes). "
           "Is this the right file?";
}

// Reads without a bounds check: offset + 3 must lie inside bytes. Each byte is widened before its
// shift, because as a promoted int a top byte of 0x80 or more would reach the sign bit.
std::uint32_t le32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

bool size_accepted(std::uint64_t n) { return n >= FirmwareError::kMinSize && n <= FirmwareError::kMaxSize; }

// The entry point may lie anywhere in the file as loaded, even beyond what the
// emulated flash holds; the Thumb bit is neither required nor refused.
bool vector_table_plausible(std::span<const std::uint8_t> bytes) {
    const std::uint32_t stack = le32_at(bytes, 0);
    // Both ends are accepted, as an initial stack pointer may sit one past the last RAM byte.
    if (stack < kStackMin || stack > kStackMax) return false;
    const std::uint64_t entry = le32_at(bytes, 4) & ~std::uint32_t{1};
    // For a file of 114,688 bytes the range is 0x4000 to 0x1FFFF; an entry word of 0x4001 counts
    // as 0x4000.
    return entry >= kLoadAddress && entry < kLoadAddress + bytes.size();
}

bool has_extended_layout(const std::optional<std::string>& model, std::span<const std::uint8_t> bytes) {
    // An empty model compares unequal to "16C", so the word at 0xE000 is read for that model
    // alone.
    return model == "16C" && le32_at(bytes, kExtendedLayoutWord) != 0;
}

}  // namespace

FirmwareError FirmwareError::not_found(std::string path) { return {Kind::NotFound, std::move(path)}; }

FirmwareError FirmwareError::wrong_size(std::uint64_t got) {
    FirmwareError e{Kind::WrongSize, {}};
    e.got = got;
    return e;
}

FirmwareError FirmwareError::bad_vector_table() { return {Kind::BadVectorTable, {}}; }

FirmwareError FirmwareError::incompatible() { return {Kind::Incompatible, {}}; }

std::string FirmwareError::message() const {
    switch (kind) {
        case Kind::NotFound: return kNotFoundMessage + path;
        case Kind::WrongSize: return wrong_size_message(*this);
        case Kind::BadVectorTable: return kBadVectorTableMessage;
        case Kind::Incompatible: return kIncompatibleMessage;
    }
    return {};
}

std::expected<Firmware, FirmwareError> build_firmware(std::string path, std::span<const std::uint8_t> bytes,
                                                      std::span<const ModelProbes> tables) {
    // Size comes first because the vector table check reads the first eight bytes unguarded.
    if (!size_accepted(bytes.size())) return std::unexpected(FirmwareError::wrong_size(bytes.size()));
    if (!vector_table_plausible(bytes)) return std::unexpected(FirmwareError::bad_vector_table());

    Firmware firmware;
    firmware.md5 = md5_hex(bytes);
    firmware.model = identify(bytes, tables);
    firmware.runner = firmware.model.has_value();
    // Depends on firmware.model, so identify() has to run before it.
    firmware.extended_16c = has_extended_layout(firmware.model, bytes);
    firmware.path = std::move(path);
    // Copies the whole file, so the result does not depend on the caller's span staying alive.
    firmware.data.assign(bytes.begin(), bytes.end());
    return firmware;
}

std::expected<Firmware, FirmwareError> Firmware::from_bytes(std::string path,
                                                            std::span<const std::uint8_t> bytes) {
    return build_firmware(std::move(path), bytes, kKnownBuilds);
}

std::expected<void, FirmwareError> Firmware::require_runner() const {
    if (runner) return {};
    return std::unexpected(FirmwareError::incompatible());
}

}  // namespace kelmo
