// The command line: the eleven options as data, CLI11 for the declarations, the help and
// the version, and a thin layer around it for the rules CLI11 does not keep by itself
// (an option-like argument is never a value, flags take no "=value", no option but
// --keys and --test may be repeated, arguments must be UTF-8, --max-steps is exact).
#include "main/cli.hpp"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <exception>
#include <limits>

#include "session/text.hpp"

namespace kelmo {

namespace {

enum class Takes { flag, one, many };

struct OptionSpec {
    const char* names;  // as CLI11 declares them
    const char* long_name;
    char short_name;  // 0: none
    const char* value_name;
    Takes takes;
    const char* help;
};

// In declaration order, which is also the order of the help and of the Cli fields.
constexpr OptionSpec kOptions[] = {
    {"-f,--firmware", "firmware", 'f', "FILE", Takes::one,
     "Firmware .bin file (your own; none is included)"},
    {"--info", "info", 0, "", Takes::flag, "Identify the firmware file and exit"},
    {"--load", "load", 0, "FILE.16cmem|.15cmem", Takes::one,
     "Restore a VoyagerSave .16cmem / .15cmem memory dump"},
    {"--fmem", "fmem", 0, "", Takes::flag, "Show f MEM after loading / before the keys"},
    {"-k,--keys", "keys", 'k', "\"KEYS\"", Takes::many,
     "Keys to press, separated by spaces, e.g. \"2147483647 GSB A\" (may be repeated)"},
    {"--show", "show", 0, "", Takes::flag, "Print the display after the keys"},
    {"--trace", "trace", 0, "", Takes::flag, "Print the display after every key"},
    {"--save", "save", 0, "FILE.16cmem|.15cmem", Takes::one,
     "Save the calculator memory as a .16cmem / .15cmem dump at the end"},
    {"--test", "test", 0, "FILE.txt", Takes::many, "Run a test / key script file"},
    {"--max-steps", "max-steps", 0, "N", Takes::one,
     "Stop a key after this many Nut instructions (default: no limit; Ctrl+C also stops)"},
    {"--count", "count", 0, "", Takes::flag, "Print how many Nut instructions were executed"},
};

// The parser's own two, declared after the eleven so that the help lists them last.
constexpr OptionSpec kHelp = {"-h,--help", "help", 'h', "", Takes::flag,
                              "Print this help message and exit"};
constexpr OptionSpec kVersion = {"-V,--version", "version", 'V', "", Takes::flag,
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

// A usage error found outside CLI11; reported like CLI11's own.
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

UsageError flag_with_value(std::string_view flag, std::string_view value) {
    return {std::string(flag) + " takes no value, but was given " + quote(value)};
}

// What the arguments after an option may be: none of its values, exactly one, or any number.
enum class Open { none, one, many };

// Walks the arguments as the rules read them, so that CLI11 only ever sees a command line
// on which it agrees. Hands back the list CLI11 should parse: an empty joined value
// ("--load=") becomes a separate empty argument, which CLI11 would otherwise count as missing.
class ArgumentCheck {
public:
    explicit ArgumentCheck(const std::vector<std::string>& args) : args_(args) {}

    std::expected<std::vector<std::string>, UsageError> run() {
        for (index_ = 0; index_ < args_.size(); ++index_) {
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
        return std::move(checked_);
    }

private:
    std::expected<void, UsageError> check_utf8_argument(const std::string& arg) const {
        if (check_utf8(arg)) return {};
        return std::unexpected(UsageError{"argument " + std::to_string(index_ + 1) +
                                          " is not valid UTF-8: " + quote(valid_utf8(arg))});
    }

    bool next_is_value() const {
        return index_ + 1 < args_.size() && !is_option_like(args_[index_ + 1]);
    }

    std::expected<void, UsageError> take_value(const std::string& arg) {
        if (open_ == Open::none) return std::unexpected(unexpected_argument(arg));
        if (open_ == Open::one) open_ = Open::none;
        checked_.push_back(arg);
        return {};
    }

    // After an option that takes values, written without a joined value.
    std::expected<void, UsageError> expect_values(const OptionSpec& spec) {
        if (!next_is_value()) return std::unexpected(missing_value(spec));
        open_ = spec.takes == Takes::many ? Open::many : Open::one;
        return {};
    }

    // After an option that got its value joined to it.
    void joined_value(const OptionSpec& spec) {
        open_ = spec.takes == Takes::many ? Open::many : Open::none;
    }

    std::expected<void, UsageError> take_long(const std::string& arg) {
        const std::string_view body = std::string_view(arg).substr(2);
        const std::size_t eq = body.find('=');
        const std::string_view name = body.substr(0, eq);
        const OptionSpec* spec = name.empty() ? nullptr : find_long(name);
        if (spec == nullptr) return std::unexpected(unexpected_argument(arg));
        open_ = Open::none;
        if (eq == std::string_view::npos) {
            checked_.push_back(arg);
            if (spec->takes == Takes::flag) return {};
            return expect_values(*spec);
        }
        if (spec->takes == Takes::flag) {
            return std::unexpected(flag_with_value("--" + std::string(name), body.substr(eq + 1)));
        }
        if (eq + 1 == body.size()) {
            checked_.push_back("--" + std::string(name));
            checked_.emplace_back();
        } else {
            checked_.push_back(arg);
        }
        joined_value(*spec);
        return {};
    }

    // Short flags may share one argument; the first short option that takes a value ends
    // the cluster, and any rest of it is that value.
    std::expected<void, UsageError> take_short_cluster(const std::string& arg) {
        open_ = Open::none;
        checked_.push_back(arg);
        for (std::size_t j = 1; j < arg.size(); ++j) {
            const OptionSpec* spec = find_short(arg[j]);
            if (spec == nullptr) return std::unexpected(unexpected_argument(arg));
            if (spec->takes == Takes::flag) {
                if (j + 1 < arg.size() && arg[j + 1] == '=') {
                    return std::unexpected(flag_with_value(std::string("-") + arg[j],
                                                           std::string_view(arg).substr(j + 2)));
                }
                continue;
            }
            if (j + 1 == arg.size()) return expect_values(*spec);
            joined_value(*spec);
            return {};
        }
        return {};
    }

    const std::vector<std::string>& args_;
    std::vector<std::string> checked_;
    std::size_t index_ = 0;
    Open open_ = Open::none;
};

void declare_options(CLI::App& app) {
    for (const OptionSpec& spec : kOptions) {
        CLI::Option* option = nullptr;
        if (spec.takes == Takes::flag) {
            option = app.add_flag(spec.names, spec.help);
        } else {
            option = app.add_option(spec.names, spec.help)->type_name(spec.value_name);
            if (spec.takes == Takes::many) {
                option->expected(1, CLI::detail::expected_max_vector_size)->allow_extra_args();
            }
        }
        // Repeats are counted after the parse, with a message of our own.
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        if (spec.long_name == std::string_view("firmware")) option->required();
    }
    app.set_help_flag(kHelp.names, kHelp.help);
    app.set_version_flag(kVersion.names, kVersionLine, kVersion.help);
    app.footer(kAfterHelp);
    app.get_formatter()->column_width(kHelpColumn);
}

const OptionSpec& spec_named(std::string_view long_name) { return *find_long(long_name); }

const CLI::Option& option_named(const CLI::App& app, std::string_view long_name) {
    return *app.get_option("--" + std::string(long_name));
}

std::expected<void, UsageError> check_repeats(const CLI::App& app) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.takes != Takes::many && option_named(app, spec.long_name).count() > 1) {
            return std::unexpected(
                UsageError{option_label(spec) + " cannot be given more than once"});
        }
    }
    return {};
}

bool flag(const CLI::App& app, std::string_view long_name) {
    return option_named(app, long_name).count() > 0;
}

std::optional<std::string> single_value(const CLI::App& app, std::string_view long_name) {
    const CLI::Option& option = option_named(app, long_name);
    if (option.count() == 0) return std::nullopt;
    return option.results().front();
}

std::vector<std::string> all_values(const CLI::App& app, std::string_view long_name) {
    return option_named(app, long_name).results();
}

std::expected<std::optional<std::uint64_t>, UsageError> max_steps_of(const CLI::App& app) {
    const auto text = single_value(app, "max-steps");
    if (!text) return std::nullopt;
    auto number = parse_max_steps(*text);
    if (!number) {
        return std::unexpected(UsageError{"invalid value " + quote(*text) + " for " +
                                          option_label(spec_named("max-steps")) + ": " +
                                          number.error()});
    }
    return *number;
}

std::expected<Cli, UsageError> build_cli(const CLI::App& app) {
    auto max_steps = max_steps_of(app);
    if (!max_steps) return std::unexpected(max_steps.error());
    Cli cli;
    cli.firmware = *single_value(app, "firmware");  // required, so CLI11 saw it
    cli.info = flag(app, "info");
    cli.load = single_value(app, "load");
    cli.fmem = flag(app, "fmem");
    cli.keys = all_values(app, "keys");
    cli.show = flag(app, "show");
    cli.trace = flag(app, "trace");
    cli.save = single_value(app, "save");
    cli.test = all_values(app, "test");
    cli.max_steps = *max_steps;
    cli.count = flag(app, "count");
    return cli;
}

ParseExit usage_exit(const CLI::App& app, const std::string& message) {
    return ParseExit{2, {},
                     "error: " + message + "\n\n" +
                         CLI::Formatter().make_usage(&app, kName) +
                         "\nRun with --help for more information.\n"};
}

}  // namespace

std::variant<Cli, ParseExit> parse_cli(const std::vector<std::string>& args) {
    try {
        CLI::App app{kAbout, kName};
        declare_options(app);
        auto checked = ArgumentCheck(args).run();
        if (!checked) return usage_exit(app, checked.error().message);
        // CLI11 takes its arguments last first.
        std::vector<std::string> reversed(checked->rbegin(), checked->rend());
        try {
            app.parse(reversed);
        } catch (const CLI::CallForHelp&) {
            return ParseExit{0, app.help(), {}};
        } catch (const CLI::CallForVersion& e) {
            return ParseExit{0, std::string(e.what()) + "\n", {}};
        } catch (const CLI::RequiredError&) {
            return usage_exit(app, option_label(spec_named("firmware")) + " is required");
        } catch (const CLI::ParseError& e) {
            return usage_exit(app, e.what());
        }
        if (auto repeats = check_repeats(app); !repeats) {
            return usage_exit(app, repeats.error().message);
        }
        auto cli = build_cli(app);
        if (!cli) return usage_exit(app, cli.error().message);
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
