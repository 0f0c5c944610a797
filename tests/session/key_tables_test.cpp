#include "session/key_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

namespace kelmo {
namespace {

// model: nullptr for firmware without a model. canonical: nullptr when the name is unknown,
// and then message is the error.
struct Case {
    const char* model;
    const char* typed;
    const char* canonical;
    int code;
    const char* message;
};

constexpr Case kCases[] = {
    // The same codes on every model for the shared keys.
    {"16C", "ENTER", "ENTER", 25, nullptr},
    {"15C", "ENTER", "ENTER", 25, nullptr},
    {"12C", "ENTER", "ENTER", 25, nullptr},
    {"16C", "ENT2", "ENT2", 35, nullptr},
    {"15C", "ENT2", "ENT2", 35, nullptr},
    {"12C", "ENT2", "ENT2", 35, nullptr},
    {"12C", "ON", "ON", 30, nullptr},
    {"15C", "f", "f", 31, nullptr},
    {"12C", "g", "g", 32, nullptr},
    // F is a hex digit on the HP-16C, the prefix elsewhere; G folds to g everywhere.
    {"16C", "F", "F", 5, nullptr},
    {"16C", "G", "g", 32, nullptr},
    {"15C", "F", "f", 31, nullptr},
    {"12C", "F", "f", 31, nullptr},
    // Aliases are exact: X is ×, x is nothing.
    {"16C", "X", "×", 19, nullptr},
    {"16C", "x", nullptr, 0, "unknown HP-16C key name: x"},
    {"12C", "X", "×", 19, nullptr},
    {"15C", "X", nullptr, 0, "unknown HP-15C key name: X"},
    {"16C", "RDN", "R↓", 22, nullptr},
    {"15C", "RDN", "R↓", 22, nullptr},
    {"12C", "RDN", "R↓", 22, nullptr},
    {"16C", "rdn", nullptr, 0, "unknown HP-16C key name: rdn"},
    {"15C", "rdn", nullptr, 0, "unknown HP-15C key name: rdn"},
    {"12C", "rdn", nullptr, 0, "unknown HP-12C key name: rdn"},
    {"15C", "RDOWN", nullptr, 0, "unknown HP-15C key name: RDOWN"},
    // Folding reaches layout names only, and ASCII letters only.
    {"16C", "enter", "ENTER", 25, nullptr},
    {"12C", "clx", "CLx", 24, nullptr},
    {"12C", "CLX", "CLx", 24, nullptr},
    {"16C", "e", "E", 4, nullptr},
    {"16C", "X<>Y", "x<>y", 23, nullptr},
    {"16C", "x<>Y", "x<>y", 23, nullptr},
    {"15C", "SIN", "SIN", 12, nullptr},
    {"15C", "sin", "SIN", 12, nullptr},
    {"15C", "E^x", "e^x", 1, nullptr},
    {"15C", "Σ+", "Σ+", 38, nullptr},
    {"15C", "σ+", nullptr, 0, "unknown HP-15C key name: σ+"},
    {"12C", "δ%", nullptr, 0, "unknown HP-12C key name: δ%"},
    {"12C", "%t", "%T", 12, nullptr},
    {"12C", "N", "n", 0, nullptr},
    {"12C", "sigma+", nullptr, 0, "unknown HP-12C key name: sigma+"},
    // The backspace key under its three models' names.
    {"16C", "BSP", "BSP", 24, nullptr},
    {"15C", "BSP", "←", 24, nullptr},
    {"12C", "BSP", "CLx", 24, nullptr},
    {"15C", "←", "←", 24, nullptr},
    {"12C", "←", "CLx", 24, nullptr},
    {"16C", "←", nullptr, 0, "unknown HP-16C key name: ←"},
    {"16C", "<-", "BSP", 24, nullptr},
    {"16C", "back", nullptr, 0, "unknown HP-16C key name: back"},
    // ASCII stand-ins for the arithmetic signs.
    {"16C", "-", "−", 29, nullptr},
    {"15C", "-", "−", 29, nullptr},
    {"12C", "-", "−", 29, nullptr},
    {"16C", "/", "÷", 9, nullptr},
    {"15C", "*", "×", 19, nullptr},
    {"12C", "/", "÷", 9, nullptr},
    {"16C", "−", "−", 29, nullptr},
    {"16C", "RS", "R/S", 20, nullptr},
    {"15C", "SQRT", "√x", 0, nullptr},
    {"15C", "sqrt", nullptr, 0, "unknown HP-15C key name: sqrt"},
    // Names are taken whole: no trimming.
    {"16C", " ENTER", nullptr, 0, "unknown HP-16C key name:  ENTER"},
    {"16C", "ENTER ", nullptr, 0, "unknown HP-16C key name: ENTER "},
    {"16C", "", nullptr, 0, "unknown HP-16C key name: "},
    {"16C", "12", nullptr, 0, "unknown HP-16C key name: 12"},
    // Without a model, or with a model text of its own, the HP-16C tables answer.
    {nullptr, "F", "F", 5, nullptr},
    {nullptr, "q", nullptr, 0, "unknown HP-16C key name: q"},
    {"99Z", "HEX", "HEX", 12, nullptr},
    {"99Z", "q", nullptr, 0, "unknown HP-99Z key name: q"},
    {"15c", "SIN", nullptr, 0, "unknown HP-15c key name: SIN"},
    // Bytes that are not UTF-8 name no key and are not echoed.
    {"16C", "\xff", nullptr, 0, "key name is not valid UTF-8"},
    {"15C", "E\xe2\x86", nullptr, 0, "key name is not valid UTF-8"},
};

std::optional<std::string> model_of(const char* model) {
    return model ? std::optional<std::string>(model) : std::nullopt;
}

TEST(ResolveKey, FollowsTheRulesInOrder) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.model ? c.model : "(none)") + " " + c.typed);
        Result<ResolvedKey> key = resolve_key(model_of(c.model), c.typed);
        if (c.canonical) {
            ASSERT_TRUE(key.has_value()) << key.error().message();
            EXPECT_EQ(key->name, c.canonical);
            EXPECT_EQ(key->code, static_cast<std::uint32_t>(c.code));
        } else {
            ASSERT_FALSE(key.has_value()) << key->name;
            EXPECT_EQ(key.error(), Error(c.message));
        }
    }
}

// Every layout name stands for its own position and every alias for its pair's key.
TEST(ResolveKey, EveryTableEntryResolvesToItsPosition) {
    for (const char* model : {"16C", "15C", "12C"}) {
        const KeyTables tables = key_tables(model);
        std::set<std::string_view> names;
        for (std::uint32_t r = 0; r < 4; ++r) {
            std::string_view row = tables.rows[r];
            std::uint32_t c = 0;
            for (std::size_t start = 0; start <= row.size(); ++c) {
                std::size_t end = std::min(row.find(' ', start), row.size());
                std::string_view word = row.substr(start, end - start);
                SCOPED_TRACE(std::string(model) + " " + std::string(word));
                Result<ResolvedKey> key = resolve_key(model, word);
                ASSERT_TRUE(key.has_value());
                EXPECT_EQ(*key, (ResolvedKey{word, r * 10 + c}));
                names.insert(word);
                start = end + 1;
            }
            EXPECT_EQ(c, 10u);
        }
        EXPECT_EQ(names.size(), 40u);
        for (const KeyAlias& pair : tables.aliases) {
            Result<ResolvedKey> key = resolve_key(model, pair.alias);
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(key->name, pair.name);
        }
    }
}

// A pair lost while copying the tables would go unnoticed by the lookups above.
TEST(KeyTables, NoAliasIsMissing) {
    EXPECT_EQ(key_tables("16C").aliases.size(), 11u);
    EXPECT_EQ(key_tables("15C").aliases.size(), 20u);
    EXPECT_EQ(key_tables("12C").aliases.size(), 21u);
}

}  // namespace
}  // namespace kelmo
