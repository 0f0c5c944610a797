#pragma once

// Small file helpers shared by the memory dump, test script and hostile file tests.

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace kelmo::test {

inline std::string write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

inline std::string write_file(const std::filesystem::path& path,
                              const std::vector<std::uint8_t>& content) {
    return write_file(
        path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Moves the process into another folder for the lifetime of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& to)
        : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder() {
        std::error_code ec;
        std::filesystem::current_path(before_, ec);
    }

private:
    std::filesystem::path before_;
};

// A writer that comes to a FIFO a moment after the reader: from another thread it waits a
// little, opens the FIFO once a reader has it open, and writes content in two halves with
// a pause between them. It gives up when its owner goes, so a reader that never comes
// cannot hang a test.
class LateFifoWriter {
public:
    LateFifoWriter(std::filesystem::path fifo, std::string content)
        : thread_([this, fifo = std::move(fifo), content = std::move(content)] {
              write_when_read(fifo, content);
          }) {}
    LateFifoWriter(const LateFifoWriter&) = delete;
    LateFifoWriter& operator=(const LateFifoWriter&) = delete;
    ~LateFifoWriter() {
        stop_ = true;
        thread_.join();
    }

private:
    void write_when_read(const std::filesystem::path& fifo, const std::string& content) {
        using namespace std::chrono_literals;
        // A reader that stops early must give this thread EPIPE, not end the test program.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        std::this_thread::sleep_for(300ms);
        int fd = -1;
        // Without a reader a non-blocking open fails with ENXIO.
        while (!stop_ && (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
               errno == ENXIO) {
            std::this_thread::sleep_for(10ms);
        }
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const std::size_t half = content.size() / 2;
        write_all(fd, std::string_view(content).substr(0, half));
        std::this_thread::sleep_for(100ms);
        write_all(fd, std::string_view(content).substr(half));
        ::close(fd);
    }

    static void write_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace kelmo::test
