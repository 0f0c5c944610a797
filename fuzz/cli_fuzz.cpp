// The whole command-line parse on arbitrary argument lists: the input's NUL bytes split
// it into arguments, as they would arrive from the shell. Besides crashes and escaping
// exceptions it checks the few promises a caller relies on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check.hpp"
#include "main/cli.hpp"
#include "session/text.hpp"

namespace {

using kelmo::fuzz::require;

std::vector<std::string> split_arguments(std::string_view input) {
    std::vector<std::string> args;
    if (input.empty()) return args;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

bool appears_in(const std::vector<std::string>& args, const std::string& value) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
        return arg.find(value) != std::string::npos;
    });
}

void check_exit(const kelmo::ParseExit& exit) {
    require(exit.status == 0 || exit.status == 2, "the parser ends with status 0 or 2");
    if (exit.status == 0) {
        require(!exit.out.empty() && exit.err.empty(), "help and version go to standard output");
    } else {
        require(exit.out.empty() && !exit.err.empty(), "a usage error goes to standard error");
    }
}

void check_cli(const kelmo::Cli& cli, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        require(kelmo::check_utf8(arg).has_value(), "a parsed command line is valid UTF-8");
    }
    require(appears_in(args, cli.firmware), "the firmware value comes from the arguments");
    for (const std::string& value : cli.keys) require(appears_in(args, value), "keys values are arguments");
    for (const std::string& value : cli.test) require(appears_in(args, value), "test values are arguments");
    if (cli.load) require(appears_in(args, *cli.load), "the load value comes from the arguments");
    if (cli.save) require(appears_in(args, *cli.save), "the save value comes from the arguments");
    if (cli.max_steps) {
        const bool from_args = std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
            for (std::size_t i = 0; i <= arg.size(); ++i) {
                const auto n = kelmo::parse_max_steps(std::string_view(arg).substr(i));
                if (n && *n == *cli.max_steps) return true;
            }
            return false;
        });
        require(from_args, "max_steps is a number that was given");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args =
        split_arguments(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto parsed = kelmo::parse_cli(args);
    if (const auto* exit = std::get_if<kelmo::ParseExit>(&parsed)) {
        check_exit(*exit);
    } else {
        check_cli(std::get<kelmo::Cli>(parsed), args);
    }
    return 0;
}
