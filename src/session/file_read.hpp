#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "error.hpp"

namespace kelmo {

// "Failed to read {path}: {description}", the one message of every failed script or dump read.
Error read_failure(const std::string& path, const std::string& description);

// A file's length and, only when that length is the one wanted, its bytes.
struct SizedRead {
    std::uint64_t length = 0;         // not counted past wanted + 1 for a stream (see longer)
    bool longer = false;              // a stream that went on past wanted; its length is unknown
    std::vector<std::uint8_t> bytes;  // empty unless length == wanted
};

// Reads no more than the length test needs: a regular file's length comes from the file
// system, anything else is read to at most wanted + 1 bytes, so an endless stream
// (/dev/zero) is refused without filling memory.
Result<SizedRead> read_if_length(const std::string& path, std::size_t wanted);

// The whole file as UTF-8 text.
Result<std::string> read_text_file(const std::string& path);

}  // namespace kelmo
