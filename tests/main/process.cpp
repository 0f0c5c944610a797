#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "session/test_files.hpp"

namespace kelmo::test {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a child under Valgrind to print its first lines; reached only when a
// line that should have come never does.
constexpr auto kPatience = std::chrono::minutes(2);
constexpr int kPollMilliseconds = 20;

// A write larger than any line of a test, so that one packet is always read whole.
constexpr std::size_t kLargestPacket = std::size_t{1} << 20;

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

// One read is one write of the child's; MSG_TRUNC gives a packet's whole length, so a
// packet too large for the buffer shows as one that differs from what was written.
void drain_packet(int& fd, ProcessResult& result) {
    std::string packet(kLargestPacket, '\0');
    const ssize_t n = recv(fd, packet.data(), packet.size(), MSG_TRUNC);
    if (n > 0) {
        packet.resize(std::min(packet.size(), static_cast<std::size_t>(n)));
        result.out += packet;
        result.writes.push_back(std::move(packet));
    } else {
        close(fd);
        fd = -1;
    }
}

// The read ends of the child's standard output and error, and how the output is read.
struct Ends {
    int fds[2] = {-1, -1};
    bool packets = false;
};

// Waits up to timeout_ms (-1: for ever) and reads what has come on either stream; false
// when waiting itself fails.
bool drain_ready(Ends& ends, ProcessResult& result, int timeout_ms) {
    int (&fds)[2] = ends.fds;
    pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    const int ready = poll(polled, 2, timeout_ms);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    if (fds[0] >= 0 && polled[0].revents != 0) {
        if (ends.packets) {
            drain_packet(fds[0], result);
        } else {
            drain(fds[0], result.out);
        }
    }
    if (fds[1] >= 0 && polled[1].revents != 0) drain(fds[1], result.err);
    return true;
}

void drain_to_end(Ends& ends, ProcessResult& result) {
    while ((ends.fds[0] >= 0 || ends.fds[1] >= 0) && drain_ready(ends, result, -1)) {
    }
}

// Plain system calls only: the child of a fork.
void use_as_output(int file) {
    if (file < 0) _exit(126);
    dup2(file, STDOUT_FILENO);
    close(file);
}

void use_small_file_as_output() {
    char name[] = "/tmp/kelmo-test-out-XXXXXX";
    const int file = mkstemp(name);
    if (file >= 0) unlink(name);
    const rlimit limit = {kSmallFileBytes, kSmallFileBytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    use_as_output(file);
}

// In the child, before its body; out_file is the open file of Output::file.
void set_up_child(const Streams& streams, int out_write, int err_write, int out_file) {
    for (const int signal : {SIGPIPE, SIGXFSZ}) std::signal(signal, SIG_DFL);
    switch (streams.out) {
    case Output::captured:
    case Output::reader_gone:
    case Output::packets:
        dup2(out_write, STDOUT_FILENO);
        break;
    case Output::full_device:
        use_as_output(open("/dev/full", O_WRONLY));
        break;
    case Output::closed:
        close(STDOUT_FILENO);
        break;
    case Output::small_file:
        use_small_file_as_output();
        break;
    case Output::file:
        use_as_output(out_file);
        break;
    }
    // The test program flushed everything before the fork, so the buffer is empty here.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    dup2(err_write, STDERR_FILENO);
    close(out_write);
    close(err_write);
    if (streams.close_input) close(STDIN_FILENO);
    if (streams.close_error) close(STDERR_FILENO);
}

// A child started with its streams; the parent holds the read ends of both.
struct Child {
    pid_t pid = -1;
    Ends ends;
};

// Its standard output's two ends, as a pipe has them.
bool output_channel(const Streams& streams, int (&ends)[2]) {
    if (streams.out != Output::packets) return pipe(ends) == 0;
    return socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0;
}

Child start_child(const std::function<int()>& body, const Streams& streams) {
    int out_pipe[2];
    int err_pipe[2];
    if (!output_channel(streams, out_pipe) || pipe(err_pipe) != 0) return {};
    // Closed before the fork, so that no reader is left anywhere once the child writes.
    if (streams.out == Output::reader_gone) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    // Emptied before the fork: a file left by an earlier child must never be taken for
    // what this one has printed.
    const int out_file =
        streams.out == Output::file
            ? open(streams.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
            : -1;

    // What the test program has buffered must not be written a second time by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (out_pipe[0] >= 0) close(out_pipe[0]);
        close(err_pipe[0]);
        set_up_child(streams, out_pipe[1], err_pipe[1], out_file);
        _exit(body());
    }
    if (out_file >= 0) close(out_file);
    close(out_pipe[1]);
    close(err_pipe[1]);
    return {pid, {{out_pipe[0], err_pipe[0]}, streams.out == Output::packets}};
}

// Records how the child ended once it has; gives whether it has (without waiting when
// flags is WNOHANG).
bool reap(Child& child, ProcessResult& result, int flags = 0) {
    if (child.pid <= 0) return true;
    int status = 0;
    const pid_t reaped = waitpid(child.pid, &status, flags);
    if (reaped == 0) return false;
    if (reaped == child.pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (reaped == child.pid && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    child.pid = -1;
    return true;
}

// What the child has printed by now.
std::string printed(const Streams& streams, const ProcessResult& result) {
    return streams.out == Output::file ? read_text(streams.file) : result.out;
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
    Child child = start_child(body, streams);
    ProcessResult result;
    drain_to_end(child.ends, result);
    reap(child, result);
    return result;
}

ProcessResult stop_once_printed(const std::function<int()>& body, const Streams& streams,
                                const std::string& awaited, int signal) {
    Child child = start_child(body, streams);
    ProcessResult result;
    const Clock::time_point give_up = Clock::now() + kPatience;
    while (printed(streams, result).size() < awaited.size() && Clock::now() < give_up &&
           !reap(child, result, WNOHANG)) {
        drain_ready(child.ends, result, kPollMilliseconds);
    }
    if (child.pid > 0) kill(child.pid, signal);
    drain_to_end(child.ends, result);
    reap(child, result);
    result.out = printed(streams, result);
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
