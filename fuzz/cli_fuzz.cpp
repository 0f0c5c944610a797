// The whole command-line parse on arbitrary argument lists: the input's NUL bytes split
// it into arguments, as they would arrive from the shell. Besides crashes and escaping
// exceptions it checks the promises a caller relies on: help and version are the same
// texts whatever else was given and win when they come first, a usage error carries the
// usage, and every value is an argument (or the joined part of one) exactly as typed.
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

constexpr std::string_view kVersion = "kelmo 0.3.0\n";
constexpr std::string_view kUsageEnd =
    "\n\nUsage: kelmo [OPTIONS]\n\nRun with --help for more information.\n";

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

const std::string& help_text() {
    static const std::string help = std::get<kelmo::ParseExit>(kelmo::parse_cli({"-h"})).out;
    return help;
}

bool is_help(std::string_view arg) { return arg == "-h" || arg == "--help"; }
bool is_version(std::string_view arg) { return arg == "-V" || arg == "--version"; }

// A value stood alone as an argument, or was joined to the option in front of it.
bool typed_as(std::string_view arg, std::string_view value) {
    return arg == value || (arg.size() >= 2 && arg.front() == '-' && arg.ends_with(value));
}

bool some_argument_holds(const std::vector<std::string>& args, std::string_view value) {
    return std::any_of(args.begin(), args.end(),
                       [&](const std::string& arg) { return typed_as(arg, value); });
}

// Each value from an argument of its own, later than the one of the value before.
bool arguments_in_order(const std::vector<std::string>& args,
                        const std::vector<std::string>& values) {
    auto next = args.begin();
    for (const std::string& value : values) {
        next = std::find_if(next, args.end(),
                            [&](const std::string& arg) { return typed_as(arg, value); });
        if (next == args.end()) return false;
        ++next;
    }
    return true;
}

// The record written back as a command line, every value joined to its option, so that
// no value can be taken for an option.
std::vector<std::string> written_back(const kelmo::Cli& cli) {
    std::vector<std::string> args = {"--firmware=" + cli.firmware};
    if (cli.info) args.emplace_back("--info");
    if (cli.load) args.push_back("--load=" + *cli.load);
    if (cli.fmem) args.emplace_back("--fmem");
    for (const std::string& value : cli.keys) args.push_back("--keys=" + value);
    if (cli.show) args.emplace_back("--show");
    if (cli.trace) args.emplace_back("--trace");
    if (cli.save) args.push_back("--save=" + *cli.save);
    for (const std::string& value : cli.test) args.push_back("--test=" + value);
    if (cli.max_steps) args.push_back("--max-steps=" + std::to_string(*cli.max_steps));
    if (cli.count) args.emplace_back("--count");
    return args;
}

void check_exit(const kelmo::ParseExit& exit, const std::vector<std::string>& args) {
    require(exit.status == 0 || exit.status == 2, "the parser ends with status 0 or 2");
    if (exit.status == 0) {
        require(exit.out == help_text() || exit.out == kVersion, "help or version, always whole");
        require(exit.err.empty(), "help and version write nothing to standard error");
    } else {
        require(exit.out.empty(), "a usage error writes nothing to standard output");
        require(exit.err.starts_with("error: ") && exit.err.ends_with(kUsageEnd),
                "a usage error is a message and the usage");
    }
    if (!args.empty() && is_help(args.front())) require(exit.out == help_text(), "help first");
    if (!args.empty() && is_version(args.front())) require(exit.out == kVersion, "version first");
}

void check_cli(const kelmo::Cli& cli, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        require(kelmo::check_utf8(arg).has_value(), "a parsed command line is valid UTF-8");
        require(!is_help(arg) && !is_version(arg), "help and version never end in a record");
    }
    require(some_argument_holds(args, cli.firmware), "the firmware value is an argument");
    if (cli.load) require(some_argument_holds(args, *cli.load), "the load value is an argument");
    if (cli.save) require(some_argument_holds(args, *cli.save), "the save value is an argument");
    require(arguments_in_order(args, cli.keys), "keys values are arguments, in order");
    require(arguments_in_order(args, cli.test), "test values are arguments, in order");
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
    const auto again = kelmo::parse_cli(written_back(cli));
    require(std::holds_alternative<kelmo::Cli>(again) && std::get<kelmo::Cli>(again) == cli,
            "the record written back parses to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args =
        split_arguments(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto parsed = kelmo::parse_cli(args);
    if (const auto* exit = std::get_if<kelmo::ParseExit>(&parsed)) {
        check_exit(*exit, args);
    } else {
        check_cli(std::get<kelmo::Cli>(parsed), args);
    }
    return 0;
}
