// Reading the files a session is given: memory dumps and test scripts.
#include "session/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "session/text.hpp"

namespace kelmo {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr const char* kTooLarge = "file too large to read into memory";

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

// A FIFO is opened as any stream reader opens it: the open waits for a writer.
Result<File> open_for_reading(const std::string& path) {
    // The system reads a name only up to a NUL byte, so it would open another file.
    if (path.find('\0') != std::string::npos) {
        return std::unexpected(read_failure(path, "file name contained an unexpected NUL byte"));
    }
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(read_failure(path, describe_errno(errno)));
    return File(fd);
}

// Appends up to limit bytes (or everything, without a limit) until the end of the file.
// A regular file's length is reserved at once, so the text is not copied as it grows.
Result<void> read_into(const File& file, const std::string& path, std::optional<std::size_t> limit,
                       std::string& out) {
    char buffer[kChunk];
    try {
        struct stat info {};
        if (!limit && ::fstat(file.fd(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            out.reserve(static_cast<std::size_t>(info.st_size));
        }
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
    } catch (const std::bad_alloc&) {
        return std::unexpected(read_failure(path, kTooLarge));
    } catch (const std::length_error&) {
        return std::unexpected(read_failure(path, kTooLarge));
    }
    return {};
}

}  // namespace

Error read_failure(const std::string& path, const std::string& description) {
    return Error("Failed to read " + valid_utf8(path) + ": " + description);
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
    result.longer = bytes.size() > wanted;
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
