#pragma once

// Small file helpers shared by the memory dump and test script tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelmo::test {

inline std::string write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

inline std::string write_file(const std::filesystem::path& path,
                              const std::vector<std::uint8_t>& content) {
    return write_file(
        path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Moves the process into another folder for the lifetime of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& to)
        : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder() {
        std::error_code ec;
        std::filesystem::current_path(before_, ec);
    }

private:
    std::filesystem::path before_;
};

}  // namespace kelmo::test
