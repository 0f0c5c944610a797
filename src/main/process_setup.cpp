#include "main/process_setup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace kelmo {
namespace {

// Started with a standard descriptor closed, the next file the program opens would take
// its number, and lines meant for the terminal could land in a memory dump being written.
// /dev/null opened for reading holds each such place: writes to it still fail, and are
// reported as lost output.
Result<void> hold_closed_standard_descriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        // An open takes the lowest free number, and the lower ones are held by now.
        if (open("/dev/null", O_RDONLY) != fd) {
            return std::unexpected(Error(std::string("Failed to open /dev/null: ") +
                                         std::strerror(errno)));
        }
    }
    return {};
}

// SIGPIPE would end the run when a reader goes away, SIGXFSZ when a write passes the
// shell's file size limit (ulimit -f); ignored, the write fails with EPIPE or EFBIG, the
// run still does its work (the save included) and the failure is reported.
constexpr int kSignalsThatEndAWrite[] = {SIGPIPE, SIGXFSZ};

}  // namespace

Result<void> set_up_process() {
    if (Result<void> held = hold_closed_standard_descriptors(); !held) return held;
    for (const int signal : kSignalsThatEndAWrite) std::signal(signal, SIG_IGN);
    return {};
}

}  // namespace kelmo
