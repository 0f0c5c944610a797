// Every line reaches standard output in one write of its own, however long, so that a run
// stopped between two writes never leaves half a line and runs appending to one log never
// mix their lines. The child's output is a socket that keeps the bounds of each write.
#include <gtest/gtest.h>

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

// Each write as its length and its first and last bytes, so that a failure stays readable.
std::vector<std::string> outline(const std::vector<std::string>& writes) {
    std::vector<std::string> shown;
    for (const std::string& text : writes) {
        const std::string head = text.substr(0, 24);
        const std::string tail = text.size() > 24 ? "..." + text.substr(text.size() - 8) : "";
        shown.push_back(std::to_string(text.size()) + " bytes: " + head + tail);
    }
    return shown;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += part;
    return text;
}

TEST(WholeLines, EachLineIsOneWriteHoweverLong) {
    const testfw::TempDir dir;
    const Firmware firmware = testfw::firmware("16C");
    // Several times the C library's buffer of a few KiB.
    const std::string long_text(12000, 'x');
    const std::string script = write_file(
        dir / "long.txt", "expect " + long_text + "\nkeys 1\nexpect 1.\nfmem " + long_text + "\n");
    const auto parsed = parse_cli({"-f", firmware.path, "--test", script});
    ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
    const Cli& cli = std::get<Cli>(parsed);

    const ProcessResult result = run_in_child(
        [&] { return run_with_firmware(cli, firmware, standard_output(), std::cerr); },
        {.out = Output::packets});

    const std::vector<std::string> lines = {
        "firmware: " + firmware.describe() + "\n",
        "--- test file " + script + "\n",
        "FAIL  display = \"0.         \"  (expected \"" + long_text + "\")\n",
        "keys 1\n",
        "PASS  display = \"1.         \"\n",
        "FAIL  f MEM = \"P-63  r-46\"  (expected \"" + long_text + "\")\n",
        "--- 1 passed, 2 failed\n",
    };
    EXPECT_EQ(outline(result.writes), outline(lines));
    EXPECT_TRUE(result.out == joined(lines)) << "the lines differ, not only their writes";
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace kelmo::test
