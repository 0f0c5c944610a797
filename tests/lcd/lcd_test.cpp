/*
 * Checks the decoding of two 56-bit display registers into text. Most cases name the lit segments
 * by letter; light() turns these into register bits through a wiring table kept here, and
 * decode_lcd must turn the bits back into the expected characters. Because the table is separate
 * from the decoder's, a wrong bit in either one shows up as a mismatch. Other cases pass raw
 * register values and skip the table, and a final test covers the names of the annunciator flags.
 */
#include "lcd/lcd.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmo {
namespace {

// The display wiring written register by register, independently of the decoder's
// own table (which counts bits in the combined 112-bit word).
struct RegBit {
    int reg;  // 9 or 10
    int bit;
};

// The segment index is the letter's distance from 'a', so the order in the array must stay a to g.
struct Wiring {
    std::array<RegBit, 7> segments;  // a to g
    RegBit comma;                    // reg 0: none
    RegBit point;
};

// One row per position, from left to right. In each row six segments occupy consecutive bits,
// which from the lowest are e, c, f, a, g, b; segment d lies elsewhere. The first row, for
// example, uses bits 18 to 23 of register 9 for the six and bit 47 for d. The last three positions
// have no comma bit.
constexpr std::array<Wiring, 10> kWiring = {{
    {{{{9, 21}, {9, 23}, {9, 19}, {9, 47}, {9, 18}, {9, 20}, {9, 22}}}, {9, 38}, {9, 39}},
    {{{{9, 27}, {9, 29}, {9, 25}, {9, 17}, {9, 24}, {9, 26}, {9, 28}}}, {9, 14}, {9, 15}},
    {{{{9, 51}, {9, 53}, {9, 49}, {9, 13}, {9, 48}, {9, 50}, {9, 52}}}, {9, 54}, {9, 55}},
    {{{{9, 33}, {9, 35}, {9, 31}, {9, 9}, {9, 30}, {9, 32}, {9, 34}}}, {9, 36}, {9, 37}},
    {{{{9, 43}, {9, 45}, {9, 41}, {9, 7}, {9, 40}, {9, 42}, {9, 44}}}, {9, 10}, {9, 11}},
    {{{{10, 11}, {10, 13}, {10, 9}, {10, 15}, {10, 8}, {10, 10}, {10, 12}}}, {10, 16}, {10, 17}},
    {{{{10, 21}, {10, 23}, {10, 19}, {10, 7}, {10, 18}, {10, 20}, {10, 22}}}, {10, 24}, {10, 25}},
    {{{{10, 29}, {10, 31}, {10, 27}, {10, 39}, {10, 26}, {10, 28}, {10, 30}}}, {0, 0}, {10, 37}},
    {{{{10, 47}, {10, 49}, {10, 45}, {10, 33}, {10, 44}, {10, 46}, {10, 48}}}, {0, 0}, {10, 35}},
    {{{{10, 53}, {10, 55}, {10, 51}, {10, 41}, {10, 50}, {10, 52}, {10, 54}}}, {0, 0}, {10, 43}},
}};

// Bits 0 to 55, the width of one register; two of them make up the 112-bit word.
constexpr std::uint64_t kAll56 = (std::uint64_t{1} << 56) - 1;

struct Registers {
    std::uint64_t r9 = 0;
    std::uint64_t r10 = 0;

    // A register number of 0 matches neither line, so asking for a comma where none is wired
    // lights nothing. The 64-bit one is needed because bit numbers go up to 55, beyond the width
    // of an int.
    void set(RegBit b) {
        if (b.reg == 9) r9 |= std::uint64_t{1} << b.bit;
        if (b.reg == 10) r10 |= std::uint64_t{1} << b.bit;
    }
};

// A display as the segments a test wants lit: segment letters per position, and per
// position a mark ' ' (none), ',' (comma bit), '.' (point bit) or '*' (both).
struct Lit {
    bool minus;
    std::array<std::string_view, 10> segments;
    // May be shorter than ten characters; positions past its end have no mark.
    std::string_view marks;
};

// Builds the registers by setting bits only, so the order of segments and marks does not matter.
// The minus sign has a single bit of its own, bit 46 of register 9.
Registers light(const Lit& lit) {
    Registers regs;
    if (lit.minus) regs.set({9, 46});
    for (std::size_t p = 0; p < 10; ++p) {
        // There is no range check on the index, so patterns may contain only the letters a to g.
        for (char letter : lit.segments[p]) regs.set(kWiring[p].segments[static_cast<std::size_t>(letter - 'a')]);
        const char mark = p < lit.marks.size() ? lit.marks[p] : ' ';
        if (mark == ',' || mark == '*') regs.set(kWiring[p].comma);
        if (mark == '.' || mark == '*') regs.set(kWiring[p].point);
    }
    return regs;
}

struct LitCase {
    const char* what;
    Lit lit;
    const char* text;
};

// Each position gives one character, followed by its mark if it has one, and a lit minus adds a
// character in front. Unmarked text is therefore 10 characters long, and "-" alone is followed by
// ten blanks. A lit comma bit shows a comma whether or not the point bit is lit too. Commas
// requested at positions 8 to 10 light nothing, so only seven appear.
const LitCase kLitCases[] = {
    {"digits", {false, {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"}, ""},
     "0123456789"},
    {"digits reversed", {false, {"abcdfg", "abcdefg", "abc", "acdefg", "acdfg", "bcfg", "abcdg", "abdeg", "bc", "abcdef"}, ""},
     "9876543210"},
    {"zeros among digits", {false, {"bc", "abcdef", "abcdef", "abcdef", "abc", "abcdef", "abcdef", "abcdef", "abcdef", "abdeg"}, ""},
     "1000700002"},
    {"letters and blank", {false, {"abcefg", "cdefg", "adef", "bcdeg", "adefg", "aefg", "g", "", "abefg", "eg"}, ""},
     "AbCdEF- Pr"},
    {"more letters", {false, {"cefg", "cdeg", "defg", "def", "ceg", "bcdef", "cde", "abcdf", "bcefg", "bcd"}, ""},
     "hotLnUu?HJ"},
    {"last letters", {false, {"acdef", "d", "bcdfg", "ef", "", "", "", "", "", ""}, ""}, "G_yi      "},
    {"unlisted pattern", {false, {"", "", "ad", "", "", "", "", "", "", ""}, ""}, "  ?       "},
    {"comma and point on position 1", {false, {"abcdefg", "", "", "", "", "", "", "", "", ""}, "*"},
     "8,         "},
    {"point on position 1", {false, {}, "."}, " .         "},
    {"point on position 2", {false, {}, " ."}, "  .        "},
    {"point on position 3", {false, {}, "  ."}, "   .       "},
    {"point on position 4", {false, {}, "   ."}, "    .      "},
    {"point on position 5", {false, {}, "    ."}, "     .     "},
    {"point on position 6", {false, {}, "     ."}, "      .    "},
    {"point on position 7", {false, {}, "      ."}, "       .   "},
    {"point on position 8", {false, {}, "       ."}, "        .  "},
    {"point on position 9", {false, {}, "        ."}, "         . "},
    {"point on position 10", {false, {}, "         ."}, "          ."},
    {"comma on position 1", {false, {}, ","}, " ,         "},
    {"comma on position 2", {false, {}, " ,"}, "  ,        "},
    {"comma on position 3", {false, {}, "  ,"}, "   ,       "},
    {"comma on position 4", {false, {}, "   ,"}, "    ,      "},
    {"comma on position 5", {false, {}, "    ,"}, "     ,     "},
    {"comma on position 6", {false, {}, "     ,"}, "      ,    "},
    {"comma on position 7", {false, {}, "      ,"}, "       ,   "},
    {"every comma bit, none shown right of position 7", {false, {}, ",,,,,,,,,,"}, " , , , , , , ,   "},
    {"negative number", {true, {"abcdg", "bc", "bcfg", "bc", "acdfg", "abcdfg", "abdeg", "acdefg", "acdfg", "bcfg"}, "."},
     "-3.141592654"},
    {"digit grouping", {false, {"bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "", ""}, ",  ,  ."},
     "1,234,567.8  "},
};

TEST(DecodeLcd, ShowsLitSegmentsAsText) {
    for (const LitCase& c : kLitCases) {
        const Registers regs = light(c.lit);
        EXPECT_EQ(decode_lcd(regs.r9, regs.r10), c.text) << c.what;
    }
}

// Every segment pattern the display can name, with its text.
struct GlyphCase {
    std::string_view pattern;
    char text;
};

// A blank is a named pattern too. The pattern "abcdf" is listed with '?', the same character that
// an unlisted pattern such as "ad" gives.
constexpr GlyphCase kGlyphCases[] = {
    {"abcdef", '0'}, {"bc", '1'},     {"abdeg", '2'},   {"abcdg", '3'},  {"bcfg", '4'},    {"acdfg", '5'},
    {"acdefg", '6'}, {"abc", '7'},    {"abcdefg", '8'}, {"abcdfg", '9'}, {"abcefg", 'A'},  {"cdefg", 'b'},
    {"adef", 'C'},   {"bcdeg", 'd'},  {"adefg", 'E'},   {"aefg", 'F'},   {"g", '-'},       {"", ' '},
    {"abefg", 'P'},  {"eg", 'r'},     {"cefg", 'h'},    {"cdeg", 'o'},   {"defg", 't'},    {"def", 'L'},
    {"ceg", 'n'},    {"bcdef", 'U'},  {"cde", 'u'},     {"abcdf", '?'},  {"bcefg", 'H'},   {"bcd", 'J'},
    {"acdef", 'G'},  {"d", '_'},      {"bcdfg", 'y'},   {"ef", 'i'},
};

// Each glyph alone at each position: a segment bit that the decoder takes from the wrong
// place, in the same position or another, turns some glyph into another or into "?".
TEST(DecodeLcd, ShowsEveryGlyphAtEveryPosition) {
    for (std::size_t p = 0; p < 10; ++p) {
        for (const GlyphCase& g : kGlyphCases) {
            Lit lit{false, {}, ""};
            // The other nine positions stay empty and no marks are lit, so character p of the text
            // belongs to position p and a stray bit elsewhere would show as well.
            lit.segments[p] = g.pattern;
            std::string text(10, ' ');
            text[p] = g.text;
            const Registers regs = light(lit);
            EXPECT_EQ(decode_lcd(regs.r9, regs.r10), text)
                << "position " << p + 1 << ", segments \"" << g.pattern << '"';
        }
    }
}

struct RawCase {
    const char* what;
    std::uint64_t r9;
    std::uint64_t r10;
    const char* text;
};

// Bits of neither register that no position uses: R10.0-6, 14, 32, 34, 36, 38, 40, 42
// and R9.0-6, 8, 12, 16.
constexpr std::uint64_t kUnusedR10 = 0x7F | 1ull << 14 | 1ull << 32 | 1ull << 34 | 1ull << 36 | 1ull << 38 |
                                     1ull << 40 | 1ull << 42;
// The shifts bind tighter than the bitwise or, so each term is one bit; 0x7F covers bits 0 to 6.
constexpr std::uint64_t kUnusedR9 = 0x7F | 1ull << 8 | 1ull << 12 | 1ull << 16;

// With everything lit, the first seven positions have comma and point together and show "8,". The
// last three have only the point and show "8.", which gives seven commas and then three points.
// The unused bits must leave the display blank.
const RawCase kRawCases[] = {
    {"blank display", 0, 0, "          "},
    {"minus sign alone", 1ull << 46, 0, "-          "},
    {"everything lit", kAll56, kAll56, "-8,8,8,8,8,8,8,8.8.8."},
    {"unused bits", kUnusedR9, kUnusedR10, "          "},
};

TEST(DecodeLcd, ReadsRawRegisterValues) {
    for (const RawCase& c : kRawCases) {
        EXPECT_EQ(decode_lcd(c.r9, c.r10), c.text) << c.what;
    }
}

struct AnnunciatorCase {
    Annunciators flags;
    const char* names;
};

// Members left out of an initialiser take their defaults, and C++ requires the named ones to
// follow their order of declaration. The flag big_g is shown as "G" and g as "g". Names are
// separated by one blank, with none before, after or for an empty set.
const AnnunciatorCase kAnnunciatorCases[] = {
    {{}, ""},
    {{.f = true, .prgm = true}, "f PRGM"},
    {{.g = true}, "g"},
    {{.c = true, .big_g = true}, "C G"},
    {{.f = true, .g = true, .c = true, .big_g = true, .prgm = true}, "f g C G PRGM"},
};

TEST(Annunciators, NamesTheLitFlagsInOrder) {
    for (const AnnunciatorCase& c : kAnnunciatorCases) {
        EXPECT_EQ(c.flags.format_names(), c.names);
    }
}

}  // namespace
}  // namespace kelmo
