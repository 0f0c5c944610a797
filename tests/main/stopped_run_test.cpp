// A run that never ends (a key that passes Nut instructions for ever, no --max-steps) and
// is stopped by a signal at its default action, as by a CI time-out or Ctrl+C: every line
// it printed before it stalled is in the file or the pipe it printed to, and the reader
// of a pipe has each line while the run is still going.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "main/cli.hpp"
#include "main/run.hpp"
#include "main/standard_output.hpp"
#include "process.hpp"
#include "session/test_files.hpp"
#include "testfw/testfw.hpp"

namespace kelmo::test {
namespace {

struct Case {
    const char* name;
    Output out;
    int signal;
};

constexpr Case kCases[] = {
    {"into a file, SIGTERM", Output::file, SIGTERM},
    {"into a pipe, SIGTERM", Output::captured, SIGTERM},
    {"into a file, SIGINT", Output::file, SIGINT},
};

TEST(StoppedRun, KeepsEveryLinePrintedBeforeTheStall) {
    const testfw::TempDir dir;
    const Firmware firmware = testfw::firmware("16C");
    // Key code 11 (GTO on the HP-16C) passes Nut instructions for ever.
    const std::string script = write_file(dir / "suite.txt", "keys 2\nexpect 12.\nkeys GTO\n");
    const auto parsed = parse_cli({"-f", firmware.path, "--trace", "-k", "1", "--show", "--test",
                                   script});
    ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
    const Cli& cli = std::get<Cli>(parsed);
    const std::string before_the_stall = "firmware: " + firmware.describe() + "\n" +
                                         "       1  1.         \n"
                                         "display: 1.         \n"
                                         "--- test file " + script + "\n" +
                                         "keys 2\n"
                                         "       2  12.        \n"
                                         "PASS  display = \"12.        \"\n"
                                         "keys GTO\n";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Streams streams = {.out = c.out, .file = dir / "out.txt"};

        const ProcessResult result = stop_once_printed(
            [&] { return run_with_firmware(cli, firmware, standard_output(), std::cerr); },
            streams, before_the_stall, c.signal);

        EXPECT_EQ(result.out, before_the_stall);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.signal, c.signal);
    }
}

}  // namespace
}  // namespace kelmo::test
