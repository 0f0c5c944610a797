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
#include <expected>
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

// A stream is read only one byte past the wanted length, so beyond that its length is not
// known and no number is made up for it.
std::string length_message(const SizedRead& dump) {
    const std::string wanted = std::to_string(kVoyagerSaveSize);
    const std::string got = dump.longer ? "more than " + wanted : std::to_string(dump.length);
    return "a .16cmem / .15cmem memory dump must be exactly " + wanted + " bytes (got " + got +
           ")";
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
// ".NAME.kelmo-partial-TAG" beside NAME. Only the final name has to fit whole, so NAME is
// cut to leave room for the rest within the folder's limit on a name (143 bytes on
// eCryptfs, 255 on most others).
constexpr std::string_view kPartialSuffix = ".kelmo-partial-";
constexpr std::size_t kLongestTag = 17;  // two 32-bit numbers in hexadecimal and a hyphen
constexpr std::size_t kPartialExtraBytes = 1 + kPartialSuffix.size() + kLongestTag;
constexpr std::size_t kUsualNameMax = 255;  // for a folder that names no limit
constexpr int kPartialAttempts = 100;

std::size_t kept_name_bytes(const std::string& folder) {
    const long name_max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const std::size_t limit = name_max > 0 ? static_cast<std::size_t>(name_max) : kUsualNameMax;
    return limit > kPartialExtraBytes ? limit - kPartialExtraBytes : 0;
}

std::string partial_path(const PathParts& parts, std::size_t kept) {
    return parts.folder + "." + parts.name.substr(0, kept) + std::string(kPartialSuffix) +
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

// A file this save created, open for writing. Unless kept it goes with its owner, so a
// failed save leaves nothing and a temporary name never outlives the save.
class NewFile {
public:
    // Exclusive, so that a name that is taken is never opened; 0666 so that the umask
    // decides, as for any new file. Gives the file or the error number.
    static std::expected<NewFile, int> create(std::string name) {
        for (;;) {
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) return NewFile(std::move(name), fd);
            if (errno != EINTR) return std::unexpected(errno);
        }
    }

    NewFile(NewFile&& other) noexcept
        : name_(std::exchange(other.name_, {})), fd_(std::exchange(other.fd_, -1)) {}
    NewFile& operator=(NewFile&&) = delete;
    ~NewFile() { remove(); }

    const std::string& name() const { return name_; }

    // All bytes, then to the disk, then closed: only a file known to be whole is kept.
    // Gives 0 or the error number.
    int write_all(std::span<const std::uint8_t> bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            written += static_cast<std::size_t>(n);
        }
        if (::fsync(fd_) != 0 && !cannot_sync(errno)) return errno;
        return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
    }

    // The file now lives on under another name, or is the dump itself.
    void keep() { name_.clear(); }

    void remove() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        if (!name_.empty()) ::unlink(std::exchange(name_, {}).c_str());
    }

private:
    NewFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}

    std::string name_;  // empty once kept or removed
    int fd_;
};

// The dump is first written under a temporary name beside its final one, so that wherever
// the file system allows, the final name holds a whole dump or nothing.
Result<NewFile> create_partial(const std::string& path, const PathParts& parts) {
    std::size_t kept = kept_name_bytes(parts.folder);
    for (int attempt = 0; attempt < kPartialAttempts; ++attempt) {
        std::expected<NewFile, int> partial = NewFile::create(partial_path(parts, kept));
        if (partial) return std::move(*partial);
        // Some file systems (FUSE mounts) take shorter names than they say; the temporary
        // name needs nothing of NAME.
        if (partial.error() == ENAMETOOLONG && kept > 0) {
            kept = 0;
            continue;
        }
        if (partial.error() != EEXIST) return fail(write_failure(path, partial.error()));
    }
    return fail(write_failure(path, EEXIST));
}

// link() refuses a name that is taken, a dangling link included. The temporary name goes
// afterwards all the same (one that will not go is only a second name of the whole dump).
int link_partial(const NewFile& partial, const std::string& path) {
    return ::link(partial.name().c_str(), path.c_str()) == 0 ? 0 : errno;
}

// For a file system without hard links; RENAME_NOREPLACE refuses a taken name as well.
int rename_partial(NewFile& partial, const std::string& path) {
    const char* from = partial.name().c_str();
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) return errno;
    partial.keep();
    return 0;
}

// For a file system with neither: the dump is written again, straight under its final
// name by an exclusive create. A reader may meet it half written, but a failed write
// removes it, and only a file this save created.
int write_in_place(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::expected<NewFile, int> file = NewFile::create(path);
    if (!file) return file.error();
    if (const int error_number = file->write_all(bytes); error_number != 0) return error_number;
    file->keep();
    return 0;
}

bool try_another_way(int error_number) { return error_number != 0 && error_number != EEXIST; }

// Each way refuses a name that is taken, and nothing that could replace a file is ever
// tried. Gives 0 or the error number of the last way tried.
int publish_without_replacing(NewFile& partial, const std::string& path,
                              std::span<const std::uint8_t> bytes) {
    int error_number = link_partial(partial, path);
    if (try_another_way(error_number)) error_number = rename_partial(partial, path);
    if (try_another_way(error_number)) error_number = write_in_place(path, bytes);
    return error_number;
}

Result<void> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    // The system would cut the name at a NUL byte and create another file.
    if (path.find('\0') != std::string::npos) {
        return fail(write_failure(path, "file name contained an unexpected NUL byte"));
    }
    const PathParts parts = split_path(path);
    Result<NewFile> partial = create_partial(path, parts);
    if (!partial) return std::unexpected(partial.error());
    if (const int error_number = partial->write_all(bytes); error_number != 0) {
        return fail(write_failure(path, error_number));
    }
    const int error_number = publish_without_replacing(*partial, path, bytes);
    // The temporary name has served whichever way was taken; it goes before the folder
    // sync so that the sync covers its going too.
    partial->remove();
    if (error_number == EEXIST) return fail(already_exists(path));
    if (error_number != 0) return fail(write_failure(path, error_number));
    sync_folder(parts.folder);
    return {};
}

}  // namespace

Result<void> Session::load(const std::string& path) {
    Result<SizedRead> dump = read_if_length(path, kVoyagerSaveSize);
    if (!dump) return std::unexpected(dump.error());
    if (dump->length != kVoyagerSaveSize) return fail(length_message(*dump));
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
