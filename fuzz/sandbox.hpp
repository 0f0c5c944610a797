#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "check.hpp"

namespace kelmo::fuzz {

// A fresh folder for one fuzzing process, removed when the process ends. Targets that
// touch files keep every path inside it.
inline std::filesystem::path make_sandbox() {
    static std::filesystem::path sandbox;
    std::string pattern = (std::filesystem::temp_directory_path() / "kelmo-fuzz-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "a sandbox folder");
    sandbox = std::filesystem::canonical(pattern);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(sandbox, ignored);
    });
    return sandbox;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kelmo::fuzz
