#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "firmware/firmware.hpp"

namespace kelmo {

// One fingerprint: an emulated address (upper-case hexadecimal, no prefix) and the
// SHA-256 of the 16 bytes the image holds there.
struct Probe {
    std::string_view address;
    std::string_view sha256;
};

// The start-up, key and clock-switch routines of one calculator build.
using ProbeTable = std::array<Probe, 3>;

struct ModelProbes {
    std::string_view model;
    const ProbeTable* probes;
};

inline constexpr ProbeTable kProbes16C = {{
    {"8894", "1e8b1f0bec9459339d10625e8072768e3c46f83958dcc3b3ba775a2983af1e70"},
    {"893A", "c300cff860f1a8f7a9c2627096a5d0e630baadba2cbc5508bab353a9d58102dd"},
    {"9BB8", "0ca9c0c14d3760a6018a5790c00af237ecbd2d200e4a7707936b70418247c31c"},
}};

inline constexpr ProbeTable kProbes15C = {{
    {"1688C", "01382549fc119a3653ed50d1ba45e8193827543e968b93457d21569bb8e0658f"},
    {"16934", "a057f7d31452c5feeb3dbd0c3b37cbad69c7bcd3bcf803888f856a51eb7e0a66"},
    {"1ABD0", "0ca9c0c14d3760a6018a5790c00af237ecbd2d200e4a7707936b70418247c31c"},
}};

inline constexpr ProbeTable kProbes12C = {{
    {"15884", "1e8b1f0bec9459339d10625e8072768e3c46f83958dcc3b3ba775a2983af1e70"},
    {"1592A", "829a9128cf27715cbcb76e3f6e2c0eb3528ee6f3c3d7728f1aab7beed05803d3"},
    {"16BA8", "0ca9c0c14d3760a6018a5790c00af237ecbd2d200e4a7707936b70418247c31c"},
}};

// Tried in this order; an image that satisfies several tables is the earliest of them.
inline constexpr std::array<ModelProbes, 3> kKnownBuilds = {{
    {"16C", &kProbes16C},
    {"15C", &kProbes15C},
    {"12C", &kProbes12C},
}};

// The model of the first table whose three probes all match, or nothing. A probe whose
// 16 bytes do not lie inside `image` does not match.
std::optional<std::string> identify(std::span<const std::uint8_t> image,
                                    std::span<const ModelProbes> tables);

// from_bytes with the identification tables as a parameter, so that tests can supply
// tables that match images of their own making.
std::expected<Firmware, FirmwareError> build_firmware(std::string path,
                                                      std::span<const std::uint8_t> bytes,
                                                      std::span<const ModelProbes> tables);

}  // namespace kelmo
