#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "main/cli.hpp"
#include "main/run.hpp"

namespace {

// Started with a standard descriptor closed, the next file the program opens would take
// its number, and lines meant for the terminal could land in a memory dump being written.
// /dev/null opened for reading holds each such place: writes to it still fail, and are
// reported as lost output. On failure, the system's reason.
std::optional<std::string> hold_closed_standard_descriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        // An open takes the lowest free number, and the lower ones are held by now.
        if (open("/dev/null", O_RDONLY) != fd) return std::strerror(errno);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto failure = hold_closed_standard_descriptors()) {
        std::cerr << kelmo::format_report(kelmo::Error("Failed to open /dev/null: " + *failure))
                  << std::flush;
        return 1;
    }
    // A reader that goes away makes writes fail instead of ending the process, so the run
    // still does its work (the save included) and reports the lost output at the end.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = kelmo::parse_cli(args);
    if (auto* exit = std::get_if<kelmo::ParseExit>(&parsed)) {
        std::cout << exit->out;
        std::cerr << exit->err << std::flush;
        return kelmo::finish_output(exit->status, std::cout, std::cerr);
    }
    return kelmo::run(std::get<kelmo::Cli>(parsed), std::cout, std::cerr);
}
