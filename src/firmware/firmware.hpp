#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelmo {

// Why a firmware file was refused. Only message() ever reaches the user.
struct FirmwareError {
    enum class Kind { NotFound, WrongSize, BadVectorTable, Incompatible };

    static constexpr std::uint64_t kMinSize = 114688;
    static constexpr std::uint64_t kMaxSize = 245760;

    Kind kind;
    std::string path;                   // NotFound
    std::uint64_t got = 0;              // WrongSize
    std::uint64_t want_min = kMinSize;  // WrongSize
    std::uint64_t want_max = kMaxSize;  // WrongSize

    static FirmwareError not_found(std::string path);
    static FirmwareError wrong_size(std::uint64_t got);
    static FirmwareError bad_vector_table();
    static FirmwareError incompatible();

    std::string message() const;
};

// One loaded firmware file; a plain, copyable value built once by from_bytes.
struct Firmware {
    std::string path;
    std::vector<std::uint8_t> data;
    std::string md5;
    std::optional<std::string> model;  // "16C", "15C" or "12C"
    bool runner = false;
    bool extended_16c = false;

    static std::expected<Firmware, FirmwareError> load(const std::string& path);
    static std::expected<Firmware, FirmwareError> from_bytes(std::string path,
                                                             std::span<const std::uint8_t> bytes);

    std::string describe() const;
    std::expected<void, FirmwareError> require_runner() const;
};

}  // namespace kelmo
