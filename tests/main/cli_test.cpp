// What a successful parse puts into Cli, the --max-steps number and the error report.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "main/cli.hpp"
#include "main/run.hpp"

namespace kelmo {
namespace {

// The starting point for the expected records: everything but the firmware path keeps its default.
Cli firmware_only(std::string path = "fw.bin") {
    Cli cli;
    cli.firmware = std::move(path);
    return cli;
}

struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    // Compared as a whole, so an option that disturbs an unrelated field also fails the case.
    Cli expected;
};

std::vector<ParseCase> parse_cases() {
    std::vector<ParseCase> cases;
    // Applies a change to a fresh baseline and returns the result, so a case states only the
    // fields in which it differs.
    const auto with = [](auto change) {
        Cli cli = firmware_only();
        change(cli);
        return cli;
    };
    cases.push_back({"only the firmware", {"--firmware", "fw.bin"}, firmware_only()});
    // Text following the letter in the same argument is the option's value.
    cases.push_back({"joined short value", {"-ffw.bin"}, firmware_only()});
    cases.push_back({"joined long value", {"--firmware=fw.bin"}, firmware_only()});
    // An equals sign with nothing after it supplies an empty value, which is different from a
    // missing one.
    cases.push_back({"empty joined value", {"--firmware="}, firmware_only("")});
    cases.push_back({"blanks kept", {"-f", " my fw .txt "}, firmware_only(" my fw .txt ")});
    // The keys option takes all arguments up to the next option, and a second occurrence appends
    // to the list instead of replacing it.
    cases.push_back({"keys of two occurrences",
                     {"-f", "fw.bin", "-k", "1", "2", "+", "-k", "ENTER"},
                     with([](Cli& c) { c.keys = {"1", "2", "+", "ENTER"}; })});
    // An argument is never split at blanks here: this gives one key string, while the next case
    // gives three.
    cases.push_back({"one value with blanks",
                     {"-f", "fw.bin", "-k", "2147483647 GSB A"},
                     with([](Cli& c) { c.keys = {"2147483647 GSB A"}; })});
    cases.push_back({"three values", {"-f", "fw.bin", "-k", "2147483647", "GSB", "A"},
                     with([](Cli& c) { c.keys = {"2147483647", "GSB", "A"}; })});
    // A single minus has no option letter after it, so it does not end the list.
    cases.push_back({"lone minus is a value", {"-f", "fw.bin", "-k", "5", "ENTER", "3", "-"},
                     with([](Cli& c) { c.keys = {"5", "ENTER", "3", "-"}; })});
    // A joined value does not close the list either: "2" still belongs to --keys, and -k3 then
    // adds the third entry.
    cases.push_back({"values after a joined one", {"-f", "fw.bin", "--keys=1", "2", "-k3"},
                     with([](Cli& c) { c.keys = {"1", "2", "3"}; })});
    // Empty strings count as entries, whether joined or given as separate arguments, and keep
    // their places.
    cases.push_back({"empty key value", {"-f", "fw.bin", "--keys=", "", "x"},
                     with([](Cli& c) { c.keys = {"", "", "x"}; })});
    // A repeated path is kept, so the same test file can appear twice, at the places where it was
    // given.
    cases.push_back({"tests in order", {"-f", "fw.bin", "--test", "a.txt", "b c.txt", "--test",
                                        "a.txt"},
                     with([](Cli& c) { c.test = {"a.txt", "b c.txt", "a.txt"}; })});
    // Brackets, commas and option names inside a value are the value's own text.
    cases.push_back({"bracketed keys", {"-f", "fw.bin", "-k", "[1,2]", "[x]", "--keys=[3]", "-k[]"},
                     with([](Cli& c) { c.keys = {"[1,2]", "[x]", "[3]", "[]"}; })});
    cases.push_back({"empty brackets end at the next option",
                     {"-f", "fw.bin", "-k", "[]", "--save", "o.16cmem"},
                     with([](Cli& c) {
                         c.keys = {"[]"};
                         c.save = "o.16cmem";
                     })});
    cases.push_back({"bracketed test path", {"-f", "fw.bin", "--test", "[a.txt]", "b.txt",
                                             "--test=[c]"},
                     with([](Cli& c) { c.test = {"[a.txt]", "b.txt", "[c]"}; })});
    cases.push_back({"info before bracketed keys", {"-f", "fw.bin", "--info", "-k", "[]"},
                     with([](Cli& c) {
                         c.info = true;
                         c.keys = {"[]"};
                     })});
    cases.push_back({"info after bracketed keys", {"-f", "fw.bin", "-k", "[]", "--info"},
                     with([](Cli& c) {
                         c.keys = {"[]"};
                         c.info = true;
                     })});
    cases.push_back({"commas kept", {"-f", "fw.bin", "-k", "1,2", "--test", "a,b"},
                     with([](Cli& c) {
                         c.keys = {"1,2"};
                         c.test = {"a,b"};
                     })});
    // A joined value is not examined for option names, so "--keys=-h" does not ask for help and
    // "-f--info" names a file without turning info on.
    cases.push_back({"an option's name as a joined value", {"--keys=-h", "--load=[a]", "-f--info"},
                     with([](Cli& c) {
                         c.firmware = "--info";
                         c.keys = {"-h"};
                         c.load = "[a]";
                     })});
    cases.push_back({"max-steps 0 is a limit", {"-f", "fw.bin", "--max-steps", "0"},
                     with([](Cli& c) { c.max_steps = 0; })});
    // One plus sign and leading zeros are accepted, and the number is still read as decimal: 0012
    // is 12, not an octal 10.
    cases.push_back({"max-steps with plus and zeros", {"-f", "fw.bin", "--max-steps=+0012"},
                     with([](Cli& c) { c.max_steps = 12; })});
    // This is 2^64 - 1, the largest value that the 64-bit field can hold.
    cases.push_back({"largest max-steps", {"-f", "fw.bin", "--max-steps", "18446744073709551615"},
                     with([](Cli& c) { c.max_steps = UINT64_MAX; })});
    // File names are not judged by their extension, and the required firmware option may come
    // last.
    cases.push_back({"any file names",
                     {"--load", "dump.bin", "--save", "my dump", "--test", "script.md", "-f",
                      "fw.bin"},
                     with([](Cli& c) {
                         c.load = "dump.bin";
                         c.save = "my dump";
                         c.test = {"script.md"};
                     })});
    // The arguments run in the reverse order of the assignments below, which shows that the fields
    // do not depend on a fixed order of options.
    cases.push_back({"every option",
                     {"--count", "--max-steps", "7", "--test", "t.txt", "--save", "s", "--trace",
                      "--show", "-k", "1", "--fmem", "--load", "l", "--info", "-f", "fw.bin"},
                     with([](Cli& c) {
                         c.info = true;
                         c.load = "l";
                         c.fmem = true;
                         c.keys = {"1"};
                         c.show = true;
                         c.trace = true;
                         c.save = "s";
                         c.test = {"t.txt"};
                         c.max_steps = 7;
                         c.count = true;
                     })});
    return cases;
}

TEST(ParseCli, FillsTheRecordInCommandLineOrder) {
    for (const ParseCase& c : parse_cases()) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_cli(c.args);
        // Checked first because std::get<Cli> throws when the variant holds an exit. ADD_FAILURE
        // and continue let the remaining cases run.
        if (const auto* exit = std::get_if<ParseExit>(&parsed)) {
            ADD_FAILURE() << "refused: " << exit->err;
            continue;
        }
        EXPECT_EQ(std::get<Cli>(parsed), c.expected);
    }
}

// Help and version come back as a status and text for the caller to print, with the error text
// left empty. Help works without a firmware option, so that requirement is not applied to it.
TEST(ParseCli, HelpAndVersionAreExitsWithStatus0) {
    const auto help = parse_cli({"-h"});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(help));
    EXPECT_EQ(std::get<ParseExit>(help).status, 0);
    EXPECT_TRUE(std::get<ParseExit>(help).out.starts_with(
        "HP-12C CE / HP-15C CE / HP-16C CE firmware emulator using Unicorn CPU emulation\n"));
    EXPECT_TRUE(std::get<ParseExit>(help).out.ends_with(
        "\nUse --firmware to specify your firmware file. See README for details.\n"));
    EXPECT_EQ(std::get<ParseExit>(help).err, "");
    const auto version = parse_cli({"-f", "fw.bin", "--version"});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(version));
    EXPECT_EQ(std::get<ParseExit>(version).status, 0);
    EXPECT_EQ(std::get<ParseExit>(version).out, "kelmo 0.3.0\n");
}

// Wraps a message in the frame shared by the usage errors, so the cases state only the part that
// varies.
std::string usage_error(const std::string& message) {
    return "error: " + message +
           "\n\nUsage: kelmo [OPTIONS]\n\nRun with --help for more information.\n";
}

struct ExitCase {
    std::vector<std::string> args;
    int status;
    std::string out;  // "help" stands for the whole help text
    std::string err;
};

// The walk goes from the left and stops at the first malformed argument or at the help or
// version option; repeats, the missing firmware and the --max-steps number are faults of
// the whole command line, so they never come before help or version.
TEST(ParseCli, HelpAndVersionActWhereTheWalkReachesThem) {
    // Taken from the parser itself: the table below tests when help appears, while the test above
    // checks how its text begins and ends.
    const ParseExit help = std::get<ParseExit>(parse_cli({"--help"}));
    // In a group of short options the first letter acts first, so -hV gives help and -Vh the
    // version. An option that needs a value takes the rest of its argument: in -fh the h is a file
    // name and the later -V acts, and in -kh it is a key, which leaves the missing firmware as the
    // fault. A separate -h is not taken as the value of -f, so that case fails with status 2.
    const ExitCase cases[] = {
        {{"-h", "--bogus"}, 0, "help", ""},
        {{"--help", "-f"}, 0, "help", ""},
        {{"--help", "--version"}, 0, "help", ""},
        {{"-h", "--show", "--show"}, 0, "help", ""},
        {{"--show", "--show", "-h"}, 0, "help", ""},
        {{"--max-steps", "x", "-h"}, 0, "help", ""},
        {{"-hV"}, 0, "help", ""},
        {{"-f", "fw", "-hk"}, 0, "help", ""},
        {{"-f", "fw", "--keys", "1", "--help", "\xff"}, 0, "help", ""},
        {{"--version", "--help"}, 0, "kelmo 0.3.0\n", ""},
        {{"-V", "--bogus"}, 0, "kelmo 0.3.0\n", ""},
        {{"-V", "--firmware"}, 0, "kelmo 0.3.0\n", ""},
        {{"-V", "--max-steps", "x"}, 0, "kelmo 0.3.0\n", ""},
        {{"-Vh"}, 0, "kelmo 0.3.0\n", ""},
        {{"--bogus", "-h"}, 2, "", usage_error("unexpected argument \"--bogus\"")},
        {{"-f", "-h"}, 2, "",
         usage_error("a value is required for --firmware FILE but none was given")},
        {{"-fh", "-V"}, 0, "kelmo 0.3.0\n", ""},
        {{"-k", "1", "-kh"}, 2, "", usage_error("--firmware FILE is required")},
        {{"-f", "fw", "-h=1", "-V"}, 2, "", usage_error("-h takes no value, but was given \"1\"")},
        {{"--version=", "-h"}, 2, "",
         usage_error("--version takes no value, but was given \"\"")},
    };
    for (const ExitCase& c : cases) {
        // Within kelmo, "testing" means GoogleTest's namespace only as long as no kelmo::testing
        // is declared. Including the firmware fixtures here would hide it and break this line.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto parsed = parse_cli(c.args);
        const auto* exit = std::get_if<ParseExit>(&parsed);
        if (exit == nullptr) {
            ADD_FAILURE() << "parsed as a command line";
            continue;
        }
        EXPECT_EQ(exit->status, c.status);
        EXPECT_EQ(exit->out, c.out == "help" ? help.out : c.out);
        EXPECT_EQ(exit->err, c.err);
    }
}

struct NumberCase {
    const char* text;
    std::uint64_t value;  // when reason is empty
    const char* reason;
};

TEST(ParseMaxSteps, FirstFaultFromTheLeftDecides) {
    constexpr const char* kEmpty = "cannot parse integer from empty string";
    constexpr const char* kDigit = "invalid digit found in string";
    constexpr const char* kLarge = "number too large to fit in target type";
    // Digits are added one at a time, and the first step to fail names the fault. For
    // 18446744073709551616 the first 19 digits times ten still fit, but adding the 6 overflows. An
    // x after that is never reached, so the number counts as too large, whereas an x after only 19
    // digits is an invalid digit. Leading zeros do not count towards the size. A second plus, any
    // minus, and digits outside ASCII are refused as invalid.
    const NumberCase cases[] = {
        {"0", 0, ""},
        {"+0", 0, ""},
        {"00000000000000000000000000001", 1, ""},
        {"18446744073709551615", UINT64_MAX, ""},
        {"+18446744073709551615", UINT64_MAX, ""},
        {"18446744073709551614", UINT64_MAX - 1, ""},
        {"", 0, kEmpty},
        {"+", 0, kDigit},
        {"++1", 0, kDigit},
        {"-0", 0, kDigit},
        {"1_000", 0, kDigit},
        {"0x10", 0, kDigit},
        {"12 ", 0, kDigit},
        {"\xD9\xA3", 0, kDigit},  // ARABIC-INDIC DIGIT THREE
        {"18446744073709551616", 0, kLarge},
        {"18446744073709551620", 0, kLarge},
        {"184467440737095516150", 0, kLarge},
        {"18446744073709551616x", 0, kLarge},
        {"1844674407370955161x6", 0, kDigit},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_max_steps(c.text);
        // An empty reason marks a case that must succeed; the value is compared only then.
        if (*c.reason == '\0') {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(*parsed, c.value);
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), c.reason);
        }
    }
}

TEST(FormatReport, PlainErrorIsOneLine) {
    EXPECT_EQ(format_report(Error("key not found: \"Q\"")), "Error: key not found: \"Q\"\n");
}

TEST(FormatReport, OneCauseIsIndentedByFour) {
    EXPECT_EQ(format_report(Error("Failed to load firmware: a.bin",
                                  {"firmware file not found: a.bin"})),
              "Error: Failed to load firmware: a.bin\n"
              "\n"
              "Caused by:\n"
              "    firmware file not found: a.bin\n");
    // A line break inside a cause keeps the indent, so its second line also starts with four
    // blanks.
    EXPECT_EQ(format_report(Error("outer", {"first\nsecond"})),
              "Error: outer\n\nCaused by:\n    first\n    second\n");
}

TEST(FormatReport, SeveralCausesAreNumberedFromZero) {
    // Eleven causes are needed to reach a two-digit number. Numbers are right-aligned in five
    // columns, so 0 has four blanks before it and 10 has three. The second line of a cause is
    // indented by seven, the five columns plus the colon and blank, and so lines up with the text
    // above it.
    const std::vector<std::string> causes = {"a", "b\nb2", "c", "d", "e", "f", "g", "h",
                                             "i", "j", "k"};
    EXPECT_EQ(format_report(Error("outer", causes)),
              "Error: outer\n"
              "\n"
              "Caused by:\n"
              "    0: a\n"
              "    1: b\n"
              "       b2\n"
              "    2: c\n"
              "    3: d\n"
              "    4: e\n"
              "    5: f\n"
              "    6: g\n"
              "    7: h\n"
              "    8: i\n"
              "    9: j\n"
              "   10: k\n");
}

}  // namespace
}  // namespace kelmo
