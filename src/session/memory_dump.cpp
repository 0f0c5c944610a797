// Memory dumps (.16cmem / .15cmem): a raw copy of the VoyagerSave area; and the f MEM readout.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "hex.hpp"
#include "session/file_read.hpp"
#include "session/session.hpp"
#include "session/text.hpp"

namespace kelmo {
namespace {

constexpr const char* kNoEmulatorMessage = "Emulator not initialized";

// File bytes of the two HP-16C pool areas, end exclusive.
struct PoolArea {
    std::size_t first;
    std::size_t end;
};
constexpr PoolArea kExtendedPool = {0x168, 0x6F0};
constexpr PoolArea kStandardPool = {0x6F0, 0x7D8};

constexpr const char* kStandardLayout = "standard 16C memory (stock / multi E6E6 layout)";
constexpr const char* kExtendedLayout = "extended 16C memory (B5B5 / B7B7 layout)";
constexpr const char* kBothPoolsMessage =
    "this does not look like an HP-16C memory dump: data sits in both the standard and "
    "extended pool areas";

std::string length_message(std::uint64_t got) {
    return "a .16cmem / .15cmem memory dump must be exactly " + std::to_string(kVoyagerSaveSize) +
           " bytes (got " + std::to_string(got) + ")";
}

std::string layout_message(const char* dump_layout, const char* firmware_layout) {
    return std::string("this memory dump is ") + dump_layout +
           ", but this firmware's 16C memory is " + firmware_layout +
           "; loading it would show wrong or empty registers and program";
}

bool has_data(std::span<const std::uint8_t> dump, PoolArea area) {
    return std::any_of(dump.begin() + static_cast<std::ptrdiff_t>(area.first),
                       dump.begin() + static_cast<std::ptrdiff_t>(area.end),
                       [](std::uint8_t b) { return b != 0; });
}

// A dump that puts its data where this firmware's layout does not look would load as garbage.
Result<void> check_16c_layout(std::span<const std::uint8_t> dump, bool extended_16c) {
    const bool standard_data = has_data(dump, kStandardPool);
    const bool extended_data = has_data(dump, kExtendedPool);
    if (standard_data && extended_data) return fail(kBothPoolsMessage);
    if (extended_data && !extended_16c) return fail(layout_message(kExtendedLayout, "standard"));
    if (standard_data && extended_16c) return fail(layout_message(kStandardLayout, "extended"));
    return {};
}

std::string already_exists(const std::string& path) {
    return valid_utf8(path) + " already exists; choose another name (nothing was overwritten)";
}

std::string write_failure(const std::string& path, std::string_view description) {
    return "Failed to write " + valid_utf8(path) + ": " + std::string(description);
}

std::string write_failure(const std::string& path, int error_number) {
    return write_failure(path, std::generic_category().message(error_number));
}

// The folder part (empty, or ending in "/") and the last component of a path, as bytes.
struct PathParts {
    std::string folder;
    std::string name;
};

PathParts split_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string unique_tag() {
    std::uint32_t random[2] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // Without random bytes the clock and a counter still differ from one try to the next.
        static std::uint32_t counter = 0;
        random[0] = static_cast<std::uint32_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        random[1] = ++counter;
    }
    return hex_digits(random[0]) + "-" + hex_digits(random[1]);
}

// The temporary name says what it is and which dump it will become:
// ".NAME.kelmo-partial-TAG" beside NAME. A name near the file system's limit is cut here,
// since only the final name has to fit whole.
constexpr std::string_view kPartialSuffix = ".kelmo-partial-";
constexpr std::size_t kKeptNameBytes = 200;
constexpr int kPartialAttempts = 100;

std::string partial_path(const PathParts& parts) {
    return parts.folder + "." + parts.name.substr(0, kKeptNameBytes) + std::string(kPartialSuffix) +
           unique_tag();
}


// A file system that has no syncing at all says so with one of these; the bytes are
// written all the same.
bool cannot_sync(int error_number) {
    return error_number == EINVAL || error_number == ENOSYS || error_number == EOPNOTSUPP;
}

// The new name is only durable once its folder is; a folder that refuses to be synced
// (some file systems do) leaves that to the system, since the dump is whole by then.
void sync_folder(const std::string& folder) {
    const char* name = folder.empty() ? "." : folder.c_str();
    const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A dump written under a temporary name beside its final one, so that the final name
// holds a whole dump or nothing; the temporary file goes with its owner.
class PartialDump {
public:
    static Result<PartialDump> create(const std::string& path) {
        const PathParts parts = split_path(path);
        for (int attempt = 0; attempt < kPartialAttempts;) {
            std::string temporary = partial_path(parts);
            // 0666 so that the umask decides, as for any new file.
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) return PartialDump(path, parts.folder, std::move(temporary), fd);
            if (errno == EINTR) continue;
            if (errno != EEXIST) return fail(write_failure(path, errno));
            ++attempt;
        }
        return fail(write_failure(path, EEXIST));
    }

    PartialDump(PartialDump&& other) noexcept
        : path_(std::move(other.path_)),
          folder_(std::move(other.folder_)),
          temporary_(std::exchange(other.temporary_, {})),
          fd_(std::exchange(other.fd_, -1)) {}
    PartialDump& operator=(PartialDump&&) = delete;
    ~PartialDump() {
        if (fd_ >= 0) ::close(fd_);
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }

    // All bytes, then to the disk, then closed: only a dump known to be whole is published.
    Result<void> write_all(std::span<const std::uint8_t> bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(write_failure(path_, errno));
            written += static_cast<std::size_t>(n);
        }
        if (::fsync(fd_) != 0 && !cannot_sync(errno)) return fail(write_failure(path_, errno));
        const int closed = ::close(std::exchange(fd_, -1));
        if (closed != 0) return fail(write_failure(path_, errno));
        return {};
    }

    Result<void> publish() {
        const int error_number = publish_without_replacing();
        if (error_number == EEXIST) return fail(already_exists(path_));
        if (error_number != 0) return fail(write_failure(path_, error_number));
        sync_folder(folder_);
        return {};
    }

private:
    // link() refuses a name that is taken, a dangling link included. A file system without
    // hard links gets renameat2 with RENAME_NOREPLACE, which refuses one as well; nothing
    // that could replace a file is ever tried. Gives 0 or the error number; once published
    // the temporary name is gone (a link to it that will not go is only a second name of
    // the whole dump).
    int publish_without_replacing() {
        if (::link(temporary_.c_str(), path_.c_str()) == 0) {
            ::unlink(std::exchange(temporary_, {}).c_str());
            return 0;
        }
        const int link_error = errno;
        if (link_error != EPERM && link_error != EOPNOTSUPP) return link_error;
        if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) ==
            0) {
            temporary_.clear();
            return 0;
        }
        return errno == EEXIST ? EEXIST : link_error;
    }

    PartialDump(std::string path, std::string folder, std::string temporary, int fd)
        : path_(std::move(path)),
          folder_(std::move(folder)),
          temporary_(std::move(temporary)),
          fd_(fd) {}

    std::string path_;
    std::string folder_;
    std::string temporary_;  // empty once published
    int fd_;
};

Result<void> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    // The system would cut the name at a NUL byte and create another file.
    if (path.find('\0') != std::string::npos) {
        return fail(write_failure(path, "file name contained an unexpected NUL byte"));
    }
    Result<PartialDump> partial = PartialDump::create(path);
    if (!partial) return std::unexpected(partial.error());
    if (Result<void> r = partial->write_all(bytes); !r) return r;
    return partial->publish();
}

}  // namespace

Result<void> Session::load(const std::string& path) {
    Result<SizedRead> dump = read_if_length(path, kVoyagerSaveSize);
    if (!dump) return std::unexpected(dump.error());
    if (dump->length != kVoyagerSaveSize) return fail(length_message(dump->length));
    if (firmware_.model == "16C") {
        if (Result<void> layout = check_16c_layout(dump->bytes, firmware_.extended_16c); !layout) {
            return std::unexpected(layout.error());
        }
    }
    if (!emu_) return fail(kNoEmulatorMessage);
    return emu_->write_mem(kVoyagerSaveAddr, dump->bytes);
}

Result<void> Session::save(const std::string& path) const {
    struct stat info {};
    // A path whose test fails counts as free; the publish still refuses a name that is taken.
    if (path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0) {
        return fail(already_exists(path));
    }
    if (!emu_) return fail(kNoEmulatorMessage);
    Result<std::vector<std::uint8_t>> memory = emu_->read_mem(kVoyagerSaveAddr, kVoyagerSaveSize);
    if (!memory) return std::unexpected(memory.error());
    return write_new_file(path, *memory);
}

Result<std::string> Session::fmem() {
    const std::size_t held_before = held_.size();
    // Whether either press ran into the step limit does not change what is read.
    if (Result<RunOutcome> f = press_key("f"); !f) return std::unexpected(f.error());
    if (Result<RunOutcome> zero = press_key("0"); !zero) return std::unexpected(zero.error());
    if (held_.size() > held_before) return std::string(trim_whitespace(held_.back().display));
    Result<std::string> shown = read_display();
    if (!shown) return std::unexpected(shown.error());
    return std::string(trim_whitespace(*shown));
}

}  // namespace kelmo
