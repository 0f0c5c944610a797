// The run after identification, on the test firmware (tests/testfw/README.md): the order of
// its lines, the display line rules, the step limit, errors part-way and test files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "main/cli.hpp"
#include "main/run.hpp"
#include "session/test_files.hpp"
#include "testfw/testfw.hpp"

namespace kelmo {
namespace {

namespace fs = std::filesystem;

// Both streams and the status of a run inside the test process, captured through string streams
// with no child process.
struct RunResult {
    std::string out;
    std::string err;
    int status;
};

// The command line as the user writes it, after "--firmware".
Cli command_line(const Firmware& firmware, std::vector<std::string> args) {
    // The parser requires --firmware, so it goes in front of the options under test. The path
    // merely satisfies the parser: run_with_firmware gets the Firmware object itself as a separate
    // argument.
    args.insert(args.begin(), {"--firmware", firmware.path});
    auto parsed = parse_cli(args);
    if (!std::holds_alternative<Cli>(parsed)) {
        // A fatal assertion needs a function that returns void, so the failure is recorded and a
        // default Cli returned. The test then goes on, but it is already marked as failed.
        ADD_FAILURE() << "command line refused: " << std::get<ParseExit>(parsed).err;
        return Cli{};
    }
    return std::get<Cli>(parsed);
}

// The arguments pass through the real parser, so these tests cover how the options are read as
// well as how the run acts on them.
RunResult run_on(const Firmware& firmware, const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_with_firmware(command_line(firmware, args), firmware, out, err);
    return {out.str(), err.str(), status};
}

void expect_run(const RunResult& result, const std::string& out, const std::string& err,
                int status) {
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.status, status);
}

std::string count_line(std::uint64_t steps) {
    return "Nut instructions executed: " + std::to_string(steps) + "\n";
}

// Start-up routine, then ON and the clear key.
constexpr std::uint64_t kColdStartSteps = testfw::kInitSteps + 2 * testfw::kKeySteps;

// An image on which ON waits for ever, so that a cold start fails.
Firmware on_holds_firmware() {
    // Differs from the fixture's firmware in this one setting, so tests can contrast the two
    // images directly.
    testfw::Options options;
    options.config = testfw::kOnHolds;
    return testfw::firmware("16C", options);
}

class RunTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string write_file(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the path is returned. Binary mode keeps newlines and dump bytes as given.
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    // A memory dump whose X register holds 42, in the standard pool of the test firmware.
    std::string write_dump_42(const std::string& name) const {
        // A dump has to be exactly 2048 bytes long; the five-byte file in the session error test
        // shows the refusal.
        std::string bytes(2048, '\0');
        bytes[0x6F0] = 42;
        return write_file(name, bytes);
    }

    // Has to stay above header_, whose initializer calls fw_.describe(): members are initialized
    // in the order of their declaration.
    const Firmware fw_ = testfw::firmware("16C");
    // The first line of standard output for runs on fw_, so the expected texts begin with it, even
    // where the run fails afterwards.
    const std::string header_ = "firmware: " + fw_.describe() + "\n";
    testfw::TempDir dir_;
};

TEST_F(RunTest, OnlyTheFirmwareLineButTheCalculatorIsBuilt) {
    // Without options nothing shows whether a calculator exists. The second run proves it: its
    // count equals the start-up routine plus two keys, although no key was asked for.
    expect_run(run_on(fw_, {}), header_, "", 0);
    expect_run(run_on(fw_, {"--count"}), header_ + count_line(kColdStartSteps), "", 0);
}

TEST_F(RunTest, InfoOnAnIdentifiedImagePrintsOnlyTheFirmwareLine) {
    const std::string save = path("never.16cmem");
    // The key Q would fail and ON would hold on this image: neither is ever pressed.
    const Firmware holds = on_holds_firmware();
    // The missing count line shows that --info ends the run before a calculator is started; on
    // this image a cold start would fail with an error.
    expect_run(run_on(holds, {"--info", "-k", "Q", "--save", save, "--count"}),
               "firmware: " + holds.describe() + "\n", "", 0);
    EXPECT_FALSE(fs::exists(save));
}

TEST_F(RunTest, EveryOptionInTheOrderOfTheRun) {
    const std::string dump = write_dump_42("in.16cmem");
    // The comparison leaves trailing blanks aside: "84." passes although the display holds blanks
    // after the point.
    const std::string script = write_file("check.txt", "expect 84.\n");
    const std::string save = path("out.16cmem");
    // f MEM (f, then 0 held) and g 1 (held) are rolled back, so ENTER + adds 42 to itself.
    const std::uint64_t steps = kColdStartSteps + 4 * testfw::kKeySteps +
                                2 * testfw::kKeyEntrySteps;
    // The options stand almost in reverse, yet the output keeps the fixed order load, f MEM, keys,
    // display, test file, save, count. The two -k sequences do keep the order in which they were
    // typed. In the step sum the four full keys are f, g, ENTER and +, while the held 0 and 1 cost
    // kKeyEntrySteps each.
    expect_run(run_on(fw_, {"--count", "--save", save, "--test", script, "--show", "-k",
                            "ENTER +", "-k", "g 1", "--fmem", "--load", dump}),
               header_ +
                   "loaded " + dump + "\n"
                   "f MEM: P-63  r-46\n"
                   "  (while f 1 was held the display showed: HoLd-1)\n"
                   "display: 84.        \n"
                   "annunciators: PRGM\n"
                   "--- test file " + script + "\n"
                   "PASS  display = \"84.        \"\n"
                   "--- 1 passed, 0 failed\n"
                   "saved memory to " + save + "\n" +
                   count_line(steps),
               "", 0);
    EXPECT_EQ(fs::file_size(save), 2048u);
}

// A stream that keeps apart what each flush handed on.
class FlushRecorder : public std::streambuf {
public:
    std::vector<std::string> flushed;  // one entry per flush that had something to hand on
    std::string pending;

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            pending += traits_type::to_char_type(c);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        pending.append(text, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override {
        if (!pending.empty()) flushed.push_back(std::exchange(pending, {}));
        return 0;
    }
};

// Whatever stream the run is given, each line is handed on by itself once it is complete:
// the run's own lines, the session's trace, stopped and held-key lines, and every line of
// a test file.
TEST_F(RunTest, EveryLineIsHandedOnByItself) {
    const std::string dump = write_dump_42("in.16cmem");
    const std::string script = write_file("all.txt",
                                          "show\nfmem\nfmem P-63  r-46\nann\nann =\nexpect 9.\n"
                                          "keys 1\nsave s.16cmem\nreset\nload s.16cmem\n");
    // BIN is the slow key, which the limit stops; g 1 is held; OCT lights annunciators.
    const Cli cli = command_line(fw_, {"--load", dump, "--fmem", "--trace", "--max-steps",
                                       "1000", "-k", "g 1 OCT", "-k", "BIN", "--show", "--test",
                                       script, "--save", path("out.16cmem"), "--count"});
    FlushRecorder recorder;
    std::ostream out(&recorder);
    std::ostringstream err;

    EXPECT_EQ(run_with_firmware(cli, fw_, out, err), 1);

    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(recorder.pending, "");
    std::string printed;
    for (const std::string& handed_on : recorder.flushed) {
        EXPECT_TRUE(handed_on.ends_with('\n') && handed_on.find('\n') == handed_on.size() - 1)
            << testing::PrintToString(handed_on);
        printed += handed_on;
    }
    // The run went to its end, through every kind of line.
    EXPECT_TRUE(printed.ends_with("saved memory to " + path("out.16cmem") + "\n" +
                                  count_line(kColdStartSteps)))
        << printed;
}

// Carries no error text or status, because each case here has to succeed with nothing on standard
// error.
struct DisplayCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // after the firmware line
};

TEST_F(RunTest, DisplayLineAfterTheKeys) {
    const std::string save = path("s.16cmem");
    const std::string dump = write_dump_42("d.16cmem");
    // An empty script makes no checks, yet its heading and a tally of zero are still printed, and
    // the run counts as a success.
    const std::string script = write_file("empty.txt", "");
    // A trace line has the key ending in column eight, two blanks, then the display untrimmed. The
    // display has ten positions and the point takes none of them, so "1." with its nine blanks is
    // eleven characters long while a blank display is ten.
    const std::string trace_1_2 =
        "       1  1.         \n"
        "       2  12.        \n";
    // Keys bring the display line by themselves unless --trace or --save is given, and --show
    // brings it back in both cases. The annunciator line appears just when something is lit: f
    // lights one, while the digits 1 and 2 light none.
    const DisplayCase cases[] = {
        {"no keys, no show", {}, ""},
        {"show after the cold start", {"--show"}, "display: 0.         \n"},
        {"keys imply the display", {"-k", "1 2"}, "display: 12.        \n"},
        {"a lit annunciator follows", {"-k", "f"}, "display: 0.         \nannunciators: f\n"},
        {"names in their order", {"-k", "OCT"}, "display: 0.         \nannunciators: C G PRGM\n"},
        {"trace replaces it", {"-k", "1 2", "--trace"}, trace_1_2},
        {"trace and show", {"-k", "1 2", "--trace", "--show"},
         trace_1_2 + "display: 12.        \n"},
        {"save replaces it", {"-k", "1 2", "--save", save}, "saved memory to " + save + "\n"},
        {"show and save", {"-k", "1 2", "--save", save, "--show"},
         "display: 12.        \nsaved memory to " + save + "\n"},
        {"load and fmem do not imply it", {"--load", dump, "--fmem"},
         "loaded " + dump + "\nf MEM: P-63  r-46\n"},
        // The dump holds the display registers too: all blank until a key redraws them.
        {"show after a load", {"--load", dump, "--show"},
         "loaded " + dump + "\ndisplay:           \n"},
        {"a test file does not imply it", {"--test", script},
         "--- test file " + script + "\n--- 0 passed, 0 failed\n"},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases save under this name and an existing file is refused, so the first dump has to
        // go. Where there is no file yet, the removal does nothing.
        fs::remove(save);
        expect_run(run_on(fw_, c.args), header_ + c.out, "", 0);
    }
}

// Reaching the limit is no error: the status stays 0 and standard error stays empty. In the first
// run the cold start and the key 3 fit into 50 steps each, and BIN does not. In the second run "4"
// and "5" are two values of one -k and thus two sequences, so 5 is still tried after 4 has
// stopped. The trace line of a stopped key comes before its notice.
TEST_F(RunTest, KeysThatHitTheStepLimitEndOnlyTheirOwnSequence) {
    // BIN is the test firmware's slow key; the 1 after it is never pressed, the 3 is.
    expect_run(run_on(fw_, {"--max-steps", "50", "-k", "BIN 1", "-k", "3"}),
               header_ +
                   "  stopped: --max-steps 50 Nut instructions used up; the calculator is "
                   "still busy\n"
                   "display: 3.         \n",
               "", 0);
    // A limit of 0 stops even the cold start's keys, so nothing ever draws "0.".
    expect_run(run_on(fw_, {"--max-steps", "0", "--trace", "-k", "4", "5"}),
               header_ +
                   "       4            \n"
                   "  stopped: --max-steps 0 Nut instructions used up; the calculator is "
                   "still busy\n"
                   "       5            \n"
                   "  stopped: --max-steps 0 Nut instructions used up; the calculator is "
                   "still busy\n",
               "", 0);
}

TEST_F(RunTest, AnErrorInTheMiddleEndsTheRunAtOnce) {
    // Its check would pass or fail with a visible line, so opening this file at all would show in
    // the output.
    const std::string script = write_file("never.txt", "expect 0.\n");
    const std::string save = path("never.16cmem");
    // An unknown key name ends the whole run, unlike the step limit, which ends just its sequence.
    // The traces of 1 and 2 are already out when Q fails; 4, 5, the display, the test file, the
    // save and the count are all dropped.
    expect_run(run_on(fw_, {"--trace", "-k", "1", "-k", "2 Q 4", "-k", "5", "--show", "--test",
                            script, "--save", save, "--count"}),
               header_ +
                   "       1  1.         \n"
                   "       2  12.        \n",
               "Error: unknown HP-16C key name: Q\n", 1);
    EXPECT_FALSE(fs::exists(save));
}

TEST_F(RunTest, FailedChecksStillSaveAndCountThenEndWithStatus1) {
    // After the keys 1 2 the first check matches and the second cannot, so the file yields one of
    // each. The first file's failure must not keep the second from running.
    const std::string failing = write_file("failing.txt",
                                           "keys 1 2\n"
                                           "expect 12.\n"
                                           "expect 13.\n");
    // The reset discards the 12. left by the first file, which is why 0. is expected. The final
    // count is that of one cold start, without the two keys pressed before.
    const std::string clean = write_file("clean.txt",
                                         "reset\n"
                                         "expect 0.\n");
    const std::string save = path("after.16cmem");
    // The reset in the second file starts the count afresh.
    expect_run(run_on(fw_, {"--test", failing, clean, "--save", save, "--count"}),
               header_ +
                   "--- test file " + failing + "\n"
                   "keys 1 2\n"
                   "PASS  display = \"12.        \"\n"
                   "FAIL  display = \"12.        \"  (expected \"13.\")\n"
                   "--- 1 passed, 1 failed\n"
                   "--- test file " + clean + "\n"
                   "reset (fresh calculator)\n"
                   "PASS  display = \"0.         \"\n"
                   "--- 1 passed, 0 failed\n"
                   "saved memory to " + save + "\n" +
                   count_line(kColdStartSteps),
               "", 1);
}

TEST_F(RunTest, SavingOverAnExistingFileIsReportedAfterTheTestLines) {
    const std::string failing = write_file("failing.txt", "expect 1.\n");
    // Given a content that is no dump, so that even a partial overwrite would be noticed below.
    const std::string existing = write_file("existing.16cmem", "keep me");
    // The refused save ends the run before the count line. The test lines are already out by then,
    // and the failed check adds no message of its own to standard error.
    expect_run(run_on(fw_, {"--test", failing, "--save", existing, "--count"}),
               header_ +
                   "--- test file " + failing + "\n"
                   "FAIL  display = \"0.         \"  (expected \"1.\")\n"
                   "--- 0 passed, 1 failed\n",
               "Error: " + existing +
                   " already exists; choose another name (nothing was overwritten)\n",
               1);
    // The file is read back because the message alone does not prove that opening it for the save
    // left the content in place.
    std::ifstream kept(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

TEST_F(RunTest, SessionErrorsArePlainOneLineReports) {
    const std::string short_dump = write_file("short.16cmem", "12345");
    // The load fails before f MEM is shown, so just the firmware line is printed.
    expect_run(run_on(fw_, {"--load", short_dump, "--fmem"}), header_,
               "Error: a .16cmem / .15cmem memory dump must be exactly 2048 bytes (got 5)\n", 1);
    // Comments and empty lines count towards the reported position: "clear" is the second line
    // with content, but the message says 3.
    const std::string script = write_file("bad.txt", "# first\n\nclear\n");
    expect_run(run_on(fw_, {"-k", "1", "--test", script, "--count"}),
               header_ + "display: 1.         \n--- test file " + script + "\n",
               "Error: " + script +
                   ":3: unknown command \"clear\" (try: load, keys, show, fmem, expect, ann, save, "
                   "reset)\n",
               1);
    // ON waits for ever on this image, so the cold start inside the session fails.
    const Firmware holds = on_holds_firmware();
    // The failure happens while the calculator is being started, before the key 1 gets its turn,
    // so the message names ON.
    expect_run(run_on(holds, {"-k", "1"}), "firmware: " + holds.describe() + "\n",
               "Error: key ON: the firmware is waiting for a timer or a key release (for example "
               "PSE in a program). The program runner cannot emulate timer waits.\n",
               1);
}

TEST_F(RunTest, UnidentifiedRecordIsRefusedWithItsCause) {
    // A copy of a good record with its identification taken away. The refusal thus rests on these
    // fields, and the expected first line comes from describe() on the altered copy.
    Firmware unknown = fw_;
    unknown.model.reset();
    unknown.runner = false;
    expect_run(run_on(unknown, {"-k", "1"}), "firmware: " + unknown.describe() + "\n",
               "Error: Firmware not usable by this emulator\n\nCaused by:\n    firmware is not a "
               "recognised HP-12C CE / HP-15C CE / HP-16C CE runner image\n",
               1);
}

TEST_F(RunTest, OutputThatCannotBeWrittenIsNoSuccess) {
    // The two runs end at different points, one right after the firmware line and the other after
    // the keys, and both have to notice the loss.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--info"}, std::vector<std::string>{"-k", "1"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::ostream lost(nullptr);  // every write fails, as on a full disk
        std::ostringstream err;
        // Both commands would end with status 0 on a working stream, so the 1 comes from the
        // failed writes alone.
        EXPECT_EQ(run_with_firmware(command_line(fw_, args), fw_, lost, err), 1);
        EXPECT_EQ(err.str(), "Error: Failed to write to standard output\n");
    }
}

// As after a reader that went away: the keys, the test file and the save all still happen,
// so the dump is the one that a run with its output intact saves.
TEST_F(RunTest, LostOutputStillRunsToTheSave) {
    const std::string script = write_file("check.txt", "keys 3\nexpect 123.\n");
    const auto args = [&](const std::string& save) {
        return std::vector<std::string>{"--trace", "-k", "1 2", "--test", script, "--save",
                                        save, "--count"};
    };
    std::ostream lost(nullptr);
    std::ostringstream err;
    EXPECT_EQ(run_with_firmware(command_line(fw_, args(path("lost.16cmem"))), fw_, lost, err), 1);
    EXPECT_EQ(err.str(), "Error: Failed to write to standard output\n");
    EXPECT_EQ(run_on(fw_, args(path("kept.16cmem"))).status, 0);
    EXPECT_EQ(test::read_text(path("lost.16cmem")).size(), 2048u);
    EXPECT_EQ(test::read_text(path("lost.16cmem")), test::read_text(path("kept.16cmem")));
}

}  // namespace
}  // namespace kelmo
