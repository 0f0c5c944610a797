#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace kelmo {

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Fails with "stream did not contain valid UTF-8" unless text is valid UTF-8.
Result<void> check_utf8(std::string_view text);

// Maximal runs of non-whitespace characters. Invalid UTF-8 bytes count as non-whitespace.
std::vector<std::string_view> split_whitespace(std::string_view text);
std::string_view trim_whitespace(std::string_view text);

// The words of text joined by single U+0020 blanks.
std::string normalize(std::string_view text);

// Double-quoted, escaped form used in PASS/FAIL lines and the unknown-command message.
std::string quoted(std::string_view text);

// Unicode scalar values in text (an invalid byte counts as one).
std::size_t code_point_count(std::string_view text);

// text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace kelmo
