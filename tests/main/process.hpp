#pragma once

#include <string>
#include <vector>

namespace kelmo::test {

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status; -1 when the process did not exit normally
};

// Runs the kelmo executable with exactly these arguments (argv[0] given separately, so a
// test can pretend the file has another name) and collects both streams.
ProcessResult run_kelmo(const std::vector<std::string>& args,
                        const std::string& argv0 = "kelmo");

}  // namespace kelmo::test
