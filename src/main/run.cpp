// One run of kelmo: the firmware, then the session, then what the options ask for, in a
// fixed order. The only context added to an error here is on the two firmware steps.
#include "main/run.hpp"

#include <cstdint>
#include <exception>
#include <string_view>

#include "lcd/lcd.hpp"
#include "print_line.hpp"
#include "session/session.hpp"

namespace kelmo {

namespace {

constexpr std::string_view kNotRecognised =
    "not recognised: this emulator supports HP-12C CE, HP-15C CE, and HP-16C CE firmware files";
constexpr std::string_view kLoadFailed = "Failed to load firmware: ";
constexpr std::string_view kNotUsable = "Firmware not usable by this emulator";
constexpr std::string_view kOutputLost = "Failed to write to standard output";

Result<void> load_memory(Session& session, const Cli& cli, std::ostream& out) {
    if (!cli.load) return {};
    if (auto loaded = session.load(*cli.load); !loaded) return loaded;
    print_line(out, "loaded ", *cli.load);
    return {};
}

Result<void> show_fmem(Session& session, const Cli& cli, std::ostream& out) {
    if (!cli.fmem) return {};
    auto text = session.fmem();
    if (!text) return std::unexpected(text.error());
    print_line(out, "f MEM: ", *text);
    return {};
}

// A sequence that ran into the step limit is no error: the next one still runs.
Result<void> press_keys(Session& session, const Cli& cli) {
    for (const std::string& sequence : cli.keys) {
        if (auto pressed = session.keys(sequence); !pressed) {
            return std::unexpected(pressed.error());
        }
    }
    return {};
}

// Keys imply the display unless the run saves memory or already traced every key.
bool wants_display(const Cli& cli) {
    // For example, keys with a save path print no display, but adding show brings it back, since
    // show wins over both exceptions.
    return cli.show || (!cli.keys.empty() && !cli.save && !cli.trace);
}

Result<void> show_display(const Session& session, const Cli& cli, std::ostream& out) {
    if (!wants_display(cli)) return {};
    print_line(out, "display: ", session.display());
    auto lit = session.annunciators();
    if (!lit) return std::unexpected(lit.error());
    if (const std::string names = lit->format_names(); !names.empty()) {
        print_line(out, "annunciators: ", names);
    }
    return {};
}

// Failed checks are counts, not errors: files with 2 and 1 failures give 3, and the run still goes
// on to the save. A file that returns an error ends the loop at once and the total so far is
// dropped.
Result<std::uint64_t> run_tests(Session& session, const Cli& cli, std::ostream& out) {
    std::uint64_t failed_total = 0;
    for (const std::string& path : cli.test) {
        print_line(out, "--- test file ", path);
        auto counts = session.run_test_file(path);
        if (!counts) return std::unexpected(counts.error());
        print_line(out, "--- ", counts->passed, " passed, ", counts->failed, " failed");
        failed_total += counts->failed;
    }
    return failed_total;
}

Result<void> save_memory(const Session& session, const Cli& cli, std::ostream& out) {
    if (!cli.save) return {};
    if (auto saved = session.save(*cli.save); !saved) return saved;
    print_line(out, "saved memory to ", *cli.save);
    return {};
}

void show_count(const Session& session, const Cli& cli, std::ostream& out) {
    if (cli.count) print_line(out, "Nut instructions executed: ", session.steps());
}

// Steps 5 to 13 of the run; gives the total of failed test checks.
Result<std::uint64_t> run_session(const Cli& cli, const Firmware& firmware, std::ostream& out) {
    // Checked before a session exists, so firmware without a usable runner ends here with no
    // memory loaded or saved; the runner's own message becomes the cause.
    if (auto runner = firmware.require_runner(); !runner) {
        return std::unexpected(Error(std::string(kNotUsable), {runner.error().message()}));
    }
    auto session = Session::create(firmware, cli.max_steps, cli.trace, out);
    if (!session) return std::unexpected(session.error());
    // The order matters: f MEM is shown after the load and before the keys, the display before the
    // test files run, and the save follows them all. An error returns at once, so a failed step
    // also means no save.
    if (auto r = load_memory(*session, cli, out); !r) return std::unexpected(r.error());
    if (auto r = show_fmem(*session, cli, out); !r) return std::unexpected(r.error());
    if (auto r = press_keys(*session, cli); !r) return std::unexpected(r.error());
    if (auto r = show_display(*session, cli, out); !r) return std::unexpected(r.error());
    auto failed = run_tests(*session, cli, out);
    if (!failed) return failed;
    if (auto r = save_memory(*session, cli, out); !r) return std::unexpected(r.error());
    show_count(*session, cli, out);
    return failed;
}

// What was printed stays printed; the report follows it.
int report(const Error& error, std::ostream& out, std::ostream& err) {
    // Flushed first, so that where both streams share one terminal or log the report lands below
    // the printed lines. The result is not looked at, since the status is 1 either way.
    out.flush();
    err << format_report(error) << std::flush;
    return 1;
}

// The first line gets no indent, as the caller has already put a prefix before it: with an indent
// of four spaces, only the second line of a two-line text is moved.
std::string indent_lines(std::string_view text, std::string_view indent) {
    std::string indented;
    for (const char c : text) {
        indented += c;
        if (c == '\n') indented += indent;
    }
    return indented;
}

// 7 in width 5 becomes four spaces and a 7; a number wider than the width is kept whole.
std::string right_aligned(std::size_t number, std::size_t width) {
    std::string text = std::to_string(number);
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace

int run(const Cli& cli, std::ostream& out, std::ostream& err) {
    try {
        auto firmware = Firmware::load(cli.firmware);
        if (!firmware) {
            return report(Error(std::string(kLoadFailed) + cli.firmware,
                                {firmware.error().message()}),
                          out, err);
        }
        return run_with_firmware(cli, *firmware, out, err);
    } catch (const std::exception& e) {
        // Nothing below should throw; if something does, it still ends as a reported error.
        return report(Error(e.what()), out, err);
    }
}

int run_with_firmware(const Cli& cli, const Firmware& firmware, std::ostream& out,
                      std::ostream& err) {
    try {
        print_line(out, "firmware: ", firmware.describe());
        // Info ends the run here, so the load, key, test and save options have no effect beside
        // it. Firmware without a model still gives status 0 in this case.
        if (cli.info) {
            if (!firmware.model) print_line(out, kNotRecognised);
            return finish_output(0, out, err);
        }
        auto failed = run_session(cli, firmware, out);
        if (!failed) return report(failed.error(), out, err);
        // The total is folded to 1 because a process status keeps only its low eight bits: 256
        // failures passed on unchanged would read as 0.
        return finish_output(*failed != 0 ? 1 : 0, out, err);
    } catch (const std::exception& e) {
        return report(Error(e.what()), out, err);
    }
}

// Lines that never arrived (a full disk, a closed stream) must not pass for a good run.
int finish_output(int status, std::ostream& out, std::ostream& err) {
    // A failure earlier in the run shows here too: the stream's error state stays set once a flush
    // has failed, so this tests false even with nothing left to write.
    if (out.flush()) return status;
    err << format_report(Error(std::string(kOutputLost))) << std::flush;
    return 1;
}

std::string format_report(const Error& error) {
    std::string text = "Error: " + error.message() + "\n";
    const auto& causes = error.causes();
    if (causes.empty()) return text;
    text += "\nCaused by:\n";
    // A single cause stands without a number; two or more are numbered from 0.
    if (causes.size() == 1) return text + "    " + indent_lines(causes[0], "    ") + "\n";
    for (std::size_t i = 0; i < causes.size(); ++i) {
        // Five columns for the number plus the colon and space make seven, the width of the
        // indent, so further lines of a cause line up under its first.
        text += right_aligned(i, 5) + ": " + indent_lines(causes[i], "       ") + "\n";
    }
    return text;
}

}  // namespace kelmo
