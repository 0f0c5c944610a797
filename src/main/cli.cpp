// The command line: the eleven options as data, one left-to-right walk over the arguments
// that fills Cli, and CLI11 only for what it lays out well: the help and the usage text.
// CLI11 does not parse: it rewrites some values (a "[a,b]" becomes a list) and acts on
// help and version wherever they stand, while a value must stay exactly as typed and the
// help and version options act only when the walk reaches them.
#include "main/cli.hpp"

#include <CLI/CLI.hpp>

#include <array>
#include <cstddef>
#include <exception>
#include <iterator>
#include <limits>

#include "session/text.hpp"

namespace kelmo {

namespace {

enum class Takes { flag, one, many };

struct OptionSpec {
    const char* long_name;
    char short_name;  // 0: none
    const char* value_name;
    Takes takes;
    const char* help;
};

// In declaration order, which is also the order of the help and of the Cli fields.
constexpr OptionSpec kOptions[] = {
    {"firmware", 'f', "FILE", Takes::one, "Firmware .bin file (your own; none is included)"},
    {"info", 0, "", Takes::flag, "Identify the firmware file and exit"},
    {"load", 0, "FILE.16cmem|.15cmem", Takes::one,
     "Restore a VoyagerSave .16cmem / .15cmem memory dump"},
    {"fmem", 0, "", Takes::flag, "Show f MEM after loading / before the keys"},
    {"keys", 'k', "\"KEYS\"", Takes::many,
     "Keys to press, separated by spaces, e.g. \"2147483647 GSB A\" (may be repeated)"},
    {"show", 0, "", Takes::flag, "Print the display after the keys"},
    {"trace", 0, "", Takes::flag, "Print the display after every key"},
    {"save", 0, "FILE.16cmem|.15cmem", Takes::one,
     "Save the calculator memory as a .16cmem / .15cmem dump at the end"},
    {"test", 0, "FILE.txt", Takes::many, "Run a test / key script file"},
    {"max-steps", 0, "N", Takes::one,
     "Stop a key after this many Nut instructions (default: no limit; Ctrl+C also stops)"},
    {"count", 0, "", Takes::flag, "Print how many Nut instructions were executed"},
};

// The parser's own two, listed after the eleven in the help; reaching one ends the walk.
constexpr OptionSpec kHelp = {"help", 'h', "", Takes::flag, "Print this help message and exit"};
constexpr OptionSpec kVersion = {"version", 'V', "", Takes::flag,
                                 "Display program version information and exit"};

constexpr const char* kName = "kelmo";
constexpr const char* kVersionLine = "kelmo 0.3.0";
constexpr const char* kAbout =
    "HP-12C CE / HP-15C CE / HP-16C CE firmware emulator using Unicorn CPU emulation";
constexpr const char* kAfterHelp =
    "Use --firmware to specify your firmware file. See README for details.";

// Wide enough that the longest option entry keeps two blanks before its help text.
constexpr std::size_t kHelpColumn = 32;

constexpr const char* kEmptyReason = "cannot parse integer from empty string";
constexpr const char* kDigitReason = "invalid digit found in string";
constexpr const char* kTooLargeReason = "number too large to fit in target type";

struct UsageError {
    std::string message;
};

const OptionSpec* find_long(std::string_view name) {
    for (const OptionSpec* spec : {&kHelp, &kVersion}) {
        if (name == spec->long_name) return spec;
    }
    for (const OptionSpec& spec : kOptions) {
        if (name == spec.long_name) return &spec;
    }
    return nullptr;
}

const OptionSpec* find_short(char name) {
    for (const OptionSpec* spec : {&kHelp, &kVersion}) {
        if (name == spec->short_name) return spec;
    }
    for (const OptionSpec& spec : kOptions) {
        if (spec.short_name != 0 && name == spec.short_name) return &spec;
    }
    return nullptr;
}

bool is_parser_option(const OptionSpec& spec) { return &spec == &kHelp || &spec == &kVersion; }

// "--keys "KEYS"": the option as the help shows it, for messages.
std::string option_label(const OptionSpec& spec) {
    std::string label = std::string("--") + spec.long_name;
    if (spec.takes != Takes::flag) label += std::string(" ") + spec.value_name;
    return label;
}

// Anything starting with "-" and one more character names an option, so it is never a value.
bool is_option_like(std::string_view arg) { return arg.size() >= 2 && arg.front() == '-'; }

std::string quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

UsageError missing_value(const OptionSpec& spec) {
    return {"a value is required for " + option_label(spec) + " but none was given"};
}

UsageError unexpected_argument(std::string_view arg) {
    return {"unexpected argument " + quote(arg)};
}

UsageError flag_with_value(std::string_view written, std::string_view value) {
    return {std::string(written) + " takes no value, but was given " + quote(value)};
}

// The occurrences of one option and every value they brought, in command-line order. Each
// occurrence of an option that takes one value brings exactly one.
struct Given {
    std::size_t times = 0;
    std::vector<std::string> values;
};

using AllGiven = std::array<Given, std::size(kOptions)>;

// What the walk found: what each option was given, or the help or version option it
// reached (then nothing after it was looked at).
struct Walked {
    AllGiven given;
    const OptionSpec* reached = nullptr;
};

// Reads the arguments once from the left and stops at the first malformed one or at the
// help or version option. Repeats, the missing firmware and the --max-steps number are
// the whole command line's faults, checked once the walk is through.
class ArgumentWalk {
public:
    explicit ArgumentWalk(const std::vector<std::string>& args) : args_(args) {}

    std::expected<Walked, UsageError> run() {
        for (index_ = 0; index_ < args_.size() && walked_.reached == nullptr; ++index_) {
            const std::string& arg = args_[index_];
            std::expected<void, UsageError> step = check_utf8_argument(arg);
            if (!step) return std::unexpected(step.error());
            if (!is_option_like(arg)) {
                step = take_value(arg);
            } else if (arg.starts_with("--")) {
                step = take_long(arg);
            } else {
                step = take_short_cluster(arg);
            }
            if (!step) return std::unexpected(step.error());
        }
        return std::move(walked_);
    }

private:
    std::expected<void, UsageError> check_utf8_argument(const std::string& arg) const {
        if (check_utf8(arg)) return {};
        return std::unexpected(UsageError{"argument " + std::to_string(index_ + 1) +
                                          " is not valid UTF-8: " + quote(valid_utf8(arg))});
    }

    Given& given(const OptionSpec& spec) {
        return walked_.given[static_cast<std::size_t>(&spec - kOptions)];
    }

    bool next_is_value() const {
        return index_ + 1 < args_.size() && !is_option_like(args_[index_ + 1]);
    }

    std::expected<void, UsageError> take_value(const std::string& arg) {
        if (open_ == nullptr) return std::unexpected(unexpected_argument(arg));
        given(*open_).values.push_back(arg);
        if (open_->takes == Takes::one) open_ = nullptr;
        return {};
    }

    // One occurrence of spec, written as `written`, with the value joined to it if any.
    std::expected<void, UsageError> take_option(const OptionSpec& spec, std::string_view written,
                                          std::optional<std::string_view> joined) {
        open_ = nullptr;
        if (spec.takes == Takes::flag && joined) {
            return std::unexpected(flag_with_value(written, *joined));
        }
        if (is_parser_option(spec)) {
            walked_.reached = &spec;
            return {};
        }
        Given& entry = given(spec);
        ++entry.times;
        if (spec.takes == Takes::flag) return {};
        if (joined) {
            entry.values.emplace_back(*joined);
            if (spec.takes == Takes::many) open_ = &spec;
            return {};
        }
        if (!next_is_value()) return std::unexpected(missing_value(spec));
        open_ = &spec;
        return {};
    }

    std::expected<void, UsageError> take_long(std::string_view arg) {
        const std::string_view body = arg.substr(2);
        const std::size_t eq = body.find('=');
        const std::string_view name = body.substr(0, eq);
        const OptionSpec* spec = name.empty() ? nullptr : find_long(name);
        if (spec == nullptr) return std::unexpected(unexpected_argument(arg));
        std::optional<std::string_view> joined;
        if (eq != std::string_view::npos) joined = body.substr(eq + 1);
        return take_option(*spec, arg.substr(0, 2 + name.size()), joined);
    }

    // Short flags may share one argument; the first short option that takes a value ends
    // the cluster, and any rest of it is that value. A flag followed by "=" was given one.
    std::expected<void, UsageError> take_short_cluster(std::string_view arg) {
        for (std::size_t j = 1; j < arg.size() && walked_.reached == nullptr; ++j) {
            const OptionSpec* spec = find_short(arg[j]);
            if (spec == nullptr) return std::unexpected(unexpected_argument(arg));
            const std::string dash_name = std::string("-") + arg[j];
            const std::string_view rest = arg.substr(j + 1);
            std::optional<std::string_view> joined;
            if (spec->takes != Takes::flag && !rest.empty()) {
                joined = rest;
            } else if (spec->takes == Takes::flag && rest.starts_with('=')) {
                joined = rest.substr(1);
            }
            if (auto step = take_option(*spec, dash_name, joined); !step) return step;
            if (spec->takes != Takes::flag) return {};
        }
        return {};
    }

    const std::vector<std::string>& args_;
    Walked walked_;
    std::size_t index_ = 0;
    const OptionSpec* open_ = nullptr;  // the option that takes the next value, if any
};

// Only ever called with a name declared above.
std::size_t index_of(std::string_view long_name) {
    std::size_t i = 0;
    while (long_name != kOptions[i].long_name) ++i;
    return i;
}

std::expected<void, UsageError> check_once(const AllGiven& given) {
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        if (kOptions[i].takes != Takes::many && given[i].times > 1) {
            return std::unexpected(
                UsageError{option_label(kOptions[i]) + " cannot be given more than once"});
        }
    }
    return {};
}

bool flag(const AllGiven& given, std::string_view long_name) {
    return given[index_of(long_name)].times > 0;
}

std::optional<std::string> single_value(const AllGiven& given, std::string_view long_name) {
    const Given& entry = given[index_of(long_name)];
    if (entry.values.empty()) return std::nullopt;
    return entry.values.front();
}

std::vector<std::string> all_values(const AllGiven& given, std::string_view long_name) {
    return given[index_of(long_name)].values;
}

std::expected<std::optional<std::uint64_t>, UsageError> max_steps_of(const AllGiven& given) {
    const auto text = single_value(given, "max-steps");
    if (!text) return std::nullopt;
    auto number = parse_max_steps(*text);
    if (!number) {
        return std::unexpected(UsageError{"invalid value " + quote(*text) + " for " +
                                          option_label(kOptions[index_of("max-steps")]) +
                                          ": " + number.error()});
    }
    return *number;
}

std::expected<Cli, UsageError> build_cli(const AllGiven& given) {
    const auto firmware = single_value(given, "firmware");
    if (!firmware) {
        return std::unexpected(
            UsageError{option_label(kOptions[index_of("firmware")]) + " is required"});
    }
    if (auto once = check_once(given); !once) return std::unexpected(once.error());
    auto max_steps = max_steps_of(given);
    if (!max_steps) return std::unexpected(max_steps.error());
    Cli cli;
    cli.firmware = *firmware;
    cli.info = flag(given, "info");
    cli.load = single_value(given, "load");
    cli.fmem = flag(given, "fmem");
    cli.keys = all_values(given, "keys");
    cli.show = flag(given, "show");
    cli.trace = flag(given, "trace");
    cli.save = single_value(given, "save");
    cli.test = all_values(given, "test");
    cli.max_steps = *max_steps;
    cli.count = flag(given, "count");
    return cli;
}

std::string cli11_names(const OptionSpec& spec) {
    std::string names = std::string("--") + spec.long_name;
    if (spec.short_name != 0) names.insert(0, std::string("-") + spec.short_name + ",");
    return names;
}

// The declarations that shape the help: value names, "..." for options that take several
// values, REQUIRED, the parser's two options last and the after-help text.
void declare_options(CLI::App& app) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.takes == Takes::flag) {
            app.add_flag(cli11_names(spec), spec.help);
            continue;
        }
        CLI::Option* option = app.add_option(cli11_names(spec), spec.help);
        option->type_name(spec.value_name);
        if (spec.takes == Takes::many) option->expected(1, CLI::detail::expected_max_vector_size);
        if (spec.long_name == std::string_view("firmware")) option->required();
    }
    app.set_help_flag(cli11_names(kHelp), kHelp.help);
    app.set_version_flag(cli11_names(kVersion), kVersionLine, kVersion.help);
    app.footer(kAfterHelp);
    app.get_formatter()->column_width(kHelpColumn);
}

std::string help_text() {
    CLI::App app{kAbout, kName};
    declare_options(app);
    return app.help();
}

ParseExit usage_exit(const UsageError& error) {
    CLI::App app{kAbout, kName};
    declare_options(app);
    return ParseExit{2, {},
                     "error: " + error.message + "\n\n" +
                         CLI::Formatter().make_usage(&app, kName) +
                         "\nRun with --help for more information.\n"};
}

}  // namespace

std::variant<Cli, ParseExit> parse_cli(const std::vector<std::string>& args) {
    try {
        auto walked = ArgumentWalk(args).run();
        if (!walked) return usage_exit(walked.error());
        if (walked->reached == &kHelp) return ParseExit{0, help_text(), {}};
        if (walked->reached == &kVersion) return ParseExit{0, std::string(kVersionLine) + "\n", {}};
        auto cli = build_cli(walked->given);
        if (!cli) return usage_exit(cli.error());
        return *cli;
    } catch (const std::exception& e) {
        // Nothing of CLI11 may escape; a failure of the parser itself is still a usage error.
        return ParseExit{2, {}, std::string("error: ") + e.what() + "\n"};
    }
}

std::expected<std::uint64_t, std::string> parse_max_steps(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string(kEmptyReason));
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected(std::string(kDigitReason));
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(std::string(kDigitReason));
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10) return std::unexpected(std::string(kTooLargeReason));
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace kelmo
