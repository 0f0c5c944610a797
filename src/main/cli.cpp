// Placeholder: replaced by the command-line parser.
#include "main/cli.hpp"

namespace kelmo {
std::variant<Cli, ParseExit> parse_cli(const std::vector<std::string>&) { return ParseExit{2, {}, "not implemented\n"}; }
std::expected<std::uint64_t, std::string> parse_max_steps(std::string_view) { return std::unexpected(std::string("not implemented")); }
}  // namespace kelmo
