#pragma once

#include <cstdint>
#include <string>

namespace kelmo {

// Lower-case hexadecimal digits without leading zeros ("0" for zero), as in
// memory addresses of messages and \u{...} escapes.
inline std::string hex_digits(std::uint32_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return digits;
}

}  // namespace kelmo
