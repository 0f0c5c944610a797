/*
 * Runs short calculator scripts through a Session built on the test firmware and compares what
 * comes out with an expected text. A test writes a script file, calls run_test_file on it, and
 * turns the printed lines plus the returned counts or error into one string, so order, wording and
 * outcome are checked together. The sessions print into the fixture's one stream, which has to be
 * emptied before a run or the earlier output would be compared too. Most tests go through
 * expect_run; those that need another path, folder or link repeat its steps by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "session/session.hpp"
#include "test_files.hpp"
#include "testfw/testfw.hpp"

namespace kelmo {
namespace {

// Tail of the unknown-command error, kept once because several expected texts end in it. A change
// to the command list in that message has to be repeated here.
constexpr const char* kTry = " (try: load, keys, show, fmem, expect, ann, save, reset)";

// What one script run printed and gave back, as one comparable text.
std::string transcript(const std::string& printed, const Result<TestCounts>& result) {
    std::string text = printed;
    // The last line tells the two outcomes apart: a script that ran to its end gives counts even
    // when checks failed, while one that was cut short gives only the error, without the counts so
    // far.
    if (result) {
        text += "=> " + std::to_string(result->passed) + " passed, " +
                std::to_string(result->failed) + " failed\n";
    } else {
        text += "=> error: " + result.error().message() + "\n";
    }
    return text;
}

// Replaces the matches from left to right. The search string must not be empty: an empty string is
// found at any position, so the loop would not come to an end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // searched string is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Scripts live in <root>/scripts and run with <root>/elsewhere as the current folder.
class TestScript : public ::testing::Test {
protected:
    // The root is made canonical because expected messages contain folder paths, and the session
    // reports the script's folder with links resolved. A temporary folder reached through a link
    // would otherwise give a different text.
    TestScript()
        : root_(std::filesystem::canonical(dir_.path())),
          scripts_(root_ / "scripts"),
          elsewhere_(root_ / "elsewhere") {
        std::filesystem::create_directory(scripts_);
        std::filesystem::create_directory(elsewhere_);
    }

    // Builds a session on the "16C" image; without an argument there is no step limit and the
    // image keeps its default options. What the session prints lands in out_.
    Session make_session(std::optional<std::uint64_t> max_steps = std::nullopt,
                         const testfw::Options& options = {}) {
        Result<Session> session =
            Session::create(testfw::firmware("16C", options), max_steps, false, out_);
        if (!session) ADD_FAILURE() << session.error().message();
        return std::move(*session);
    }

    // Writes the script and runs it by a path relative to the other folder; "{script}"
    // and "{base}" in the expected text stand for that path and the script's folder.
    void expect_run(Session& session, const std::string& script, const std::string& expected) {
        // The same file name is written again for each run, so a test can run several scripts one
        // after another. The path is absolute and does not depend on the current folder.
        test::write_file(scripts_ / "t.txt", script);
        const std::string path = "../scripts/t.txt";
        std::string got;
        {
            // The inner block keeps the changed current folder to the run itself. From elsewhere_,
            // the relative path leads up to the root and down into scripts_, so a dump wrongly
            // resolved against the current folder would end up in a different place.
            test::CurrentFolder in(elsewhere_);
            out_.str("");
            const Result<TestCounts> result = session.run_test_file(path);
            got = transcript(out_.str(), result);
        }
        // The two placeholders differ in form: messages about the script repeat the path as it was
        // passed in, while messages about its folder show the absolute one.
        std::string want = replace_all(expected, "{script}", path);
        want = replace_all(want, "{base}", scripts_.string());
        // A mismatch does not stop the test, so later runs and table cases still report. The
        // script is added because the transcript alone may not show which line went wrong.
        EXPECT_EQ(got, want) << "script:\n" << script;
    }

    // Uses a new session per call, so no keys or display carry over. Call the overload above to
    // run several scripts on one calculator.
    void expect_run(const std::string& script, const std::string& expected) {
        Session session = make_session();
        expect_run(session, script, expected);
    }

    // The order of these members matters: they are initialised from top to bottom, root_ reads
    // dir_, and the two folders below read root_. Being first, dir_ is also destroyed last.
    testfw::TempDir dir_;
    std::filesystem::path root_;
    std::filesystem::path scripts_;
    std::filesystem::path elsewhere_;
    std::ostringstream out_;
};

// Shows where the commands differ. "expect" takes "=" as part of the wanted text, so "=123."
// fails, while "ann" and "fmem" drop one leading "=" and "ann ==C G PRGM" still looks for "=C G
// PRGM". A bare "ann" prints, but "ann =" checks for no annunciators. Runs of spaces do not matter
// in a comparison, and "show" adds an annunciator line only when some are lit. Failed checks do
// not end the script: 6 pass and 5 fail.
TEST_F(TestScript, EveryCommandWithItsLinesAndCounts) {
    expect_run(
        "# a comment line\n"
        "keys 1 2 3     # the comment goes before the trim\n"
        "show\n"
        "expect 123.\n"
        "expect    123.   \n"
        "expect 12\n"
        "expect =123.\n"
        "ann\n"
        "ann =\n"
        "keys OCT\n"
        "ann = C  G PRGM\n"
        "ann C\n"
        "ann ==C G PRGM\n"
        "show with words after it\n"
        "fmem\n"
        "fmem =  P-63 r-46  \n"
        "fmem P-63\n"
        "keys\n"
        "reset and words\n"
        "expect 0.\n"
        "ann\n",
        "keys 1 2 3\n"
        "display: 123.       \n"
        "PASS  display = \"123.       \"\n"
        "PASS  display = \"123.       \"\n"
        "FAIL  display = \"123.       \"  (expected \"12\")\n"
        "FAIL  display = \"123.       \"  (expected \"=123.\")\n"
        "annunciators: (none)\n"
        "PASS  annunciators = \"\"\n"
        "keys OCT\n"
        "PASS  annunciators = \"C G PRGM\"\n"
        "FAIL  annunciators = \"C G PRGM\"  (expected \"C\")\n"
        "FAIL  annunciators = \"C G PRGM\"  (expected \"=C G PRGM\")\n"
        "display: 123.       \n"
        "annunciators: C G PRGM\n"
        "f MEM: P-63  r-46\n"
        "PASS  f MEM = \"P-63  r-46\"\n"
        "FAIL  f MEM = \"P-63  r-46\"  (expected \"P-63\")\n"
        "keys \n"
        "reset (fresh calculator)\n"
        "PASS  display = \"0.         \"\n"
        "annunciators: (none)\n"
        "=> 6 passed, 5 failed\n");
}

// One script with its whole transcript; the name serves only to label a failure.
struct LineCase {
    const char* name;
    std::string script;
    std::string expected;
};

// The head ends right after the quoted word; this adds the command list and the line feed that
// transcript puts after an error.
std::string unknown_command_end(const std::string& head) { return head + kTry + "\n"; }

// A line ends at a line feed, and a carriage return before it is trimmed; a lone one stays inside
// the text, so "expect 0.\rexpect 1.\r" is a single check. Only a plain space ends the command
// word, although other whitespace is trimmed around the arguments. A byte-order mark counts as
// part of the first word. Invalid UTF-8 refuses the whole file before any command, which is why
// "keys 1" is not echoed in that case.
TEST_F(TestScript, LinesCommentsAndCommandWords) {
    // One script is split into two literals because a hex escape takes in all hex digits that
    // follow: \xA0 directly before "0." would swallow the zero.
    const LineCase cases[] = {
        {"empty file", "", "=> 0 passed, 0 failed\n"},
        {"blank and comment lines", "\n   \n# keys 1\n\t# show\r\n", "=> 0 passed, 0 failed\n"},
        {"no checks", "keys 5\nshow\n", "keys 5\ndisplay: 5.         \n=> 0 passed, 0 failed\n"},
        {"CR LF endings, last line without a line feed", "keys 5\r\nexpect 5.\r\nexpect 6.",
         "keys 5\nPASS  display = \"5.         \"\n"
         "FAIL  display = \"5.         \"  (expected \"6.\")\n=> 1 passed, 1 failed\n"},
        {"lone CRs join one line", "expect 0.\rexpect 1.\r",
         "FAIL  display = \"0.         \"  (expected \"0.\\rexpect 1.\")\n"
         "=> 0 passed, 1 failed\n"},
        {"whitespace inside and around the expected words", "expect \xC2\xA0 0.\xE3\x80\x80\n",
         "PASS  display = \"0.         \"\n=> 1 passed, 0 failed\n"},
        {"byte-order mark", "\xEF\xBB\xBFkeys 1\n",
         unknown_command_end("=> error: {script}:1: unknown command \"\\u{feff}keys\"")},
        {"byte-order mark before a comment", "\xEF\xBB\xBF# hello\nkeys 1\n",
         unknown_command_end("=> error: {script}:1: unknown command \"\\u{feff}\"")},
        {"line number counts comments", "# one\n\n  # three\nkeys 1\nSHOW\nkeys 2\n",
         unknown_command_end("keys 1\n=> error: {script}:5: unknown command \"SHOW\"")},
        {"letter case matters", "Keys 1\n",
         unknown_command_end("=> error: {script}:1: unknown command \"Keys\"")},
        {"a tab does not end the word", "keys\t1\n",
         unknown_command_end("=> error: {script}:1: unknown command \"keys\\t1\"")},
        {"a no-break space does not end the word",
         "expect\xC2\xA0"
         "0.\n",
         unknown_command_end("=> error: {script}:1: unknown command \"expect\\u{a0}0.\"")},
        {"invalid UTF-8", "keys 1\nexpect \xFF\n",
         "=> error: Failed to read {script}: stream did not contain valid UTF-8\n"},
    };
    for (const LineCase& c : cases) {
        // The label lasts for one pass of the loop, so a failure inside expect_run names its case.
        SCOPED_TRACE(c.name);
        expect_run(c.script, c.expected);
    }
}

// The path is absolute, so no current folder needs to be set, and the message is expected to
// repeat it exactly.
TEST_F(TestScript, MissingScriptIsAReadFailure) {
    Session session = make_session();
    out_.str("");
    const Result<TestCounts> result = session.run_test_file((root_ / "none.txt").string());
    EXPECT_EQ(transcript(out_.str(), result), "=> error: Failed to read " +
                                                  (root_ / "none.txt").string() +
                                                  ": No such file or directory\n");
}

// The reset between save and load makes sure that 42 can only come from the dump. Progress lines
// show the name as the script wrote it, but the refused second save shows the resolved path. That
// refusal ends the script, so the last "expect" leaves no line and no counts follow.
TEST_F(TestScript, RelativeDumpPathsAreTakenFromTheScriptsFolder) {
    const std::string absolute = (root_ / "abs.16cmem").string();
    expect_run(
        "keys 4 2\n"
        "save saved.16cmem\n"
        "save " +
            absolute +
            "\n"
            "reset\n"
            "load saved.16cmem\n"
            "keys A\n"
            "expect 42.\n"
            "reset\n"
            "load " +
            absolute +
            "\n"
            "keys A\n"
            "expect 42.\n"
            "save saved.16cmem\n"
            "expect never reached\n",
        "keys 4 2\n"
        "saved saved.16cmem\n"
        "saved " +
            absolute +
            "\n"
            "reset (fresh calculator)\n"
            "load saved.16cmem\n"
            "keys A\n"
            "PASS  display = \"42.        \"\n"
            "reset (fresh calculator)\n"
            "load " +
            absolute +
            "\n"
            "keys A\n"
            "PASS  display = \"42.        \"\n"
            "=> error: {base}/saved.16cmem already exists; choose another name (nothing was "
            "overwritten)\n");
    EXPECT_TRUE(std::filesystem::exists(scripts_ / "saved.16cmem"));
    // The run had elsewhere_ as its current folder, so a file here would mean the relative name
    // was resolved against the wrong one.
    EXPECT_FALSE(std::filesystem::exists(elsewhere_ / "saved.16cmem"));
}

// An empty name joined to the script's folder gives the folder itself with a trailing slash.
// Loading then fails because it is a directory, and saving because it already exists.
TEST_F(TestScript, EmptyDumpPathNamesTheScriptsFolder) {
    expect_run("load\n", "=> error: Failed to read {base}/: Is a directory\n");
    expect_run("save\n",
               "=> error: {base}/ already exists; choose another name (nothing was "
               "overwritten)\n");
}

TEST_F(TestScript, ScriptFolderIsMadeCanonical) {
    // Through a link, and with a detour, the folder still resolves to the real one.
    std::filesystem::create_directory_symlink(scripts_, root_ / "link");
    // The dump is deliberately never created: the read error then spells out the folder that was
    // used.
    test::write_file(scripts_ / "t.txt", "load missing.16cmem\n");
    Session session = make_session();
    test::CurrentFolder in(elsewhere_);
    // Both spellings lead to scripts_, the second after stepping out of elsewhere_ and through
    // "./", so the same message is expected for both.
    for (const std::string path : {"../link/t.txt", "../elsewhere/../link/./t.txt"}) {
        out_.str("");
        const Result<TestCounts> result = session.run_test_file(path);
        EXPECT_EQ(transcript(out_.str(), result), "=> error: Failed to read " +
                                                      (scripts_ / "missing.16cmem").string() +
                                                      ": No such file or directory\n");
    }
}

TEST_F(TestScript, FolderNameThatIsNotUtf8IsUsedAsItIsOnDisk) {
    // The script is reached through a link; its real folder's name has a byte that is not
    // UTF-8, and a folder named by the name's text form exists as well.
    const std::filesystem::path real = root_ / "bad\xFF" "dir";
    // The name as messages print it, with the invalid byte shown as U+FFFD. Since this folder
    // really exists, using the printed form as a path would succeed unnoticed without the checks
    // below.
    const std::filesystem::path text_form = root_ / "bad\uFFFD" "dir";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory(text_form);
    std::filesystem::create_directory_symlink(real, root_ / "link");
    // The second save of the same name is there to fail, because its message is what reveals how
    // the folder is printed.
    test::write_file(real / "t.txt",
                     "keys 4 2\nsave out.16cmem\nreset\nload out.16cmem\nkeys A\nexpect 42.\n"
                     "save out.16cmem\n");
    Session session = make_session();
    test::CurrentFolder in(elsewhere_);
    out_.str("");
    const Result<TestCounts> result = session.run_test_file("../link/t.txt");
    EXPECT_EQ(transcript(out_.str(), result),
              "keys 4 2\nsaved out.16cmem\nreset (fresh calculator)\nload out.16cmem\nkeys A\n"
              "PASS  display = \"42.        \"\n"
              "=> error: " +
                  (text_form / "out.16cmem").string() +
                  " already exists; choose another name (nothing was overwritten)\n");
    // Together these two checks prove that the dump went to the folder with the raw byte, even
    // though the message names the other one.
    EXPECT_TRUE(std::filesystem::exists(real / "out.16cmem"));
    EXPECT_TRUE(std::filesystem::is_empty(text_form));

    // A dump missing from the real folder is not looked for under the text form, where one
    // lies; the read failure shows the text form.
    test::write_file(text_form / "missing.16cmem", std::string(2048, '\0'));
    // Only the text-form folder holds this dump, so a lookup by the printed name would find a file
    // and the expected "No such file" error would not appear.
    test::write_file(real / "load.txt", "load missing.16cmem\n");
    out_.str("");
    const Result<TestCounts> load = session.run_test_file("../link/load.txt");
    EXPECT_EQ(transcript(out_.str(), load),
              "=> error: Failed to read " + (text_form / "missing.16cmem").string() +
                  ": No such file or directory\n");
}

// A bare file name has no folder part, so the script's folder has to come from the current one.
// That is why this test enters scripts_ and not elsewhere_.
TEST_F(TestScript, BareScriptNameResolvesAgainstTheCurrentFolder) {
    test::write_file(scripts_ / "t.txt", "keys 9\nsave nine.16cmem\n");
    Session session = make_session();
    test::CurrentFolder in(scripts_);
    out_.str("");
    const Result<TestCounts> result = session.run_test_file("t.txt");
    EXPECT_EQ(transcript(out_.str(), result), "keys 9\nsaved nine.16cmem\n=> 0 passed, 0 failed\n");
    EXPECT_TRUE(std::filesystem::exists(scripts_ / "nine.16cmem"));
}

TEST_F(TestScript, ErrorsOfTheOperationsEndTheScriptUnchanged) {
    Session session = make_session();
    // The expected message comes from pressing the bad key directly. As an argument it is
    // evaluated before the script runs, so the passing "expect 0." also shows that a refused key
    // leaves the display alone. The "keys" line is echoed in full before the failure, but the 2
    // after the bad key is never pressed.
    expect_run(session, "expect 0.\nkeys 1 NOSUCH 2\nexpect never\n",
               "PASS  display = \"0.         \"\nkeys 1 NOSUCH 2\n=> error: " +
                   session.press_key("NOSUCH").error().message() + "\n");
    // The key before the bad one stays pressed.
    EXPECT_EQ(session.display(), "1.         ");
}

// BIN uses up the 1000 steps, which drops the rest of its line but is no error. The final 13 shows
// this: 1 was entered, 2 was skipped, and 3 from the next line still went in.
TEST_F(TestScript, StepLimitDoesNotEndTheScript) {
    Session session = make_session(1000);
    expect_run(session, "keys 1 BIN 2\nkeys 3\nexpect 13.\n",
               "keys 1 BIN 2\n"
               "  stopped: --max-steps 1000 Nut instructions used up; the calculator is still "
               "busy\n"
               "keys 3\n"
               "PASS  display = \"13.        \"\n"
               "=> 1 passed, 0 failed\n");
}

// "show" prints the failure text, but the checks see an empty display. A bare "expect" therefore
// passes, and asking for the printed words fails.
TEST_F(TestScript, UnreadableDisplayShowsItsTextButExpectComparesEmpty) {
    testfw::Options options;
    options.page0 = 255;  // display registers past the end of SRAM
    Session session = make_session(std::nullopt, options);
    expect_run(session, "show\nexpect\nexpect error reading display\n",
               "display: error reading display\n"
               "PASS  display = \"\"\n"
               "FAIL  display = \"\"  (expected \"error reading display\")\n"
               "=> 1 passed, 1 failed\n");
}

// The 7 from the first script is still in the display when the second adds 1, giving 71. The
// counts start again with each run, so the second reports only its own check.
TEST_F(TestScript, StateCarriesOverFromOneScriptToTheNext) {
    Session session = make_session();
    expect_run(session, "keys 7\n", "keys 7\n=> 0 passed, 0 failed\n");
    expect_run(session, "keys 1\nexpect 71.\n",
               "keys 1\nPASS  display = \"71.        \"\n=> 1 passed, 0 failed\n");
}

}  // namespace
}  // namespace kelmo
