/*
 * Runs key sequences through a session and compares what it prints, and how each call ends, with
 * exact expected text. In the transcript test a table row gets one new session and its calls run
 * on it in order, so what one call leaves on the calculator is where the next begins. The other
 * tests look at the step counter, at how a token is split into key names, and at firmware whose
 * model text was removed. An outcome and an error are both turned into one string, so rows can
 * state either in the same way.
 */
#include "session/session.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "session/session_fixture.hpp"
#include "testfw/testfw.hpp"

namespace kelmo {
namespace {

// One call of keys: the sequence, everything it prints, and "done", "limit" or the error.
struct Call {
    std::string sequence;
    std::string printed;
    std::string result;
};

struct Case {
    const char* title;
    const char* model;
    // std::nullopt sets no limit. With a limit, a run that uses it up prints the stopped line and
    // ends with "limit".
    std::optional<std::uint64_t> max_steps;
    // When false, the lines for keys and annunciators are missing from printed, but the
    // held-display and stopped lines still appear.
    bool trace;
    // Nothing is reset between calls: in "held without prefix" the first call fails with 1 on the
    // display, and the 3 of the next call makes it 13.
    std::vector<Call> calls;
};

// The text contains the number, so it fits only rows whose max_steps is 100; the rows with a limit
// of 2 spell the line out.
const std::string kStopped100 =
    "  stopped: --max-steps 100 Nut instructions used up; the calculator is still busy\n";
// The HP-15C, the HP-12C and firmware without a model text are all expected to give this same
// message.
const std::string kFloatError = "FLOAT is an HP-16C display mode (use f FIX / SCI / ENG on the HP-15C)";

// The expected text stops where the call stopped. In "limit, traced" GTO uses up the steps, 2 is
// never pressed, and the 4 of the next call turns 1 into 14. A held display is reported when the
// call ends with "done"; a call cut short by an error or the limit does not print it, and the next
// call does not make up for it.
const Case kCases[] = {
    {"empty", "16C", std::nullopt, true, {{"", "", "done"}}},
    {"whitespace only", "16C", std::nullopt, true, {{" \t\u00A0\u3000\n", "", "done"}}},
    {"quiet", "16C", std::nullopt, false, {{"1 2 ENTER", "", "done"}}},
    {"traced keys", "16C", std::nullopt, true,
     {{"1 2 ENTER",
       "       1  1.         \n"
       "       2  12.        \n"
       "   ENTER  12.        \n",
       "done"}}},
    {"digit run", "15C", std::nullopt, true,
     {{"12 00 7",
       "       1  1.         \n"
       "       2  12.        \n"
       "       0  120.       \n"
       "       0  1,200.      \n"
       "       7  12,007.     \n",
       "done"}}},
    {"every kind of whitespace", "12C", std::nullopt, true,
     {{"  1\t2\u00A03\u3000\u2028 4\u0085 ",
       "       1  1.         \n"
       "       2  12.        \n"
       "       3  123.       \n"
       "       4  1,234.      \n",
       "done"}}},
    {"names as typed, field in characters", "16C", std::nullopt, true,
     {{"enter R↓ RDOWN x<>y",
       "   enter  0.         \n"
       "      R↓  0.         \n"
       "   RDOWN  0.         \n"
       "    x<>y  0.         \n",
       "done"}}},
    {"six-character name", "15C", std::nullopt, true, {{"SIGMA+", "  SIGMA+  0.         \n", "done"}}},
    {"annunciators line", "16C", std::nullopt, true,
     {{"g OCT",
       "       g  0.         \n"
       "          annunciators: g\n"
       "     OCT  0.         \n"
       "          annunciators: C G PRGM\n",
       "done"}}},
    {"FLOAT", "16C", std::nullopt, true,
     {{"FLOAT",
       "       f  0.         \n"
       "          annunciators: f\n"
       "     RCL  0.         \n",
       "done"},
      {"fLoAt", "       f  0.         \n          annunciators: f\n     RCL  0.         \n", "done"}}},
    {"not quite FLOAT", "16C", std::nullopt, true,
     {{"FLOATS", "", "unknown HP-16C key name: FLOATS"}, {"FLOA", "", "unknown HP-16C key name: FLOA"}}},
    {"FLOAT on the HP-15C", "15C", std::nullopt, true,
     {{"1 2 FLOAT 3", "       1  1.         \n       2  12.        \n", kFloatError}}},
    {"FLOAT on the HP-12C", "12C", std::nullopt, false, {{"float", "", kFloatError}}},
    {"no digit runs", "16C", std::nullopt, true,
     {{"1 12.5 2", "       1  1.         \n", "unknown HP-16C key name: 12.5"},
      {"-5", "", "unknown HP-16C key name: -5"},
      {"１２", "", "unknown HP-16C key name: １２"}}},
    {"not UTF-8", "16C", std::nullopt, true,
     {{"1 \xff\xfe 2", "       1  1.         \n", "key name is not valid UTF-8"}}},
    {"held after f, traced", "16C", std::nullopt, true,
     {{"5 f 0",
       "       5  5.         \n"
       "       f  5.         \n"
       "          annunciators: f\n"
       "       0  5.         \n"
       "  (while f 0 was held the display showed: P-63  r-46)\n",
       "done"}}},
    {"held after g, quiet; each call its own", "15C", std::nullopt, false,
     {{"g 1", "  (while f 1 was held the display showed: HoLd-1)\n", "done"},
      {"f 0 7", "  (while f 0 was held the display showed: P-63  r-46)\n", "done"},
      {"7", "", "done"}}},
    {"held without prefix", "16C", std::nullopt, true,
     {{"f 0 1 GSB 2",
       "       f  0.         \n"
       "          annunciators: f\n"
       "       0  0.         \n"
       "       1  1.         \n",
       "key GSB: the firmware is waiting for a timer or a key release (for example PSE in a "
       "program). The program runner cannot emulate timer waits."},
      {"3", "       3  13.        \n", "done"}}},
    {"limit, traced", "16C", 100, true,
     {{"1 GTO 2", "       1  1.         \n     GTO  1.         \n" + kStopped100, "limit"},
      {"4", "       4  14.        \n", "done"}}},
    {"limit, quiet, after a held key", "15C", 100, false,
     {{"f 0 GTO 2", kStopped100, "limit"}, {"3", "", "done"}}},
    {"limit inside a digit run", "12C", 2, true,
     {{"12 3",
       "       1  1.         \n"
       "  stopped: --max-steps 2 Nut instructions used up; the calculator is still busy\n",
       "limit"}}},
    {"limit with a lit annunciator", "16C", 2, true,
     {{"f",
       "       f  0.         \n"
       "          annunciators: f\n"
       "  stopped: --max-steps 2 Nut instructions used up; the calculator is still busy\n",
       "limit"}}},
};

// The text of the outcome on success, the error message on failure.
std::string result_text(const Result<RunOutcome>& outcome) {
    return outcome ? std::string(outcome_text(*outcome)) : outcome.error().message();
}

TEST(Keys, PrintWholeTranscripts) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.title);
        std::ostringstream out;
        // Created once per row, outside the loop over calls, because later calls depend on the
        // state left by earlier ones.
        Session session = test::start(c.model, out, test::Setup{c.max_steps, c.trace, {}});
        for (const Call& call : c.calls) {
            SCOPED_TRACE(call.sequence);
            // Empties the stream so that printed covers this call alone; otherwise the second call
            // would be compared with the text of both.
            out.str("");
            EXPECT_EQ(result_text(session.keys(call.sequence)), call.result);
            EXPECT_EQ(out.str(), call.printed);
        }
    }
}

TEST(Keys, LeaveTheRestOfTheSequenceUnpressed) {
    std::ostringstream out;
    Session session = test::start("16C", out, test::Setup{2, false, {}});
    // Taken after the start, so steps already counted by then do not enter the difference.
    const std::uint64_t steps = session.steps();
    EXPECT_EQ(result_text(session.keys("12 3")), "limit");
    EXPECT_EQ(session.steps(), steps + 3);  // the first digit's three arrivals alone
}

TEST(ExpandToken, SplitsDigitRunsAndFloat) {
    struct Row {
        const char* model;
        const char* token;
        // Left empty in rows that expect an error, where it is not compared.
        std::vector<std::string> keys;
        // nullptr when the token expands without an error.
        const char* error;
    };
    // Digits are split as characters, not read as a number, so "00" stays two keys and ten digits
    // give ten. A token that is neither plain ASCII digits nor FLOAT comes back whole, even if no
    // key has that name: "12.5" passes here and is refused only when keys tries to press it.
    const Row kRows[] = {
        {"16C", "FLOAT", {"f", "RCL"}, nullptr},
        {"16C", "float", {"f", "RCL"}, nullptr},
        {"16C", "Float", {"f", "RCL"}, nullptr},
        {"16C", "FLOATX", {"FLOATX"}, nullptr},
        {"16C", "2147483647", {"2", "1", "4", "7", "4", "8", "3", "6", "4", "7"}, nullptr},
        {"16C", "7", {"7"}, nullptr},
        {"15C", "00", {"0", "0"}, nullptr},
        {"15C", "12.5", {"12.5"}, nullptr},
        {"15C", "１２", {"１２"}, nullptr},
        {"12C", "x<>y", {"x<>y"}, nullptr},
        {"15C", "FLOAT", {}, "FLOAT is an HP-16C display mode (use f FIX / SCI / ENG on the HP-15C)"},
        {"12C", "fLOAT", {}, "FLOAT is an HP-16C display mode (use f FIX / SCI / ENG on the HP-15C)"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.model) + " " + row.token);
        std::ostringstream out;
        Session session = test::start(row.model, out);
        Result<std::vector<std::string>> keys = session.expand_token(row.token);
        if (row.error) {
            ASSERT_FALSE(keys.has_value());
            EXPECT_EQ(keys.error(), Error(row.error));
        } else {
            ASSERT_TRUE(keys.has_value()) << keys.error().message();
            EXPECT_EQ(*keys, row.keys);
        }
    }
}

// FLOAT belongs to the model text "16C" alone, not to the HP-16C tables that other texts get.
TEST(ExpandToken, FloatNeedsTheHp16cModelText) {
    Firmware firmware = testfw::firmware("16C");
    // Has to happen before create, which is given the firmware with its model text already gone.
    firmware.model.reset();
    std::ostringstream out;
    Result<Session> session = Session::create(firmware, std::nullopt, false, out);
    ASSERT_TRUE(session.has_value()) << session.error().message();
    // The error is the one for FLOAT, which shows that BSP before it was accepted.
    EXPECT_EQ(result_text(session->keys("BSP FLOAT")), kFloatError);
}

}  // namespace
}  // namespace kelmo
