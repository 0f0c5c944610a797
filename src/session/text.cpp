// Placeholder: replaced by the text helpers.
#include "session/text.hpp"

namespace kelmo {
bool is_white_space(char32_t) { return false; }
Result<void> check_utf8(std::string_view) { return {}; }
std::vector<std::string_view> split_whitespace(std::string_view) { return {}; }
std::string_view trim_whitespace(std::string_view t) { return t; }
std::string normalize(std::string_view t) { return std::string(t); }
std::string quoted(std::string_view t) { return std::string(t); }
std::size_t code_point_count(std::string_view t) { return t.size(); }
}  // namespace kelmo
