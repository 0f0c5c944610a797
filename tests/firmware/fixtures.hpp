#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelmo::testing {

inline constexpr std::uint32_t kGoodStack = 0x20001000;
inline constexpr std::uint32_t kGoodReset = 0x4101;

inline void put_le32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// n bytes of the pattern i mod 251 (so no 16-byte piece repeats at a power-of-two
// stride), beginning with the given vector table when there is room for it.
inline std::vector<std::uint8_t> image(std::size_t n, std::uint32_t stack = kGoodStack,
                                       std::uint32_t reset = kGoodReset) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    if (n >= 8) {
        put_le32(bytes, 0, stack);
        put_le32(bytes, 4, reset);
    }
    return bytes;
}

// MD5 of image(114688) and image(245760), taken with md5sum, not with the reader's code.
inline constexpr const char* kMd5Of114688 = "ef82b6396eb9eb687b73501a3d99d4c6";
inline constexpr const char* kMd5Of245760 = "1fbd85539747eb2db165fd2e724f42b3";

// A fresh folder, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    std::string path(const std::string& name) const { return (root_ / name).string(); }

private:
    std::filesystem::path root_;
};

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kelmo::testing
