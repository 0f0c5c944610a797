/*
 * Forks a child, points its standard streams at pipes or substitutes, reads both pipes until they
 * end and only then waits for the exit status. Running the executable is the same path with a body
 * that calls execv. A status of -1 stands for a child that never started or was killed by a
 * signal.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelmo::test {

namespace {

// Does one read per call, so the caller must have polled first. End of file and a read error both
// close the descriptor and set it to -1, which is how the loop in run_in_child learns that this
// stream is finished.
void drain(int& fd, std::string& into) {
    std::array<char, 4096> buffer;
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(n));
    } else {
        close(fd);
        fd = -1;
    }
}

// In the child, before its body: only plain system calls.
void set_up_child(const Streams& streams, int out_write, int err_write) {
    // An ignored signal stays ignored across exec, so the default is restored here.
    std::signal(SIGPIPE, SIG_DFL);
    switch (streams.out) {
    case Output::captured:
    case Output::reader_gone:
        dup2(out_write, STDOUT_FILENO);
        break;
    case Output::full_device: {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0) _exit(126);
        dup2(full, STDOUT_FILENO);
        close(full);
        break;
    }
    case Output::closed:
        close(STDOUT_FILENO);
        break;
    }
    dup2(err_write, STDERR_FILENO);
    close(out_write);
    close(err_write);
    if (streams.close_input) close(STDIN_FILENO);
    // With the pipe's write end already closed above, this drops the last copy and the parent sees
    // end of file at once.
    if (streams.close_error) close(STDERR_FILENO);
}

ProcessResult launch(const std::vector<std::string>& args, const std::string& argv0,
                     const Streams& streams) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(argv0.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return run_in_child(
        [&] {
            execv(KELMO_EXE, argv.data());
            // Reached only when execv fails; 127 is also the shell's status for a command not
            // found.
            return 127;
        },
        streams);
}

}  // namespace

ProcessResult run_in_child(const std::function<int()>& body, const Streams& streams) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
    // Closed before the fork, so that no reader is left anywhere once the child writes.
    if (streams.out == Output::reader_gone) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    // What the test program has buffered must not be written a second time by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (out_pipe[0] >= 0) close(out_pipe[0]);
        close(err_pipe[0]);
        set_up_child(streams, out_pipe[1], err_pipe[1]);
        // _exit skips exit handlers and stream flushing, so a body that prints through buffered
        // streams must flush them itself.
        _exit(body());
    }
    // While the parent held these write ends, the pipes would never report end of file and the
    // loop below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProcessResult result;
    int fds[2] = {out_pipe[0], err_pipe[0]};
    // Both pipes are watched together: a child blocked on a full error pipe would otherwise hang a
    // parent waiting on its output.
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (poll(polled, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event counts, since a hangup may arrive as POLLHUP without POLLIN; poll skips
        // negative descriptors.
        if (fds[0] >= 0 && polled[0].revents != 0) drain(fds[0], result.out);
        if (fds[1] >= 0 && polled[1].revents != 0) drain(fds[1], result.err);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

bool under_valgrind() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr &&
           std::string_view(preload).find("vgpreload") != std::string_view::npos;
}

ProcessResult run_kelmo(const std::vector<std::string>& args, const std::string& argv0) {
    return launch(args, argv0, Streams{});
}

ProcessResult run_kelmo(const std::vector<std::string>& args, const Streams& streams) {
    return launch(args, "kelmo", streams);
}

}  // namespace kelmo::test
