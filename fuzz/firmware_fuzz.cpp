// Firmware::from_bytes on arbitrary bytes. Short inputs are also tried zero-padded to the
// smallest valid size, so that the vector-table and identification steps get exercised
// without the fuzzer first having to grow an input to 112 KiB.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "check.hpp"
#include "firmware/firmware.hpp"

namespace {

using kelmo::Firmware;
using kelmo::FirmwareError;
using kelmo::fuzz::require;

// An image of n bytes is taken to cover addresses 0x4000 up to, but not including, 0x4000 + n;
// plausible_vectors tests the entry address against that range and the stack pointer against the
// two bounds below.
constexpr std::uint32_t kLoadAddress = 0x4000;
constexpr std::uint32_t kStackLow = 0x20000000;
constexpr std::uint32_t kStackHigh = 0x20010000;

// Reads four bytes, lowest first, so 00 00 01 20 gives 0x20010000. There is no bounds check: the
// caller must ensure offset + 4 bytes exist. Each byte is widened before its shift, because a
// plain uint8_t would be promoted to signed int and a high top byte would reach the sign bit.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

bool is_lower_hex(const std::string& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Needs at least eight bytes, so both callers settle the size first. Bit 0 of the entry word is
// the Thumb flag and not part of the address, so it is cleared: 0x4001 counts as 0x4000. The upper
// stack bound is inclusive because the stack grows down from it, while the end of the image is
// exclusive.
bool plausible_vectors(std::span<const std::uint8_t> bytes) {
    const std::uint32_t sp = le32(bytes, 0);
    const std::uint64_t entry = le32(bytes, 4) & ~std::uint32_t{1};
    return sp >= kStackLow && sp <= kStackHigh && entry >= kLoadAddress &&
           entry < kLoadAddress + bytes.size();
}

// The size decides first: an image of a bad size must report WrongSize whatever its vectors hold.
// Only in the other branch is the input known to be long enough for plausible_vectors to read.
void check_refusal(const FirmwareError& error, std::span<const std::uint8_t> bytes) {
    const bool size_ok = bytes.size() >= FirmwareError::kMinSize && bytes.size() <= FirmwareError::kMaxSize;
    if (!size_ok) {
        require(error.kind == FirmwareError::Kind::WrongSize, "a bad size gives WrongSize");
        require(error.got == bytes.size(), "WrongSize carries the file size");
        require(error.want_min == FirmwareError::kMinSize && error.want_max == FirmwareError::kMaxSize,
                "WrongSize carries the bounds");
    } else {
        require(error.kind == FirmwareError::Kind::BadVectorTable, "a good size fails only on vectors");
        require(!plausible_vectors(bytes), "plausible vectors are refused");
    }
    require(!error.message().empty(), "every refusal has a message");
}

void check_record(const Firmware& firmware, std::span<const std::uint8_t> bytes) {
    require(bytes.size() >= FirmwareError::kMinSize && bytes.size() <= FirmwareError::kMaxSize,
            "only a good size loads");
    require(plausible_vectors(bytes), "only plausible vectors load");
    // The sizes must be compared first, since this form of std::equal reads as many bytes from the
    // record as the input has.
    require(firmware.data.size() == bytes.size() &&
                std::equal(bytes.begin(), bytes.end(), firmware.data.begin()),
            "the record keeps every byte");
    require(firmware.md5.size() == 32 && is_lower_hex(firmware.md5), "md5 is 32 lower-case hex digits");
    require(firmware.runner == firmware.model.has_value(), "runner exactly when identified");
    if (firmware.model) {
        const std::string& m = *firmware.model;
        require(m == "16C" || m == "15C" || m == "12C", "model is one of the three");
    }
    // An empty model compares unequal to "16C", so an unidentified image marked as extended fails
    // here too.
    require(!firmware.extended_16c || firmware.model == "16C", "extended layout only on the 16C");
    const std::string line = firmware.describe();
    require(line.find(firmware.md5) != std::string::npos, "the description names the md5");
    require(!line.empty() && line.back() == ')', "the description ends with the label");
    require(firmware.require_runner().has_value() == firmware.runner, "require_runner follows runner");
}

void check(std::span<const std::uint8_t> bytes) {
    auto loaded = Firmware::from_bytes("fuzz/input.bin", bytes);
    if (loaded) {
        check_record(*loaded, bytes);
    } else {
        check_refusal(loaded.error(), bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check(bytes);
    if (size < FirmwareError::kMinSize) {
        std::vector<std::uint8_t> padded(bytes.begin(), bytes.end());
        // The padding goes behind the input, so its first eight bytes remain the vectors. An input
        // of fewer than eight bytes gets zeros for the rest, and a stack pointer of zero is
        // refused.
        padded.resize(FirmwareError::kMinSize, 0);
        check(padded);
    }
    return 0;
}
