#pragma once

#include <string>
#include <string_view>

#include "firmware/firmware.hpp"

namespace kelmo::bench {

// The model whose test firmware every comparison runs; its key code 15 is "EEX".
inline constexpr std::string_view kModel = "15C";
// The largest firmware file kelmo takes, which is what every comparison loads.
inline constexpr std::size_t kImageFileSize = 245'760;

// The test firmware padded to kImageFileSize bytes, as a record.
const Firmware& padded_firmware();
// The same with kHoldAtOnce: its keys that wait do so before any Nut instruction.
const Firmware& padded_hold_at_once_firmware();
// The same bytes as a file, written once per process to a temporary folder.
const std::string& padded_image_file();

}  // namespace kelmo::bench
