#include "firmware/image_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "firmware/firmware.hpp"

namespace kelmo {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

bool is_regular_file(const struct stat& info) { return S_ISREG(info.st_mode); }

// Follows links, as the user expects of a path on the command line.
bool names_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && is_regular_file(info);
}

// Non-blocking, so that a path swapped for a FIFO after the check cannot hang the open;
// the descriptor is checked again before anything is read from it.
FileDescriptor open_for_reading(const std::string& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

std::optional<std::uint64_t> regular_file_size(const FileDescriptor& fd) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !is_regular_file(info) || info.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool size_in_range(std::uint64_t size) {
    return size >= FirmwareError::kMinSize && size <= FirmwareError::kMaxSize;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_at_most(int fd, std::size_t limit) {
    std::vector<std::uint8_t> bytes(limit);
    std::size_t filled = 0;
    while (filled < limit) {
        const ssize_t n = ::read(fd, bytes.data() + filled, limit - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

// The size is taken from the file system, so a huge file is refused without reading
// it. Every failure to get at the bytes is reported as not found, by design.
std::expected<Firmware, FirmwareError> Firmware::load(const std::string& path) {
    const auto not_found = [&] { return std::unexpected(FirmwareError::not_found(path)); };
    if (!names_regular_file(path)) return not_found();
    const FileDescriptor fd = open_for_reading(path);
    if (fd.get() < 0) return not_found();
    const std::optional<std::uint64_t> size = regular_file_size(fd);
    if (!size) return not_found();
    if (!size_in_range(*size)) return std::unexpected(FirmwareError::wrong_size(*size));
    // One byte over the maximum is enough to tell that the file has grown out of range;
    // from_bytes then refuses whatever count was actually read.
    const auto bytes = read_at_most(fd.get(), FirmwareError::kMaxSize + 1);
    if (!bytes) return not_found();
    return from_bytes(path, *bytes);
}

}  // namespace kelmo
