#pragma once

#include <functional>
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

// Whether this test program runs under Valgrind (scripts/memcheck), which follows every
// child: its log file takes the lowest free descriptor in each child before the program's
// own code runs, so a descriptor closed for the child is open again there, and it manages
// the address space itself, so a limit on that says nothing.
bool under_valgrind();

// Runs body in a child process with the given streams and collects both of them; the
// child's exit status is what body returns.
ProcessResult run_in_child(const std::function<int()>& body, const Streams& streams = {});

// Runs the kelmo executable with exactly these arguments (argv[0] given separately, so a
// test can pretend the file has another name) and collects both streams. The child gets
// the default action for a broken pipe whatever the test program does with it.
ProcessResult run_kelmo(const std::vector<std::string>& args,
                        const std::string& argv0 = "kelmo");
ProcessResult run_kelmo(const std::vector<std::string>& args, const Streams& streams);

}  // namespace kelmo::test
