/*
 * Creates a uniquely named folder under the system's temporary directory, deletes it on
 * destruction, and writes byte vectors to disk unchanged.
 */
#include "firmware/fixtures.hpp"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace kelmo::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelmo-fw-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Gives the owner full rights first, because a folder without them could not be emptied;
    // errors land in a code since a destructor must not throw.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace kelmo::testing
