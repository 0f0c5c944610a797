#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelmo {

// Lower-case hexadecimal digests of a byte range, through Nettle.
std::string md5_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace kelmo
