#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelmo::test {

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status; -1 when the process did not exit normally
    int signal = 0;   // the signal that ended the process; 0 when it exited
    std::vector<std::string> writes{};  // for Output::packets: each write to standard output
};

// Where the child's standard output goes: a pipe the test reads, the full device (every
// write fails with "no space"), nowhere (the descriptor is closed), a pipe whose reader
// has gone before the child starts (every write breaks the pipe), a file under a file
// size limit of kSmallFileBytes (as after ulimit -f; the test does not read it), the
// file Streams::file, made empty first, or a socket that keeps the bounds of each write
// (SOCK_SEQPACKET), so that the test sees how the output was cut into writes.
enum class Output { captured, full_device, closed, reader_gone, small_file, file, packets };
constexpr long kSmallFileBytes = 16;

// How the child starts; by default as from a shell with both outputs collected.
struct Streams {
    Output out = Output::captured;
    bool close_input = false;
    bool close_error = false;  // then err stays empty
    std::string file = {};     // for Output::file
};

// Whether this test program runs under Valgrind (scripts/memcheck), which follows every
// child: its log file takes the lowest free descriptor in each child before the program's
// own code runs, so a descriptor closed for the child is open again there, and it manages
// the address space itself, so a limit on that says nothing.
bool under_valgrind();

// Runs body in a child process with the given streams and collects both of them; the
// child's exit status is what body returns. The child starts as a new process from a
// shell would: a broken pipe and a write beyond the file size limit have their default
// actions, and standard output, being no terminal, buffers whole blocks, whatever the
// test program does with its own.
ProcessResult run_in_child(const std::function<int()>& body, const Streams& streams = {});

// As run_in_child, for a body that never ends: once the child's standard output (the pipe,
// or the file of Output::file) holds awaited, or after two minutes without it, the child
// is sent signal. out is what the pipe or the file holds once the child has gone.
ProcessResult stop_once_printed(const std::function<int()>& body, const Streams& streams,
                                const std::string& awaited, int signal);

// Runs the kelmo executable with exactly these arguments (argv[0] given separately, so a
// test can pretend the file has another name) and collects both streams.
ProcessResult run_kelmo(const std::vector<std::string>& args,
                        const std::string& argv0 = "kelmo");
ProcessResult run_kelmo(const std::vector<std::string>& args, const Streams& streams);

}  // namespace kelmo::test
