// Reading the files a session is given: memory dumps and test scripts.
#include "session/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "session/text.hpp"

namespace kelmo {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string describe_errno(int error_number) {
    return std::generic_category().message(error_number);
}

// An open file descriptor, closed with its owner.
class File {
public:
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    File& operator=(File&&) = delete;
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Opening a FIFO without a writer must not wait for one, so the open itself never blocks;
// the reads afterwards block as usual.
Result<File> open_for_reading(const std::string& path) {
    // The system reads a name only up to a NUL byte, so it would open another file.
    if (path.find('\0') != std::string::npos) {
        return std::unexpected(read_failure(path, "file name contained an unexpected NUL byte"));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(read_failure(path, describe_errno(errno)));
    File file(fd);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        return std::unexpected(read_failure(path, describe_errno(errno)));
    }
    return file;
}

// Appends up to limit bytes (or everything, without a limit) until the end of the file.
Result<void> read_into(const File& file, const std::string& path, std::optional<std::size_t> limit,
                       std::string& out) {
    char buffer[kChunk];
    while (!limit || out.size() < *limit) {
        const std::size_t want = limit ? std::min(kChunk, *limit - out.size()) : kChunk;
        const ssize_t got = ::read(file.fd(), buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(read_failure(path, describe_errno(errno)));
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return {};
}

}  // namespace

Error read_failure(const std::string& path, const std::string& description) {
    return Error("Failed to read " + path + ": " + description);
}

Result<SizedRead> read_if_length(const std::string& path, std::size_t wanted) {
    Result<File> file = open_for_reading(path);
    if (!file) return std::unexpected(file.error());
    struct stat info {};
    if (::fstat(file->fd(), &info) != 0) {
        return std::unexpected(read_failure(path, describe_errno(errno)));
    }
    SizedRead result;
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) != wanted) {
        result.length = static_cast<std::uint64_t>(info.st_size);
        return result;
    }
    // A regular file may still change under us, so its bytes are counted as read.
    std::string bytes;
    if (Result<void> r = read_into(*file, path, wanted + 1, bytes); !r) {
        return std::unexpected(r.error());
    }
    result.length = bytes.size();
    if (bytes.size() == wanted) result.bytes.assign(bytes.begin(), bytes.end());
    return result;
}

Result<std::string> read_text_file(const std::string& path) {
    Result<File> file = open_for_reading(path);
    if (!file) return std::unexpected(file.error());
    std::string text;
    if (Result<void> r = read_into(*file, path, std::nullopt, text); !r) {
        return std::unexpected(r.error());
    }
    if (Result<void> valid = check_utf8(text); !valid) {
        return std::unexpected(read_failure(path, valid.error().message()));
    }
    return text;
}

}  // namespace kelmo
