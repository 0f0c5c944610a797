#include "firmware/identify.hpp"

#include <charconv>

#include "firmware/digest.hpp"

namespace kelmo {
namespace {

constexpr std::uint32_t kLoadAddress = 0x4000;
constexpr std::size_t kProbeLength = 16;

std::uint32_t parse_address(std::string_view text) {
    std::uint32_t address = 0;
    std::from_chars(text.data(), text.data() + text.size(), address, 16);
    return address;
}

bool probe_matches(std::span<const std::uint8_t> image, const Probe& probe) {
    const std::uint32_t address = parse_address(probe.address);
    // A piece outside the image cannot be the one a build fingerprints.
    if (address < kLoadAddress) return false;
    const std::size_t offset = address - kLoadAddress;
    if (image.size() < kProbeLength || offset > image.size() - kProbeLength) return false;
    return sha256_hex(image.subspan(offset, kProbeLength)) == probe.sha256;
}

// Stops at the first mismatch: later rows of a failed table are never hashed.
bool table_matches(std::span<const std::uint8_t> image, const ProbeTable& table) {
    for (const Probe& probe : table) {
        if (!probe_matches(image, probe)) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> identify(std::span<const std::uint8_t> image,
                                    std::span<const ModelProbes> tables) {
    for (const ModelProbes& table : tables) {
        if (table_matches(image, *table.probes)) return std::string(table.model);
    }
    return std::nullopt;
}

}  // namespace kelmo
