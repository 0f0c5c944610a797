// The kelmo executable as a process, for everything that needs no identified firmware:
// help, version, usage errors, firmware files that are refused and images that are not
// identified. Both streams and the status are compared whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "testfw/testfw.hpp"

namespace kelmo::test {
namespace {

namespace fs = std::filesystem;

// The whole help text, compared byte for byte, so each space and line end counts. Adjacent
// literals join into one string: a piece that ends without \n, as in the --keys entry, continues
// on the same printed line.
constexpr const char* kHelp =
    "HP-12C CE / HP-15C CE / HP-16C CE firmware emulator using Unicorn CPU emulation\n"
    "Usage: kelmo [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -f,--firmware FILE REQUIRED   Firmware .bin file (your own; none is included)\n"
    "  --info                        Identify the firmware file and exit\n"
    "  --load FILE.16cmem|.15cmem    Restore a VoyagerSave .16cmem / .15cmem memory dump\n"
    "  --fmem                        Show f MEM after loading / before the keys\n"
    "  -k,--keys \"KEYS\" ...          Keys to press, separated by spaces, e.g. "
    "\"2147483647 GSB A\" (may be repeated)\n"
    "  --show                        Print the display after the keys\n"
    "  --trace                       Print the display after every key\n"
    "  --save FILE.16cmem|.15cmem    Save the calculator memory as a .16cmem / .15cmem dump "
    "at the end\n"
    "  --test FILE.txt ...           Run a test / key script file\n"
    "  --max-steps N                 Stop a key after this many Nut instructions (default: no "
    "limit; Ctrl+C also stops)\n"
    "  --count                       Print how many Nut instructions were executed\n"
    "  -h,--help                     Print this help message and exit\n"
    "  -V,--version                  Display program version information and exit\n"
    "\n"
    "Use --firmware to specify your firmware file. See README for details.\n";

// Builds all of standard error for a usage error around the one part that varies. The line it
// starts begins with a lower-case "error:", unlike the "Error:" of load_report, and both spellings
// are compared.
std::string usage_error(const std::string& message) {
    return "error: " + message +
           "\n\nUsage: kelmo [OPTIONS]\n\nRun with --help for more information.\n";
}

// The MD5 of the image that make_unidentified writes.
constexpr const char* kUnidentifiedMd5 = "3bd690cfad2835bb69d9559356cc31e3";

// Second line of --info for an image that is not identified. It goes to standard output with
// status 0 and carries its own line end, unlike the causes passed to load_report.
constexpr const char* kNotRecognised =
    "not recognised: this emulator supports HP-12C CE, HP-15C CE, and HP-16C CE firmware "
    "files\n";

// The cause for a file of the wrong size, without a line end because load_report adds it. Only the
// byte count varies; the accepted range is written out, so FirmwareFilesOfImpossibleSize must
// change along with it.
std::string size_message(std::uint64_t got) {
    return "firmware file is " + std::to_string(got) +
           " bytes (expected 114688..245760); an HP-12C CE / HP-15C CE / HP-16C CE firmware "
           "file is about 112 KB (114,688 bytes). Is this the right file?";
}

// One text for a bad stack pointer and for a bad reset vector alike. It has no line end, since
// load_report supplies that.
constexpr const char* kVectorMessage =
    "does not start with an ARM vector table for address 0x4000. It is not a plain firmware "
    "image for the HP-12C CE / HP-15C CE / HP-16C CE.";

// Builds all of standard error for a firmware file that fails to load. The path is inserted as it
// was typed, and the cause is indented by four spaces; when the file is not found, the cause
// repeats the path, which then appears twice.
std::string load_report(const std::string& path, const std::string& cause) {
    return "Error: Failed to load firmware: " + path + "\n\nCaused by:\n    " + cause + "\n";
}

// Googletest builds a new fixture object for each test, so each test has its own dir_ and the same
// file names can be used again in other tests.
class ProcessTest : public ::testing::Test {
protected:
    // Only joins the name to the directory and creates nothing, so it also serves for files that
    // must not exist.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A file of the given size whose first words are the stack pointer and reset vector.
    std::string write_image(const std::string& name, std::size_t size, std::uint32_t sp,
                            std::uint32_t reset) const {
        // Everything after the two words stays zero, which makes the contents, and with them the
        // MD5, depend on the arguments alone.
        std::vector<char> bytes(size, 0);
        // Stores both words with the low byte first, whatever the host's byte order: 0x20001000
        // becomes 00 10 00 20 and 0x4001 becomes 01 40 00 00. Below 8 bytes there is no room for
        // two words, so nothing is stored and the empty file of the size test causes no access
        // outside the vector.
        for (int i = 0; i < 4 && size >= 8; ++i) {
            bytes[i] = static_cast<char>(sp >> (8 * i));
            bytes[4 + i] = static_cast<char>(reset >> (8 * i));
        }
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a child process opens it.
        std::ofstream(path(name), std::ios::binary).write(bytes.data(), bytes.size());
        return path(name);
    }

    // Plausible size and vector table, but none of the three models' code.
    std::string make_unidentified() const {
        // 114688 is the smallest accepted size. A change to the size or to either word changes the
        // image's MD5, so kUnidentifiedMd5 must follow; the name plain.bin also stands in the
        // expected firmware lines.
        return write_image("plain.bin", 114688, 0x20001000, 0x4001);
    }

    testfw::TempDir dir_;
};

// Uses EXPECT rather than ASSERT, so a wrong status still shows what the child printed. The signal
// needs no check of its own: a child ended by one has status -1, which no caller expects. Failures
// are reported at these lines, which is why the loops add a SCOPED_TRACE.
void expect_result(const ProcessResult& result, const std::string& out, const std::string& err,
                   int status) {
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.status, status);
}

TEST_F(ProcessTest, NoArgumentsIsAUsageErrorForTheMissingFirmware) {
    expect_result(run_kelmo({}), "", usage_error("--firmware FILE is required"), 2);
}

// In the last call --show comes first and no firmware is given, yet the help still wins over the
// error for the missing option.
TEST_F(ProcessTest, HelpInBothFormsGoesToStandardOutputWithoutFirmware) {
    expect_result(run_kelmo({"--help"}), kHelp, "", 0);
    expect_result(run_kelmo({"-h"}), kHelp, "", 0);
    expect_result(run_kelmo({"--show", "-h"}), kHelp, "", 0);
}

// The version text is written out here and again in StandardOutputThatCannotBeWritten, so a new
// version number needs both places changed.
TEST_F(ProcessTest, VersionNamesKelmoWhateverTheExecutableIsCalled) {
    expect_result(run_kelmo({"--version"}), "kelmo 0.3.0\n", "", 0);
    expect_result(run_kelmo({"-V"}, "/usr/local/bin/some-other-name"), "kelmo 0.3.0\n", "", 0);
    expect_result(run_kelmo({}, "some-other-name"), "",
                  usage_error("--firmware FILE is required"), 2);
}

// The message is only the varying part, which usage_error completes. MaxStepsValuesThatAreNoNumber
// puts "-f fw" in front of args; UsageErrorsGoToStandardErrorWithStatus2 passes them unchanged.
struct UsageCase {
    std::vector<std::string> args;
    std::string message;
};

TEST_F(ProcessTest, UsageErrorsGoToStandardErrorWithStatus2) {
    // A word that starts with a dash is not taken as keys: right after -k it leaves the value
    // missing, and after "1" it is an unexpected argument. Arguments are counted from 1 without
    // argv[0]. The byte FF becomes one replacement character, and the three bytes of an encoded
    // surrogate become three. In "\xff.bin" the dot ends the hex escape; a hex digit there would
    // be read as part of it.
    const UsageCase cases[] = {
        {{"--firmware"}, "a value is required for --firmware FILE but none was given"},
        {{"-f", "--info"}, "a value is required for --firmware FILE but none was given"},
        {{"-f", "fw", "--keys"}, "a value is required for --keys \"KEYS\" but none was given"},
        {{"-f", "fw", "--keys", "--show"},
         "a value is required for --keys \"KEYS\" but none was given"},
        {{"-f", "fw", "-k", "-5"}, "a value is required for --keys \"KEYS\" but none was given"},
        {{"-f", "fw", "--test"}, "a value is required for --test FILE.txt but none was given"},
        {{"-f", "fw", "--load", "a", "-"}, "unexpected argument \"-\""},
        {{"-f", "fw", "--shw"}, "unexpected argument \"--shw\""},
        {{"-f", "fw", "-x"}, "unexpected argument \"-x\""},
        {{"-f", "fw", "--info", "extra"}, "unexpected argument \"extra\""},
        {{"-f", "fw", "--load", "a", "b"}, "unexpected argument \"b\""},
        {{"stray", "-f", "fw"}, "unexpected argument \"stray\""},
        {{"-f", "fw", "-k", "1", "-5"}, "unexpected argument \"-5\""},
        {{"-f", "fw", "-k", "1", "--", "2"}, "unexpected argument \"--\""},
        {{"-f", "a", "-f", "b"}, "--firmware FILE cannot be given more than once"},
        {{"-f", "fw", "--load", "a", "--load=b"},
         "--load FILE.16cmem|.15cmem cannot be given more than once"},
        {{"-f", "fw", "--show", "--show"}, "--show cannot be given more than once"},
        {{"-f", "fw", "--count", "--trace", "--count"}, "--count cannot be given more than once"},
        {{"-f", "fw", "--max-steps", "1", "--max-steps", "2"},
         "--max-steps N cannot be given more than once"},
        {{"-f", "fw", "--show=1"}, "--show takes no value, but was given \"1\""},
        {{"-f", "fw", "--info=true"}, "--info takes no value, but was given \"true\""},
        {{"-f", "fw", "--trace="}, "--trace takes no value, but was given \"\""},
        {{"-f", "fw", "-h=1"}, "-h takes no value, but was given \"1\""},
        {{"-f", "fw\xff.bin"}, "argument 2 is not valid UTF-8: \"fw\xEF\xBF\xBD.bin\""},
        {{"-f", "fw", "-k", "\xED\xA0\x80"},
         "argument 4 is not valid UTF-8: \"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const UsageCase& c : cases) {
        // The rows have no names, so the arguments identify the one that failed.
        SCOPED_TRACE(testing::PrintToString(c.args));
        expect_result(run_kelmo(c.args), "", usage_error(c.message), 2);
    }
}

TEST_F(ProcessTest, MaxStepsValuesThatAreNoNumber) {
    // The value is judged digit by digit. 18446744073709551616 is 2^64, one too large for 64 bits.
    // Nineteen nines still fit and the twentieth overflows, so in "99999999999999999999x" the x is
    // never reached. An empty value gets the parser's message, whether given as a separate
    // argument or after the equals sign.
    const UsageCase cases[] = {
        {{"--max-steps", ""}, "invalid value \"\" for --max-steps N: cannot parse integer from "
                              "empty string"},
        {{"--max-steps="}, "invalid value \"\" for --max-steps N: cannot parse integer from "
                           "empty string"},
        {{"--max-steps", "12a4"},
         "invalid value \"12a4\" for --max-steps N: invalid digit found in string"},
        {{"--max-steps", "+"}, "invalid value \"+\" for --max-steps N: invalid digit found in "
                               "string"},
        {{"--max-steps=-1"}, "invalid value \"-1\" for --max-steps N: invalid digit found in "
                             "string"},
        {{"--max-steps", " 5"}, "invalid value \" 5\" for --max-steps N: invalid digit found "
                                "in string"},
        {{"--max-steps", "18446744073709551616"},
         "invalid value \"18446744073709551616\" for --max-steps N: number too large to fit in "
         "target type"},
        // Left to right: the overflow comes before the letter, the letter before the overflow.
        {{"--max-steps", "99999999999999999999x"},
         "invalid value \"99999999999999999999x\" for --max-steps N: number too large to fit "
         "in target type"},
        {{"--max-steps", "9x9999999999999999999"},
         "invalid value \"9x9999999999999999999\" for --max-steps N: invalid digit found in "
         "string"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Supplies the required option, so that a missing firmware is not a second error in these
        // rows.
        std::vector<std::string> args = {"-f", "fw"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        expect_result(run_kelmo(args), "", usage_error(c.message), 2);
    }
}

// With --info the run ends before a limit could matter, so status 0 shows just that the value was
// accepted. 18446744073709551615 is 2^64 - 1, the largest; the last value puts four zeros before
// it, which must not count towards an overflow.
TEST_F(ProcessTest, MaxStepsNumbersThatPassTheParse) {
    const std::string image = make_unidentified();
    const std::string out = "firmware: plain.bin  MD5 " + std::string(kUnidentifiedMd5) +
                            "  (unknown firmware layout)\n" + kNotRecognised;
    for (const char* value : {"0", "+5", "0007", "+000", "18446744073709551615",
                              "000018446744073709551615"}) {
        SCOPED_TRACE(value);
        expect_result(run_kelmo({"-f", image, "--info", "--max-steps", value}), out, "", 0);
    }
}

// The fields out, err and status are what the test can collect: out stays empty where standard
// output is not a pipe that the test reads, and err stays empty when standard error is closed.
struct StreamsCase {
    const char* name;
    std::vector<std::string> args;  // "{image}" stands for an unidentified image
    Streams streams;
    std::string out;
    std::string err;
    int status;
};

// Output that cannot be written ends every way alike: the report and status 1, never a
// silent success and never the end by a signal (a broken pipe, a file beyond the size
// limit). A closed descriptor is held by something that refuses writes, so the loss is
// still seen.
TEST_F(ProcessTest, StandardOutputThatCannotBeWritten) {
    const std::string image = make_unidentified();
    const std::string lost = "Error: Failed to write to standard output\n";
    const std::vector<std::string> info = {"-f", "{image}", "--info"};
    // The usage error keeps status 2 on a full device because it writes nothing to standard
    // output. With all three closed the report has nowhere to go, and only status 1 tells of the
    // loss. The size limit rows use the help and a run because the version line, at 12 bytes,
    // would fit within the 16 of kSmallFileBytes.
    const StreamsCase cases[] = {
        {"help to a full device", {"--help"}, {.out = Output::full_device}, "", lost, 1},
        {"version to a full device", {"-V"}, {.out = Output::full_device}, "", lost, 1},
        {"a run to a full device", info, {.out = Output::full_device}, "", lost, 1},
        {"a usage error leaves the output alone", {"--bogus"}, {.out = Output::full_device}, "",
         usage_error("unexpected argument \"--bogus\""), 2},
        {"help after the reader went", {"-h"}, {.out = Output::reader_gone}, "", lost, 1},
        {"a run after the reader went", info, {.out = Output::reader_gone}, "", lost, 1},
        {"version to a closed output", {"-V"}, {.out = Output::closed}, "", lost, 1},
        {"a run to a closed output", info, {.out = Output::closed}, "", lost, 1},
        {"input and output closed", {"-V"}, {.out = Output::closed, .close_input = true}, "",
         lost, 1},
        {"all three closed", info,
         {.out = Output::closed, .close_input = true, .close_error = true}, "", "", 1},
        {"a closed input is no matter", {"-V"}, {.close_input = true}, "kelmo 0.3.0\n", "", 0},
        {"help beyond the file size limit", {"--help"}, {.out = Output::small_file}, "", lost, 1},
        {"a run beyond the file size limit", info, {.out = Output::small_file}, "", lost, 1},
    };
    for (const StreamsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Under Valgrind the log file takes a descriptor closed for the child, so it would be open
        // again and the row would not test what its name says.
        const bool closes = c.streams.out == Output::closed || c.streams.close_input ||
                            c.streams.close_error;
        // Valgrind's log of the child is a file, which the file size limit would cut short.
        const bool limits = c.streams.out == Output::small_file;
        // Skips just this row; those with a full device or a departed reader still run under
        // Valgrind.
        if ((closes || limits) && under_valgrind()) continue;
        // A copy, because the table is const and the placeholder is replaced in place. Only an
        // argument equal to the whole placeholder is replaced.
        std::vector<std::string> args = c.args;
        for (std::string& arg : args) {
            if (arg == "{image}") arg = image;
        }
        expect_result(run_kelmo(args, c.streams), c.out, c.err, c.status);
    }
}

// The executable's own standard output: one write for each line of a run, and one for the
// help, which is printed in one piece.
TEST_F(ProcessTest, EachLineGoesOutInAWriteOfItsOwn) {
    const std::string image = make_unidentified();
    const Streams packets = {.out = Output::packets};
    const std::string firmware_line =
        "firmware: plain.bin  MD5 " + std::string(kUnidentifiedMd5) + "  (unknown firmware layout)\n";
    // Comparing the whole vector catches lines merged into one write as well as a line cut in two,
    // which the joined text in out would not show.
    EXPECT_EQ(run_kelmo({"-f", image, "--info"}, packets).writes,
              (std::vector<std::string>{firmware_line, kNotRecognised}));
    EXPECT_EQ(run_kelmo({"--help"}, packets).writes, std::vector<std::string>{kHelp});
}

TEST_F(ProcessTest, MissingOrUnreadableFirmwareFile) {
    const std::string missing = path("no such file.bin");
    // Status 1 marks a failure after the command line was accepted, against 2 for a usage error.
    expect_result(run_kelmo({"-f", missing}), "",
                  load_report(missing, "firmware file not found: " + missing), 1);
    // A folder is no regular file; the path is reported exactly as typed.
    const std::string folder = dir_.path().string() + "/./";
    expect_result(run_kelmo({"--firmware", folder, "--info"}), "",
                  load_report(folder, "firmware file not found: " + folder), 1);
    // An empty value after the equals sign counts as given, so this fails at loading, while a bare
    // --firmware is a usage error.
    expect_result(run_kelmo({"--firmware="}), "",
                  load_report("", "firmware file not found: "), 1);
}

TEST_F(ProcessTest, FirmwareFileWithoutReadPermission) {
    // Permission bits do not stop root from reading, so the expected failure would not occur.
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    const std::string locked = make_unidentified();
    fs::rename(locked, path("locked.bin"));
    fs::permissions(path("locked.bin"), fs::perms::none);
    // The file exists but cannot be opened, and the report is the same as for a missing one.
    expect_result(run_kelmo({"-f", path("locked.bin")}), "",
                  load_report(path("locked.bin"), "firmware file not found: " +
                                                      path("locked.bin")),
                  1);
}

TEST_F(ProcessTest, FirmwareFilesOfImpossibleSize) {
    // An empty file, then one byte below and one byte above the accepted range of 114688 to
    // 245760.
    for (const std::size_t size : {std::size_t{0}, std::size_t{114687}, std::size_t{245761}}) {
        SCOPED_TRACE(size);
        // Opening the stream for writing empties the file first, so the same name can serve for
        // each size.
        const std::string file = write_image("sized.bin", size, 0x20001000, 0x4001);
        expect_result(run_kelmo({"-f", file}), "", load_report(file, size_message(size)), 1);
        // The size is checked for --info too: it reports an unknown image but not a file that
        // fails to load.
        expect_result(run_kelmo({"-f", file, "--info"}), "",
                      load_report(file, size_message(size)), 1);
    }
}

TEST_F(ProcessTest, FirmwareFilesWithoutAPlausibleVectorTable) {
    struct Vectors {
        std::uint32_t sp;
        std::uint32_t reset;
    };
    // Each pair spoils one word and keeps the other as in make_unidentified. The stack pointers
    // lie just below 0x20000000 and just above 0x20010000. The reset vectors lie one below the
    // load address 0x4000 and at 0x4000 + 114688 = 0x20000, the first address after the image.
    for (const Vectors v : {Vectors{0x1FFFFFFF, 0x4001}, Vectors{0x20010001, 0x4001},
                            Vectors{0x20001000, 0x3FFF}, Vectors{0x20001000, 0x4000 + 114688}}) {
        SCOPED_TRACE(v.sp);
        SCOPED_TRACE(v.reset);
        const std::string file = write_image("vectors.bin", 114688, v.sp, v.reset);
        expect_result(run_kelmo({"-f", file, "--info"}), "", load_report(file, kVectorMessage),
                      1);
    }
}

// The same image that gives status 0 with --info ends with status 1 when it is to be run. The
// firmware line is already on standard output by then, and the refusal goes to standard error.
TEST_F(ProcessTest, UnidentifiedImageIsRefusedAfterItsDescription) {
    const std::string image = make_unidentified();
    expect_result(run_kelmo({"-f", image, "--keys", "1"}),
                  "firmware: plain.bin  MD5 " + std::string(kUnidentifiedMd5) +
                      "  (unknown firmware layout)\n",
                  "Error: Firmware not usable by this emulator\n\nCaused by:\n    firmware is not "
                  "a recognised HP-12C CE / HP-15C CE / HP-16C CE runner image\n",
                  1);
}

TEST_F(ProcessTest, InfoIgnoresEveryOtherOption) {
    const std::string image = make_unidentified();
    const std::string out = "firmware: plain.bin  MD5 " + std::string(kUnidentifiedMd5) +
                            "  (unknown firmware layout)\n" + kNotRecognised;
    expect_result(run_kelmo({"-f", image, "--info"}), out, "", 0);
    // Neither the dump to load, the script nor the dump to save exists: none is touched.
    const std::vector<std::string> others = {
        "--load", path("in.16cmem"), "--fmem", "-k", "1 ENTER", "2", "--show", "--trace",
        "--save", path("out.16cmem"), "--test", path("script.txt"), "--max-steps", "0",
        "--count"};
    // Tries --info both before and after the other options, since its effect must not depend on
    // its place. In the second order --firmware comes last as well.
    std::vector<std::string> before = {"-f", image, "--info"};
    before.insert(before.end(), others.begin(), others.end());
    expect_result(run_kelmo(before), out, "", 0);
    std::vector<std::string> after = others;
    after.insert(after.end(), {"--info", "--firmware", image});
    expect_result(run_kelmo(after), out, "", 0);
    // Matching output alone would not reveal a dump saved without a message.
    EXPECT_FALSE(fs::exists(path("out.16cmem")));
}

}  // namespace
}  // namespace kelmo::test
