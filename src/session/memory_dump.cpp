// Memory dumps (.16cmem / .15cmem): a raw copy of the VoyagerSave area; and the f MEM readout.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <span>
#include <string>
#include <system_error>
#include <vector>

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

std::string write_failure(const std::string& path, int error_number) {
    return "Failed to write " + path + ": " + std::generic_category().message(error_number);
}

// O_EXCL makes creation and the refusal of an existing path (a dangling link included) one
// step, so a file that appears after the existence test is never overwritten.
Result<void> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    // The system would cut the name at a NUL byte and create another file.
    if (path.find('\0') != std::string::npos) {
        return fail("Failed to write " + path + ": file name contained an unexpected NUL byte");
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(write_failure(path, errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error_number = errno;
            ::close(fd);
            return fail(write_failure(path, error_number));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail(write_failure(path, errno));
    return {};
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
    // A path whose test fails counts as free; the exclusive create still refuses to replace.
    if (path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0) {
        return fail(path + " already exists; choose another name (nothing was overwritten)");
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
