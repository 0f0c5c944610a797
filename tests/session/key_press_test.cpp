#include "session/session.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "session/session_fixture.hpp"
#include "testfw/testfw.hpp"

namespace kelmo {
namespace {

using test::kZero;

constexpr std::string_view kTimerWait =
    ": the firmware is waiting for a timer or a key release (for example PSE in a program). "
    "The program runner cannot emulate timer waits.";

// The calculator as the test firmware keeps it: SRAM state and the display registers.
struct Machine {
    std::vector<std::uint8_t> state;
    std::vector<std::uint64_t> display;
    friend bool operator==(const Machine&, const Machine&) = default;
};

Machine machine(const Session& session) {
    return {test::calculator_state(session), test::display_registers(session)};
}

// One transition of the prefix machine, on the HP-16C test firmware after "1 2 ENTER 3".
// `before` brings the session into the "before" state; the mark is taken ahead of it.
// `result` is "done", "limit" or the error message of the key. With a probe, the probe
// key is one the firmware holds: it must roll the machine back to the mark.
struct Transition {
    const char* title;
    std::vector<std::string_view> before;
    std::string_view key;
    std::string_view result;
    bool pending_after;
    std::string_view display_after;
    std::string_view probe;
};

const Transition kTransitions[] = {
    {"idle, f", {}, "f", "done", true, "3.         ", "0"},
    {"idle, g", {}, "g", "done", true, "3.         ", "1"},
    {"idle, other key", {}, "5", "done", false, "35.        ", ""},
    {"idle, limit", {}, "GTO", "limit", false, "3.         ", ""},
    {"f, f", {"f"}, "f", "done", true, "3.         ", "0"},
    {"f, g", {"f"}, "g", "done", true, "3.         ", "1"},
    {"f, other key", {"f"}, "5", "done", false, "35.        ", ""},
    {"f, limit", {"f"}, "GTO", "limit", true, "3.         ", "0"},
    {"f, held key", {"f"}, "0", "done", false, "3.         ", ""},
    {"g, held key", {"g"}, "1", "done", false, "3.         ", ""},
    // Failures leave the prefix and the snapshot alone.
    {"f, unknown name", {"f"}, "x", "unknown HP-16C key name: x", true, "3.         ", "0"},
    {"f, firmware fault", {"f"}, "DEC", "Failed to start emulation: FETCH_UNMAPPED", true,
     "3.         ", "0"},
};

std::string result_text(const Result<RunOutcome>& outcome) {
    return outcome ? std::string(outcome_text(*outcome)) : outcome.error().message();
}

TEST(PressKey, FollowsThePrefixTransitions) {
    for (const Transition& t : kTransitions) {
        SCOPED_TRACE(t.title);
        std::ostringstream out;
        Session session = test::start("16C", out, test::Setup{100, false, {}});
        test::press(session, {"1", "2", "ENTER", "3"});
        const Machine mark = machine(session);
        test::press(session, t.before);
        const std::size_t held_before = session.held().size();

        EXPECT_EQ(result_text(session.press_key(t.key)), t.result);
        EXPECT_EQ(session.prefix_pending(), t.pending_after);
        EXPECT_TRUE(session.has_snapshot());
        EXPECT_EQ(session.display(), t.display_after);
        const bool held_now = t.key == "0" || t.key == "1";
        EXPECT_EQ(session.held().size(), held_before + (held_now ? 1 : 0));
        if (held_now) {
            EXPECT_EQ(machine(session), mark);
        }

        if (!t.probe.empty()) {
            Result<RunOutcome> probe = session.press_key(t.probe);
            ASSERT_TRUE(probe.has_value()) << probe.error().message();
            EXPECT_EQ(*probe, RunOutcome::done);
            EXPECT_FALSE(session.prefix_pending());
            EXPECT_EQ(session.held().size(), held_before + 1);
            EXPECT_EQ(machine(session), mark);
            EXPECT_EQ(session.display(), "3.         ");
        }
    }
}

TEST(PressKey, RecordsTheHeldDisplayUntrimmed) {
    std::ostringstream out;
    Session session = test::start("15C", out);
    test::press(session, {"f", "0", "g", "1"});
    const std::vector<HeldKey> expected = {{"0", "P-63  r-46"}, {"1", "HoLd-1    "}};
    EXPECT_EQ(session.held(), expected);
}

// After a rollback the next key takes a snapshot of its own: a later rollback returns there.
TEST(PressKey, SnapshotsAgainAfterARollback) {
    std::ostringstream out;
    Session session = test::start("12C", out);
    test::press(session, {"f", "0", "5"});
    const Machine after_five = machine(session);
    test::press(session, {"f", "0"});
    EXPECT_EQ(machine(session), after_five);
    EXPECT_EQ(session.display(), "5.         ");
}

// A key held with no prefix is an error naming the layout name, but what the display
// showed is kept; nothing is rolled back, and the next key starts the routine afresh.
TEST(PressKey, HeldWithoutPrefixIsATimerWait) {
    struct Case {
        const char* model;
        const char* typed;
        const char* canonical;
    };
    constexpr Case kCases[] = {
        {"16C", "gsb", "GSB"},
        {"15C", "SST", "SST"},
        {"12C", "YX", "y^x"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.model);
        std::ostringstream out;
        Session session = test::start(c.model, out);
        test::press(session, {"1", "2"});
        Result<RunOutcome> outcome = session.press_key(c.typed);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), Error("key " + std::string(c.canonical) + std::string(kTimerWait)));
        const std::vector<HeldKey> expected = {{c.canonical, "12.        "}};
        EXPECT_EQ(session.held(), expected);
        EXPECT_FALSE(session.prefix_pending());
        EXPECT_TRUE(session.has_snapshot());
        test::press(session, {"3"});
        EXPECT_EQ(session.display(), "123.       ");
        EXPECT_EQ(out.str(), "");
    }
}

// The prefix follows the canonical name: on the HP-16C "F" is a hexadecimal digit.
TEST(PressKey, PrefixDependsOnTheCanonicalName) {
    struct Case {
        const char* model;
        const char* typed;
        bool pending;
    };
    constexpr Case kCases[] = {
        {"16C", "F", false}, {"16C", "f", true}, {"16C", "G", true}, {"15C", "F", true},
        {"12C", "G", true},  {"12C", "CLX", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.typed);
        std::ostringstream out;
        Session session = test::start(c.model, out);
        test::press(session, {c.typed});
        EXPECT_EQ(session.prefix_pending(), c.pending);
    }
}

TEST(PressKey, AnUnknownNameChangesNothing) {
    std::ostringstream out;
    Session session = test::start("12C", out);
    test::press(session, {"4", "2"});
    const Machine before = machine(session);
    const std::uint64_t steps = session.steps();
    Result<RunOutcome> outcome = session.press_key("Σ");
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), Error("unknown HP-12C key name: Σ"));
    EXPECT_EQ(session.steps(), steps);
    EXPECT_EQ(machine(session), before);
    EXPECT_TRUE(session.held().empty());
}

// A key that stopped at the limit is abandoned: the next key runs from the routine's entry.
TEST(PressKey, StartsAfreshAfterTheLimit) {
    std::ostringstream out;
    Session session = test::start("15C", out, test::Setup{100, false, {}});
    const std::uint64_t steps = session.steps();
    Result<RunOutcome> outcome = session.press_key("GTO");
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, RunOutcome::limit);
    EXPECT_EQ(session.steps(), steps + 101);
    test::press(session, {"7"});
    EXPECT_EQ(session.display(), "7.         ");
    EXPECT_EQ(session.steps(), steps + 101 + testfw::kKeySteps);
}

}  // namespace
}  // namespace kelmo
