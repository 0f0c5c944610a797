// The --max-steps number against a plain reading of its rule: an optional "+", then
// ASCII digits up to 18446744073709551615, the first fault from the left deciding.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "check.hpp"
#include "main/cli.hpp"

namespace {

using kelmo::fuzz::require;

std::expected<std::uint64_t, std::string> reference(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
    std::size_t i = text.front() == '+' ? 1 : 0;
    // A lone "+" is an invalid digit, not an empty string; that message is kept for text with no
    // characters at all.
    if (i == text.size()) return std::unexpected(std::string("invalid digit found in string"));
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + digit against the maximum without computing it, as the product could
        // wrap. With value at 1844674407370955161, a 5 still fits, but a 6 lowers the limit to
        // 1844674407370955160 and is refused. Because this runs digit by digit, twenty nines
        // followed by "x" give the overflow message: the loop returns before it sees the letter.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::unexpected(std::string("number too large to fit in target type"));
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto got = kelmo::parse_max_steps(text);
    const auto want = reference(text);
    require(got.has_value() == want.has_value(), "accepts exactly the numbers of the rule");
    if (want) {
        require(*got == *want, "reads the right value");
    } else {
        // Both sides must agree on the text of the error, not merely on refusing.
        require(got.error() == want.error(), "gives the reason of the first fault");
    }
    return 0;
}
