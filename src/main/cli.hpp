#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelmo {

// The parsed command line, one field per option in declaration order.
struct Cli {
    std::string firmware;
    bool info = false;
    std::optional<std::string> load;
    bool fmem = false;
    std::vector<std::string> keys;
    bool show = false;
    bool trace = false;
    std::optional<std::string> save;
    std::vector<std::string> test;
    std::optional<std::uint64_t> max_steps;
    bool count = false;

    friend bool operator==(const Cli&, const Cli&) = default;
};

// What the parser does instead of yielding a Cli: help or version (status 0, text for
// standard output) or a usage error (status 2, text for standard error).
struct ParseExit {
    int status;
    std::string out;
    std::string err;
};

// args excludes the program path.
std::variant<Cli, ParseExit> parse_cli(const std::vector<std::string>& args);

// The --max-steps number; on failure the reason text.
std::expected<std::uint64_t, std::string> parse_max_steps(std::string_view text);

}  // namespace kelmo
