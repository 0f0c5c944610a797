#include "session/session.hpp"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "session/session_fixture.hpp"
#include "testfw/testfw.hpp"

namespace kelmo {
namespace {

using test::kZero;

constexpr const char* kModels[] = {"16C", "15C", "12C"};

constexpr std::uint64_t kColdStartSteps = testfw::kInitSteps + 2 * testfw::kKeySteps;

// ON and the model's own clear key both reach the firmware; an HP-16C name on the
// HP-12C or HP-15C (or the reverse) would fail or press another key.
TEST(ColdStart, SwitchesOnAndClearsOnEveryModel) {
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        std::ostringstream out;
        Session session = test::start(model, out);
        EXPECT_EQ(session.display(), kZero);
        EXPECT_EQ(session.steps(), kColdStartSteps);
        EXPECT_TRUE(session.held().empty());
        EXPECT_FALSE(session.prefix_pending());
        EXPECT_TRUE(session.has_snapshot());
        Result<Annunciators> lit = session.annunciators();
        ASSERT_TRUE(lit.has_value()) << lit.error().message();
        EXPECT_EQ(*lit, Annunciators{});
        EXPECT_EQ(out.str(), "");
    }
}

// A key that stops at the limit does not stop the cold start: the clear key is still
// pressed, which shows in the count (each press stops at its (limit + 1)-th step).
TEST(ColdStart, GoesOnWhenAKeyStopsAtTheLimit) {
    struct Case {
        std::uint64_t max_steps;
        std::uint64_t steps;
        std::string_view display;
    };
    constexpr Case kCases[] = {
        {0, testfw::kInitSteps + 1 + 1, "          "},
        {1, testfw::kInitSteps + 2 + 2, "          "},
        {2, testfw::kInitSteps + 3 + 3, kZero},  // only the last step of each key is cut
        {3, kColdStartSteps, kZero},
    };
    for (const char* model : kModels) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(model) + " max_steps " + std::to_string(c.max_steps));
            std::ostringstream out;
            Result<Session> session =
                Session::create(testfw::firmware(model), c.max_steps, false, out);
            ASSERT_TRUE(session.has_value()) << session.error().message();
            EXPECT_EQ(session->steps(), c.steps);
            EXPECT_EQ(session->display(), c.display);
            EXPECT_EQ(session->max_steps(), c.max_steps);
        }
    }
}

TEST(ColdStart, AnOnKeyThatWaitsMeansNoSession) {
    std::ostringstream out;
    testfw::Options on_holds;
    on_holds.config = testfw::kOnHolds;
    Result<Session> session = Session::create(testfw::firmware("15C", on_holds), std::nullopt, false, out);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(),
              Error("key ON: the firmware is waiting for a timer or a key release (for example PSE "
                    "in a program). The program runner cannot emulate timer waits."));
    EXPECT_EQ(out.str(), "");
}

TEST(Reset, StartsAFreshCalculatorWithTheSameSettings) {
    std::ostringstream out;
    Session session = test::start("16C", out, test::Setup{50, true, {}});
    test::press(session, {"f", "0", "1", "2", "g"});
    ASSERT_EQ(session.held().size(), 1u);
    ASSERT_TRUE(session.prefix_pending());
    ASSERT_GT(session.steps(), kColdStartSteps);
    ASSERT_EQ(session.display(), "12.        ");

    ASSERT_TRUE(session.reset().has_value());
    EXPECT_EQ(session.steps(), kColdStartSteps);
    EXPECT_TRUE(session.held().empty());
    EXPECT_FALSE(session.prefix_pending());
    EXPECT_TRUE(session.has_snapshot());
    EXPECT_EQ(session.display(), kZero);
    EXPECT_EQ(test::calculator_state(session), std::vector<std::uint8_t>(testfw::kStateSize, 0));
    EXPECT_EQ(session.max_steps(), 50u);
    EXPECT_TRUE(session.trace());
    EXPECT_EQ(out.str(), "");

    // The new machine is the one that answers, still tracing and still limited.
    Result<RunOutcome> outcome = session.keys("3 GTO");
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, RunOutcome::limit);
    EXPECT_EQ(out.str(),
              "       3  3.         \n"
              "     GTO  3.         \n"
              "  stopped: --max-steps 50 Nut instructions used up; the calculator is still busy\n");
}

TEST(Reset, ForgetsAMemoryDumpWrittenIntoSram) {
    std::ostringstream out;
    Session session = test::start("12C", out);
    const std::vector<std::uint8_t> x42 = {42};
    ASSERT_TRUE(session.emulator()->write_mem(testfw::kStateStdAddr, x42).has_value());
    test::press(session, {"R/S"});
    ASSERT_EQ(session.display(), "42.        ");
    ASSERT_TRUE(session.reset().has_value());
    test::press(session, {"R/S"});
    EXPECT_EQ(session.display(), kZero);
}

// Byte n of the block at 0x40080014 and the flags it lights; bytes 4 to 31 never count.
TEST(Annunciators, ReadTheirBitsFromThePeripheralBytes) {
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        Annunciators lit;
    };
    constexpr Case kCases[] = {
        {{0x40, 0x42, 0x20, 0x01}, {true, true, true, true, true}},
        {{0x00, 0x02, 0x00, 0x00}, {false, true, false, false, false}},
        {{0x3F, 0xBD, 0xDF, 0xFE}, {}},
        {{0x40, 0x00, 0x00, 0x00}, {true, false, false, false, false}},
        {{0x00, 0x00, 0x20, 0x00}, {false, false, true, false, false}},
        {{0x00, 0x40, 0x00, 0x00}, {false, false, false, true, false}},
        {{0x00, 0x00, 0x00, 0x01}, {false, false, false, false, true}},
        {{0x00, 0x00, 0x00, 0x00}, {}},
    };
    std::ostringstream out;
    Session session = test::start("16C", out);
    for (const Case& c : kCases) {
        for (std::uint8_t rest : {0x00, 0xFF}) {
            SCOPED_TRACE(std::to_string(&c - kCases) + " rest " + std::to_string(rest));
            std::vector<std::uint8_t> block(kAnnunciatorSize, rest);
            std::copy(c.bytes.begin(), c.bytes.end(), block.begin());
            ASSERT_TRUE(session.emulator()->write_mem(kAnnunciatorAddr, block).has_value());
            Result<Annunciators> lit = session.annunciators();
            ASSERT_TRUE(lit.has_value()) << lit.error().message();
            EXPECT_EQ(*lit, c.lit);
        }
    }
}

TEST(Annunciators, ShowWhatTheFirmwareLit) {
    struct Case {
        const char* model;
        std::vector<std::string_view> keys;
        const char* names;
    };
    const Case kCases[] = {
        {"16C", {"f"}, "f"},
        {"15C", {"g"}, "g"},
        {"12C", {"f", "g"}, "g"},
        {"16C", {"OCT"}, "C G PRGM"},
        {"15C", {"TAN", "f"}, "f C G PRGM"},
        {"12C", {"%", "%"}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.names);
        std::ostringstream out;
        Session session = test::start(c.model, out);
        test::press(session, c.keys);
        Result<Annunciators> lit = session.annunciators();
        ASSERT_TRUE(lit.has_value()) << lit.error().message();
        EXPECT_EQ(lit->format_names(), c.names);
    }
}

// A rollback covers CPU and SRAM only: what was written to the annunciator bytes
// after the snapshot stays.
TEST(Annunciators, SurviveARollback) {
    std::ostringstream out;
    Session session = test::start("16C", out);
    test::press(session, {"OCT", "f"});  // C G PRGM, then f; the snapshot is from before f
    std::vector<std::uint8_t> block = test::read(session, kAnnunciatorAddr, 4);
    block[2] &= static_cast<std::uint8_t>(~0x20);  // C goes out while f is pending
    ASSERT_TRUE(session.emulator()->write_mem(kAnnunciatorAddr, block).has_value());
    test::press(session, {"0"});  // held: back to the state from before f
    ASSERT_EQ(session.held().size(), 1u);
    Result<Annunciators> lit = session.annunciators();
    ASSERT_TRUE(lit.has_value()) << lit.error().message();
    EXPECT_EQ(lit->format_names(), "G PRGM");
}

// g 1 lights PRGM during its hold; the rollback takes SRAM back to before g, PRGM stays.
TEST(Annunciators, StayAsTheHeldKeyLeftThemWhileSramRollsBack) {
    std::ostringstream out;
    Session session = test::start("15C", out);
    test::press(session, {"1", "2", "ENTER", "3"});
    const std::vector<std::uint8_t> sram = test::read(session, kSramBase, kSramSize);
    ASSERT_EQ(session.annunciators().value(), Annunciators{});

    test::press(session, {"g", "1"});

    ASSERT_EQ(session.held().size(), 1u);
    EXPECT_EQ(session.held().back(), (HeldKey{"1", "HoLd-1    "}));
    EXPECT_EQ(test::read(session, kSramBase, kSramSize), sram);
    EXPECT_EQ(session.display(), "3.         ");
    EXPECT_FALSE(session.prefix_pending());
    Result<Annunciators> lit = session.annunciators();
    ASSERT_TRUE(lit.has_value()) << lit.error().message();
    EXPECT_EQ(lit->format_names(), "PRGM");
    EXPECT_EQ(out.str(), "");
}

TEST(Steps, CountRolledBackKeysToo) {
    std::ostringstream out;
    Session session = test::start("15C", out);
    const std::uint64_t before = session.steps();
    test::press(session, {"f", "0"});
    EXPECT_EQ(session.steps(), before + testfw::kKeySteps + testfw::kKeyEntrySteps);
}

}  // namespace
}  // namespace kelmo
