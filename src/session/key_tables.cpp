/*
 * Settles a typed key name to one key of a model's keyboard. A key's code comes from its place in
 * the layout rows, so moving a name there changes the code the emulator is called with. The static
 * assertions run the same lookups while compiling, and resolve_key relies on what they establish
 * about aliases. Resolved names are views into the constant layouts, so they stay valid after the
 * typed text is gone.
 */
#include "session/key_tables.hpp"

#include <array>
#include <cstddef>

#include "session/text.hpp"

namespace kelmo {
namespace {

// Rows 0 to 3, columns 0 to 9 left to right. The non-ASCII names are the real characters
// (÷ × − ↓ √ ← Σ Δ); their ASCII look-alikes are aliases, never layout names.
constexpr std::array<std::string_view, 4> LAYOUT_16C = {
    "A B C D E F 7 8 9 ÷",
    "GSB GTO HEX DEC OCT BIN 4 5 6 ×",
    "R/S SST R↓ x<>y BSP ENTER 1 2 3 −",
    "ON f g STO RCL ENT2 0 . CHS +",
};

// A name may stand only once in a layout, which is why ENTER (row 2, column 5, code 25) and ENT2
// (row 3, column 5, code 35) differ.
constexpr std::array<std::string_view, 4> LAYOUT_15C = {
    "√x e^x 10^x y^x 1/x CHS 7 8 9 ÷",
    "SST GTO SIN COS TAN EEX 4 5 6 ×",
    "R/S GSB R↓ x<>y ← ENTER 1 2 3 −",
    "ON f g STO RCL ENT2 0 . Σ+ +",
};

constexpr std::array<std::string_view, 4> LAYOUT_12C = {
    "n i PV PMT FV CHS 7 8 9 ÷",
    "y^x 1/x %T Δ% % EEX 4 5 6 ×",
    "R/S SST R↓ x<>y CLx ENTER 1 2 3 −",
    "ON f g STO RCL ENT2 0 . Σ+ +",
};

// Aliases match byte for byte, and folding covers layout names only. So "BACK" finds BSP, but
// "back" is refused, while "bsp" still works through folding.
constexpr std::array<KeyAlias, 11> ALIASES_16C = {{
    {"*", "×"}, {"X", "×"},
    {"/", "÷"},
    {"-", "−"},
    {"RDN", "R↓"}, {"RDOWN", "R↓"},
    {"XY", "x<>y"}, {"X<>Y", "x<>y"},
    {"<-", "BSP"}, {"BACK", "BSP"},
    {"RS", "R/S"},
}};

constexpr std::array<KeyAlias, 20> ALIASES_15C = {{
    {"SQRT", "√x"},
    {"EX", "e^x"}, {"E^X", "e^x"},
    {"10X", "10^x"}, {"10^X", "10^x"},
    {"YX", "y^x"}, {"Y^X", "y^x"},
    {"1/X", "1/x"},
    {"<-", "←"}, {"BSP", "←"}, {"BACK", "←"},
    {"S+", "Σ+"}, {"SIGMA+", "Σ+"},
    {"RDN", "R↓"},
    {"XY", "x<>y"}, {"X<>Y", "x<>y"},
    {"*", "×"},
    {"/", "÷"},
    {"-", "−"},
    {"RS", "R/S"},
}};

// BSP and ← are layout names on the other models; here they lead to CLx, which has the same code
// 24 as those two keys.
constexpr std::array<KeyAlias, 21> ALIASES_12C = {{
    {"*", "×"}, {"X", "×"},
    {"/", "÷"},
    {"-", "−"},
    {"RDN", "R↓"}, {"RDOWN", "R↓"},
    {"XY", "x<>y"}, {"X<>Y", "x<>y"},
    {"<-", "CLx"}, {"BSP", "CLx"}, {"←", "CLx"}, {"CLX", "CLx"},
    {"YX", "y^x"}, {"Y^X", "y^x"},
    {"1/X", "1/x"},
    {"PCT", "%T"}, {"%t", "%T"},
    {"D%", "Δ%"},
    {"S+", "Σ+"}, {"SIGMA+", "Σ+"},
    {"RS", "R/S"},
}};

// Calls visit(name, column) for each blank-separated name of a row; stops when visit says so.
template <class Visit>
constexpr bool each_name(std::string_view row, Visit visit) {
    std::uint32_t column = 0;
    std::size_t start = 0;
    // The test includes the end of the row, so a trailing blank yields one last empty name, as a
    // doubled blank does in the middle. The shape check can then reject both.
    while (start <= row.size()) {
        std::size_t end = row.find(' ', start);
        if (end == std::string_view::npos) end = row.size();
        if (visit(row.substr(start, end - start), column)) return true;
        ++column;
        start = end + 1;
    }
    return false;
}

// The first layout name, in row and column order, that equals name under the given test.
template <class Equal>
constexpr std::optional<ResolvedKey> find_in_layout(std::span<const std::string_view, 4> rows,
                                                    std::string_view name, Equal equal) {
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
        std::optional<ResolvedKey> found;
        each_name(rows[r], [&](std::string_view word, std::uint32_t c) {
            if (equal(word, name)) found = ResolvedKey{word, r * 10 + c};
            return found.has_value();
        });
        if (found) return found;
    }
    return std::nullopt;
}

constexpr std::optional<ResolvedKey> find_exact(std::span<const std::string_view, 4> rows,
                                                std::string_view name) {
    return find_in_layout(rows, name, [](std::string_view a, std::string_view b) { return a == b; });
}

// Bytes outside A to Z pass unchanged, so the multi-byte characters in key names compare exactly
// and no locale plays a part.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equal_ascii_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

constexpr std::optional<std::string_view> find_alias(std::span<const KeyAlias> aliases,
                                                     std::string_view name) {
    for (const KeyAlias& pair : aliases) {
        if (pair.alias == name) return pair.name;
    }
    return std::nullopt;
}

constexpr std::optional<ResolvedKey> find_folded(std::span<const std::string_view, 4> rows,
                                                 std::string_view name) {
    return find_in_layout(rows, name, equal_ascii_folded);
}

// The tables are typed in by hand, so their shape is checked where they are compiled.
constexpr bool rows_well_formed(std::span<const std::string_view, 4> rows) {
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
        std::uint32_t count = 0;
        bool ok = true;
        each_name(rows[r], [&](std::string_view word, std::uint32_t c) {
            // Looking a name up again must lead back to its own place. A repeated name would give
            // the code of its first place and fail here.
            const std::optional<ResolvedKey> first = find_exact(rows, word);
            ok = ok && !word.empty() && first && first->code == r * 10 + c;
            ++count;
            return false;
        });
        // Exactly ten names keep the codes apart: an eleventh in row 0 would get code 10, which
        // belongs to the first key of row 1.
        if (!ok || count != 10) return false;
    }
    return true;
}

constexpr bool aliases_well_formed(std::span<const std::string_view, 4> rows,
                                   std::span<const KeyAlias> aliases) {
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        // The target has to exist, and the alias must not be a layout name itself, since the exact
        // search runs first and would hide it.
        if (!find_exact(rows, aliases[i].name) || find_exact(rows, aliases[i].alias)) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (aliases[j].alias == aliases[i].alias) return false;
        }
    }
    return true;
}

static_assert(rows_well_formed(LAYOUT_16C) && aliases_well_formed(LAYOUT_16C, ALIASES_16C));
static_assert(rows_well_formed(LAYOUT_15C) && aliases_well_formed(LAYOUT_15C, ALIASES_15C));
static_assert(rows_well_formed(LAYOUT_12C) && aliases_well_formed(LAYOUT_12C, ALIASES_12C));
static_assert(LAYOUT_12C[3] == LAYOUT_15C[3]);

std::string unknown_name_message(const std::optional<std::string>& model, std::string_view name) {
    // A name that is not UTF-8 cannot match any key; echoing its bytes would only
    // put broken text into the error report.
    if (!check_utf8(name)) return "key name is not valid UTF-8";
    std::string message = "unknown HP-";
    message += model ? *model : "16C";
    message += " key name: ";
    message += name;
    return message;
}

}  // namespace

KeyTables key_tables(const std::optional<std::string>& model) {
    // An empty optional equals neither text, so a missing model falls through to the last return.
    if (model == "12C") return {LAYOUT_12C, ALIASES_12C};
    if (model == "15C") return {LAYOUT_15C, ALIASES_15C};
    return {LAYOUT_16C, ALIASES_16C};
}

Result<ResolvedKey> resolve_key(const std::optional<std::string>& model, std::string_view name) {
    const KeyTables tables = key_tables(model);
    // Exact spelling goes first because case can matter: on the HP-16C "F" is code 5 and "f" is
    // code 31. Folding alone would give 5 for both, as row 0 is searched first.
    if (std::optional<ResolvedKey> key = find_exact(tables.rows, name)) return *key;
    if (std::optional<std::string_view> target = find_alias(tables.aliases, name)) {
        // The result needs no test, because the assertions above require every alias to name an
        // exact layout key.
        return *find_exact(tables.rows, *target);
    }
    if (std::optional<ResolvedKey> key = find_folded(tables.rows, name)) return *key;
    return fail(unknown_name_message(model, name));
}

}  // namespace kelmo
