// Key sequences without the emulator: the split into tokens, expand_token on a session of
// each model, and key-name resolution, each against a plain reading of its rules. Nothing
// is pressed here; script_fuzz presses keys.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "session/key_tables.hpp"
#include "session/session.hpp"
#include "session/text.hpp"
#include "testfw/testfw.hpp"

namespace {

using kelmo::fuzz::require;

const char* const kModels[] = {"16C", "15C", "12C"};

// The name is kept beside the session because check_expansion needs it to choose the expected
// FLOAT result and the key table.
struct Model {
    std::string text;
    std::unique_ptr<kelmo::Session> session;
};

// Defined before g_models, so at exit the sessions are destroyed before the stream they were
// created with.
std::ostringstream g_sink;
std::vector<Model> g_models;

// Changes A to Z only, whatever the locale, so bytes of multi-byte characters compare exactly even
// in a folded match.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Splits at single spaces: two in a row would yield an empty name, while a trailing one adds
// nothing. The names are views into the row's own text and hold only as long as that text does.
std::vector<std::string_view> row_names(std::string_view row) {
    std::vector<std::string_view> names;
    while (!row.empty()) {
        const std::size_t blank = row.find(' ');
        names.push_back(row.substr(0, blank));
        if (blank == std::string_view::npos) break;
        row.remove_prefix(blank + 1);
    }
    return names;
}

// The name carries the spelling of the layout, not the one asked for, so a folded match on a
// lower-case token still has to report the layout's own form.
struct Reference {
    std::string_view name;
    std::uint32_t code;
};

// Scans row by row and returns the first match. The code is ten times the row plus the column,
// both from zero: the third name of the second row has code 12.
std::optional<Reference> layout_lookup(const kelmo::KeyTables& tables, std::string_view name,
                                       bool folded) {
    for (std::uint32_t r = 0; r < 4; ++r) {
        const auto names = row_names(tables.rows[r]);
        for (std::uint32_t c = 0; c < names.size(); ++c) {
            if (folded ? equal_folded(names[c], name) : names[c] == name) {
                return Reference{names[c], r * 10 + c};
            }
        }
    }
    return std::nullopt;
}

// Exact layout name, then exact alias, then layout name under ASCII case folding.
std::optional<Reference> resolve_reference(const kelmo::KeyTables& tables, std::string_view name) {
    if (auto exact = layout_lookup(tables, name, false)) return exact;
    for (const kelmo::KeyAlias& alias : tables.aliases) {
        // A matching alias ends the search, with no fall-through to the folded step; check_tables
        // has made sure that its target exists. Aliases are matched exactly, so one typed in
        // another case resolves only if it happens to fold to a layout name.
        if (alias.alias == name) return layout_lookup(tables, alias.name, false);
    }
    return layout_lookup(tables, name, true);
}

// Ten names a row keep the codes distinct: an eleventh in the first row would get code 10, the
// same as the first key of the second row. An alias spelled exactly like a layout name could never
// take effect, since resolve_reference tries the layout first.
void check_tables(const std::optional<std::string>& model) {
    const kelmo::KeyTables tables = kelmo::key_tables(model);
    for (std::string_view row : tables.rows) require(row_names(row).size() == 10, "ten keys a row");
    for (const kelmo::KeyAlias& alias : tables.aliases) {
        require(layout_lookup(tables, alias.name, false).has_value(), "an alias names a layout key");
        require(!layout_lookup(tables, alias.alias, false), "an alias is no layout name");
    }
}

// Takes names that are no key as well as real ones, and then compares the whole error message.
// Without a model the message speaks of the HP-16C; an unknown model such as 99X appears in it as
// given.
void check_resolution(const std::optional<std::string>& model, std::string_view name) {
    const auto got = kelmo::resolve_key(model, name);
    const auto want = resolve_reference(kelmo::key_tables(model), name);
    require(got.has_value() == want.has_value(), "resolves exactly the names of the rules");
    if (want) {
        require(got->name == want->name && got->code == want->code, "resolves to the right key");
    } else {
        // Bytes that are not UTF-8 are not echoed into the report (they never come from a
        // command line or a checked script).
        const std::string shown = model ? *model : "16C";
        const std::string message = kelmo::check_utf8(name)
                                        ? "unknown HP-" + shown + " key name: " + std::string(name)
                                        : "key name is not valid UTF-8";
        require(got.error().message() == message, "the unknown-name message");
    }
}

bool is_float_token(std::string_view token) { return equal_folded(token, "float"); }

// A single digit is left out on purpose: it expands to itself, which the rule for whole tokens
// already covers.
bool is_digit_run(std::string_view token) {
    if (token.size() < 2) return false;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// FLOAT in any letter case is settled first, as the one token whose result depends on the model
// and the only one that may fail. Expanding does not ask whether a key exists: "123" becomes 1, 2
// and 3, an unknown word comes back unchanged, and the closing loop then checks how each resulting
// name resolves.
void check_expansion(const Model& model, std::string_view token) {
    const auto got = model.session->expand_token(token);
    if (is_float_token(token)) {
        if (model.text == "16C") {
            require(got && *got == std::vector<std::string>{"f", "RCL"}, "FLOAT is f RCL on the 16C");
        } else {
            require(!got && got.error().message() ==
                                "FLOAT is an HP-16C display mode (use f FIX / SCI / ENG on the HP-15C)",
                    "FLOAT is refused off the 16C");
        }
        return;
    }
    require(got.has_value(), "only FLOAT fails to expand");
    if (is_digit_run(token)) {
        require(got->size() == token.size(), "one key per digit");
        for (std::size_t i = 0; i < token.size(); ++i) {
            require((*got)[i] == std::string(1, token[i]), "each digit its own key");
        }
    } else {
        require(got->size() == 1 && (*got)[0] == token, "any other token stays whole");
    }
    for (const std::string& name : *got) check_resolution(model.text, name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* model : kModels) {
        auto session = kelmo::Session::create(kelmo::testfw::firmware(model), std::nullopt, false, g_sink);
        require(session.has_value(), "the test firmware cold-starts");
        g_models.push_back({model, std::make_unique<kelmo::Session>(std::move(*session))});
        check_tables(std::string(model));
    }
    // The tables used when no model is known must keep the same rules.
    check_tables(std::nullopt);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sequence(reinterpret_cast<const char*>(data), size);
    for (std::string_view token : kelmo::split_whitespace(sequence)) {
        // Splitting a token again must give back that one token, which shows that no whitespace
        // was left inside or at its ends.
        const auto inner = kelmo::split_whitespace(token);
        require(inner.size() == 1 && inner[0] == token, "a token holds no whitespace");
        for (const Model& model : g_models) check_expansion(model, token);
        // No session exists for a missing or an unknown model, so for these two only the name
        // resolution is checked, on the unexpanded token.
        check_resolution(std::nullopt, token);
        check_resolution(std::string("99X"), token);
    }
    return 0;
}
