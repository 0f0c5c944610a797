#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"

namespace kelmo {

// One alternative spelling of a layout key name.
struct KeyAlias {
    std::string_view alias;
    std::string_view name;
};

// A model's keyboard: four rows of ten blank-separated names, and its aliases in lookup order.
struct KeyTables {
    std::span<const std::string_view, 4> rows;
    std::span<const KeyAlias> aliases;
};

// A typed name settled to the layout name it stands for and that key's row * 10 + column.
struct ResolvedKey {
    std::string_view name;  // points into the constant layout data
    std::uint32_t code = 0;
    friend bool operator==(const ResolvedKey&, const ResolvedKey&) = default;
};

// "12C" and "15C" pick their own tables; every other model text, or none, the HP-16C's.
KeyTables key_tables(const std::optional<std::string>& model);

// Exact layout name, then exact alias, then layout name under ASCII case folding.
Result<ResolvedKey> resolve_key(const std::optional<std::string>& model, std::string_view name);

}  // namespace kelmo
