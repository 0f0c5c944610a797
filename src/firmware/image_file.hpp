#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelmo {

// Reads from an open descriptor until end of file, but never more than `limit` bytes;
// nothing when a read fails. A file that grew since its size was taken thus costs at
// most `limit` bytes of memory.
std::optional<std::vector<std::uint8_t>> read_at_most(int fd, std::size_t limit);

}  // namespace kelmo
