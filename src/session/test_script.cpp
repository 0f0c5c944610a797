// Test and key scripts: one command per line, checks of display, annunciators and f MEM.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "print_line.hpp"
#include "session/file_read.hpp"
#include "session/session.hpp"
#include "session/text.hpp"

namespace kelmo {
namespace {

constexpr std::string_view kUnknownCommandHint =
    " (try: load, keys, show, fmem, expect, ann, save, reset)";

struct CommandLine {
    std::string_view word;
    std::string_view argument;
};

// What a check compares, as its PASS and FAIL lines name it.
constexpr std::string_view kDisplayCheck = "display";
constexpr std::string_view kFmemCheck = "f MEM";
constexpr std::string_view kAnnunciatorsCheck = "annunciators";

// The folder that relative paths of a script are taken from: the script's own, made
// canonical, or the current folder when there is no folder part or it cannot be resolved.
std::filesystem::path base_folder(const std::string& script_path) {
    const std::filesystem::path parent = std::filesystem::path(script_path).parent_path();
    if (parent.empty()) return ".";
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(parent, ec);
    if (ec) return ".";
    return canonical;
}

// The joined path keeps the folder's bytes as they are on disk, valid UTF-8 or not: only
// the messages that show it turn it into text.
std::string resolve_path(const std::filesystem::path& base, std::string_view argument) {
    const std::filesystem::path written{std::string(argument)};
    if (written.is_absolute()) return std::string(argument);
    return (base / written).native();
}

// Takes the next line off the front of rest. Lines end at a line feed; a carriage return
// just before it belongs to the line break.
std::string_view take_line(std::string_view& rest) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    if (feed == std::string_view::npos) {
        rest = {};
        return line;
    }
    rest.remove_prefix(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

std::string_view command_text(std::string_view line) {
    return trim_whitespace(line.substr(0, line.find('#')));
}

// Only U+0020 ends the command word; a tab stays part of it.
CommandLine split_command(std::string_view text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return {text, {}};
    return {text.substr(0, blank), trim_whitespace(text.substr(blank + 1))};
}

// fmem and ann read "= text" as the text itself, trimmed.
std::string_view expected_after_equals(std::string_view argument) {
    if (argument.starts_with('=')) return trim_whitespace(argument.substr(1));
    return argument;
}

std::string unknown_command(const std::string& path, std::uint64_t line_number,
                            std::string_view word) {
    return valid_utf8(path) + ":" + std::to_string(line_number) + ": unknown command " +
           quoted(word) + std::string(kUnknownCommandHint);
}

// One call of run_test_file: the session, its output and the counts.
class ScriptRun {
public:
    ScriptRun(Session& session, std::ostream& out, std::filesystem::path base)
        : session_(session), out_(out), base_(std::move(base)) {}

    using Handler = Result<void> (ScriptRun::*)(std::string_view argument);
    // Null for a word that is none of the commands.
    static Handler handler_for(std::string_view word);

    Result<void> carry_out(Handler handler, std::string_view argument) {
        return (this->*handler)(argument);
    }
    TestCounts counts() const { return counts_; }

private:
    struct Command {
        std::string_view word;
        Handler handler;
    };
    static const Command kCommands[];

    Result<void> load(std::string_view argument);
    Result<void> keys(std::string_view argument);
    Result<void> show(std::string_view argument);
    Result<void> fmem(std::string_view argument);
    Result<void> expect(std::string_view argument);
    Result<void> ann(std::string_view argument);
    Result<void> save(std::string_view argument);
    Result<void> reset(std::string_view argument);

    void print(std::string_view line) { print_line(out_, line); }
    void check(std::string_view label, std::string_view actual, std::string_view expected);
    std::string display_or_empty() const;

    Session& session_;
    std::ostream& out_;
    std::filesystem::path base_;
    TestCounts counts_;
};

const ScriptRun::Command ScriptRun::kCommands[] = {
    {"load", &ScriptRun::load}, {"keys", &ScriptRun::keys},     {"show", &ScriptRun::show},
    {"fmem", &ScriptRun::fmem}, {"expect", &ScriptRun::expect}, {"ann", &ScriptRun::ann},
    {"save", &ScriptRun::save}, {"reset", &ScriptRun::reset},
};

ScriptRun::Handler ScriptRun::handler_for(std::string_view word) {
    for (const Command& command : kCommands) {
        if (command.word == word) return command.handler;
    }
    return nullptr;
}

void ScriptRun::check(std::string_view label, std::string_view actual, std::string_view expected) {
    const std::string shown = std::string(label) + " = " + quoted(actual);
    if (normalize(actual) == normalize(expected)) {
        ++counts_.passed;
        print("PASS  " + shown);
    } else {
        ++counts_.failed;
        print("FAIL  " + shown + "  (expected " + quoted(expected) + ")");
    }
}

// expect compares against an empty text when the display cannot be read, unlike show.
std::string ScriptRun::display_or_empty() const {
    const Emulator* emu = session_.emulator();
    if (emu == nullptr) return {};
    Result<std::uint64_t> reg9 = emu->read_ram(9);
    if (!reg9) return {};
    Result<std::uint64_t> reg10 = emu->read_ram(10);
    if (!reg10) return {};
    return decode_lcd(*reg9, *reg10);
}

Result<void> ScriptRun::load(std::string_view argument) {
    if (Result<void> r = session_.load(resolve_path(base_, argument)); !r) return r;
    print("load " + std::string(argument));
    return {};
}

Result<void> ScriptRun::keys(std::string_view argument) {
    print("keys " + std::string(argument));
    // A sequence stopped by the step limit has printed its line; the script goes on.
    Result<RunOutcome> outcome = session_.keys(argument);
    if (!outcome) return std::unexpected(outcome.error());
    return {};
}

Result<void> ScriptRun::show(std::string_view) {
    print("display: " + session_.display());
    Result<Annunciators> lit = session_.annunciators();
    if (!lit) return std::unexpected(lit.error());
    const std::string names = lit->format_names();
    if (!names.empty()) print("annunciators: " + names);
    return {};
}

Result<void> ScriptRun::fmem(std::string_view argument) {
    Result<std::string> text = session_.fmem();
    if (!text) return std::unexpected(text.error());
    if (argument.empty()) {
        print("f MEM: " + *text);
    } else {
        check(kFmemCheck, *text, expected_after_equals(argument));
    }
    return {};
}

Result<void> ScriptRun::expect(std::string_view argument) {
    check(kDisplayCheck, display_or_empty(), argument);
    return {};
}

Result<void> ScriptRun::ann(std::string_view argument) {
    Result<Annunciators> lit = session_.annunciators();
    if (!lit) return std::unexpected(lit.error());
    const std::string names = lit->format_names();
    if (argument.empty()) {
        print("annunciators: " + (names.empty() ? std::string("(none)") : names));
    } else {
        check(kAnnunciatorsCheck, names, expected_after_equals(argument));
    }
    return {};
}

Result<void> ScriptRun::save(std::string_view argument) {
    if (Result<void> r = session_.save(resolve_path(base_, argument)); !r) return r;
    print("saved " + std::string(argument));
    return {};
}

Result<void> ScriptRun::reset(std::string_view) {
    if (Result<void> r = session_.reset(); !r) return r;
    print("reset (fresh calculator)");
    return {};
}

}  // namespace

Result<TestCounts> Session::run_test_file(const std::string& path) {
    ScriptRun run(*this, *out_, base_folder(path));
    Result<std::string> text = read_text_file(path);
    if (!text) return std::unexpected(text.error());
    std::uint64_t line_number = 0;
    for (std::string_view rest = *text; !rest.empty();) {
        const std::string_view line = take_line(rest);
        ++line_number;
        const std::string_view command = command_text(line);
        if (command.empty()) continue;
        const CommandLine parts = split_command(command);
        const ScriptRun::Handler handler = ScriptRun::handler_for(parts.word);
        if (handler == nullptr) return fail(unknown_command(path, line_number, parts.word));
        if (Result<void> r = run.carry_out(handler, parts.argument); !r) {
            return std::unexpected(r.error());
        }
    }
    return run.counts();
}

}  // namespace kelmo
