#pragma once

#include <string>
#include <vector>

namespace kelmo::test {

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status; -1 when the process did not exit normally
};

// Where the child's standard output goes: a pipe the test reads, the full device (every
// write fails with "no space"), nowhere (the descriptor is closed), or a pipe whose reader
// has gone before the child starts (every write breaks the pipe).
enum class Output { captured, full_device, closed, reader_gone };

// How the child starts; by default as from a shell with both outputs collected.
struct Streams {
    Output out = Output::captured;
    bool close_input = false;
    bool close_error = false;  // then err stays empty
};

// False under Valgrind: its log file takes the lowest free descriptor in each child before
// the program's own code runs, so a descriptor closed for the child is open again there.
bool closed_descriptors_reach_the_program();

// Runs the kelmo executable with exactly these arguments (argv[0] given separately, so a
// test can pretend the file has another name) and collects both streams. The child gets
// the default action for a broken pipe whatever the test program does with it.
ProcessResult run_kelmo(const std::vector<std::string>& args,
                        const std::string& argv0 = "kelmo");
ProcessResult run_kelmo(const std::vector<std::string>& args, const Streams& streams);

}  // namespace kelmo::test
