#pragma once

// The project's own test firmware as the tests see it: image bytes, ready Firmware
// records, the routine addresses and the documented constants (tests/testfw/README.md).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/firmware.hpp"
#include "testfw/addresses.hpp"  // generated from the images' symbol tables
#include "testfw/firmware/layout.h"

namespace kelmo::testfw {

// ---- image layout (file offsets; the emulated address is 0x4000 higher) ----
inline constexpr std::size_t kImageSize = TESTFW_IMAGE_SIZE;
inline constexpr std::size_t kExtFlagOffset = TESTFW_EXT_FLAG_ADDR - TESTFW_LOAD_ADDR;      // 0xE000
inline constexpr std::size_t kConfigOffset = TESTFW_CONFIG_ADDR - TESTFW_LOAD_ADDR;         // 0x1BE00
inline constexpr std::size_t kManyStepsOffset = TESTFW_MANY_STEPS_ADDR - TESTFW_LOAD_ADDR;  // 0x1BE04
inline constexpr std::size_t kPageTableOffset = TESTFW_PAGE_TABLE_ADDR - TESTFW_LOAD_ADDR;  // 0x1BF00
inline constexpr std::uint32_t kExtendedMarker = 0xB5B5;  // what Options::extended_16c writes at 0xE000

// Bits of the configuration word.
inline constexpr std::uint32_t kInitWaits = TESTFW_CFG_INIT_WAITS;
inline constexpr std::uint32_t kOnHolds = TESTFW_CFG_ON_HOLDS;
inline constexpr std::uint32_t kFmemReturns = TESTFW_CFG_FMEM_RETURNS;
inline constexpr std::uint32_t kHoldAtOnce = TESTFW_CFG_HOLD_AT_ONCE;  // a waiting key passes 0 steps first

// ---- Nut step counts ----
inline constexpr std::uint64_t kInitSteps = TESTFW_INIT_STEPS;
inline constexpr std::uint64_t kKeyEntrySteps = TESTFW_KEY_ENTRY_STEPS;  // a waiting key waits after these, unless kHoldAtOnce
inline constexpr std::uint64_t kKeySteps = TESTFW_KEY_STEPS;             // every key that returns
inline constexpr std::uint64_t kDefaultManySteps = TESTFW_DEFAULT_MANY_STEPS;  // key 15, in total
inline constexpr std::uint64_t kSetRegsSteps = TESTFW_SET_REGS_STEPS;

// ---- emulated data addresses ----
inline constexpr std::uint32_t kStackWindowLo = TESTFW_STACK_WINDOW_LO;  // [lo, 0x200013E0) not counted
inline constexpr std::uint32_t kStateStdAddr = TESTFW_STATE_STD_ADDR;
inline constexpr std::uint32_t kStateExtAddr = TESTFW_STATE_EXT_ADDR;
inline constexpr std::size_t kStateSize = TESTFW_STATE_SIZE;
inline constexpr std::uint32_t kSetRegsSramAddr = TESTFW_SET_REGS_SRAM_ADDR;
inline constexpr std::size_t kPatternLen = TESTFW_PATTERN_LEN;
inline constexpr std::uint32_t kInitRecordAddr = TESTFW_INIT_RECORD_ADDR;
inline constexpr std::uint32_t kSetRegsPeriphAddr = TESTFW_SET_REGS_PERIPH_ADDR;
inline constexpr std::uint32_t kStoreRegsAddr = TESTFW_STORE_REGS_ADDR;
inline constexpr std::uint32_t kClockProbeAddr = TESTFW_CLOCK_PROBE_ADDR;
inline constexpr std::uint32_t kCounterAddr = TESTFW_COUNTER_ADDR;
inline constexpr std::uint32_t kReleaseStatusAddr = TESTFW_RELEASE_STATUS_ADDR;
inline constexpr std::uint32_t kRegStep = TESTFW_REG_STEP;
inline constexpr std::uint32_t kClockProbeMarker = TESTFW_CLOCK_PROBE_MARKER;
inline constexpr std::uint32_t kFaultTarget = TESTFW_FAULT_TARGET;

// Bytes counted by the start-up census: all of SRAM but the stack window.
inline constexpr std::uint32_t kCensusBytes = TESTFW_SRAM_SIZE - (TESTFW_INITIAL_SP - TESTFW_STACK_WINDOW_LO);
// svc_count_loop after one slice of 20,000,000 instructions, the last of them an adds:
// the counter word, and r2 (rounds begun), one above it.
inline constexpr std::uint32_t kCountAfterSlice = 6'666'665;
inline constexpr std::uint32_t kLoopRegAfterSlice = 6'666'666;

// ---- displays (decoded text) ----
inline constexpr std::string_view kMemoryReport = "P-63  r-46";  // f 0
inline constexpr std::string_view kMomentary = "HoLd-1    ";     // g 1

// What to change in an image before it becomes a Firmware record.
struct Options {
    bool extended_16c = false;                // write kExtendedMarker at 0xE000 (extended_16c only on "16C")
    std::uint32_t config = 0;                 // configuration word at 0x1BE00
    std::optional<std::uint32_t> many_steps;  // Nut steps of key 15 (word at 0x1BE04)
    std::uint8_t page0 = 0;                   // register page table byte 0 (display registers 9, 10)
    std::size_t length = kImageSize;          // longer files are filled with pad_byte(offset)
};

// Byte at file offset k >= 0x1C000 of an image padded by Options::length.
constexpr std::uint8_t pad_byte(std::size_t offset) { return static_cast<std::uint8_t>(0xA5 ^ (offset & 0xFF)); }

// model: "12C", "15C" or "16C"; anything else aborts the test program.
const Addresses& addresses(std::string_view model);
std::string image_path(std::string_view model);
std::vector<std::uint8_t> image(std::string_view model);
std::vector<std::uint8_t> image(std::string_view model, const Options& options);

// A record as if the image had been identified as `model`; aborts if from_bytes refuses it.
Firmware firmware(std::string_view model, const Options& options = {});

// Writes the (patched) image to `path` and returns the path; for tests of the executable.
std::filesystem::path write_image(const std::filesystem::path& path, std::string_view model,
                                  const Options& options = {});

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace kelmo::testfw
