/*
 * Turns the raw bits of two 56-bit registers into the text a user would read on the calculator
 * display. decode_lcd walks the position table from left to right; for each position it gathers
 * the lit segments into a letter string, looks that string up in the glyph table, and then adds a
 * comma or point if one is lit. The annunciator names are built separately, from flags the caller
 * has already set. Apart from constant tables nothing is shared, so the result depends on the
 * arguments alone.
 */
#include "lcd/lcd.hpp"

#include <array>
#include <string_view>

namespace kelmo {
namespace {

// Bit numbers count in the 112-bit display word, register 9 above register 10:
// bits 0..55 are R10.0..R10.55, bits 56..111 are R9.0..R9.55.
constexpr int kNoBit = -1;

constexpr int kMinusBit = 102;  // R9.46

// One display position, left to right: segments a to g, then comma and point.
struct PositionBits {
    std::array<int, 7> segments;
    // May be kNoBit, unlike the point, which has a real bit in every row.
    int comma;
    int point;
};

constexpr std::array<PositionBits, 10> kPositions = {{
    //    a    b    c    d    e    f    g    comma   point    position
    {{ 77,  79,  75, 103,  74,  76,  78},     94,     95},  // 1
    {{ 83,  85,  81,  73,  80,  82,  84},     70,     71},  // 2
    {{107, 109, 105,  69, 104, 106, 108},    110,    111},  // 3
    {{ 89,  91,  87,  65,  86,  88,  90},     92,     93},  // 4
    {{ 99, 101,  97,  63,  96,  98, 100},     66,     67},  // 5
    {{ 11,  13,   9,  15,   8,  10,  12},     16,     17},  // 6
    {{ 21,  23,  19,   7,  18,  20,  22},     24,     25},  // 7
    {{ 29,  31,  27,  39,  26,  28,  30}, kNoBit,     37},  // 8
    {{ 47,  49,  45,  33,  44,  46,  48}, kNoBit,     35},  // 9
    {{ 53,  55,  51,  41,  50,  52,  54}, kNoBit,     43},  // 10
}};

// Indexed in step with PositionBits::segments, so the two must keep the same a to g order.
constexpr std::string_view kSegmentLetters = "abcdefg";

struct Glyph {
    std::string_view pattern;
    char text;
};

// Patterns must list their letters in a to g order, because they are compared as whole strings
// with what decode_position builds. No pattern occurs twice, so the order of rows does not affect
// the result.
constexpr std::array<Glyph, 34> kGlyphs = {{
    {"abcdef", '0'},
    {"bc", '1'},
    {"abdeg", '2'},
    {"abcdg", '3'},
    {"bcfg", '4'},
    {"acdfg", '5'},
    {"acdefg", '6'},
    {"abc", '7'},
    {"abcdefg", '8'},
    {"abcdfg", '9'},
    {"abcefg", 'A'},
    {"cdefg", 'b'},
    {"adef", 'C'},
    {"bcdeg", 'd'},
    {"adefg", 'E'},
    {"aefg", 'F'},
    {"g", '-'},
    {"", ' '},
    {"abefg", 'P'},
    {"eg", 'r'},
    {"cefg", 'h'},
    {"cdeg", 'o'},
    {"defg", 't'},
    {"def", 'L'},
    {"ceg", 'n'},
    {"bcdef", 'U'},
    {"cde", 'u'},
    {"abcdf", '?'},
    {"bcefg", 'H'},
    {"bcd", 'J'},
    {"acdef", 'G'},
    {"d", '_'},
    {"bcdfg", 'y'},
    {"ef", 'i'},
}};

constexpr char kUnknownGlyph = '?';

struct AnnunciatorName {
    bool Annunciators::*flag;
    std::string_view name;
};

// Row order is print order.
constexpr std::array<AnnunciatorName, 5> kAnnunciatorNames = {{
    {&Annunciators::f, "f"},
    {&Annunciators::g, "g"},
    {&Annunciators::c, "C"},
    {&Annunciators::big_g, "G"},
    {&Annunciators::prgm, "PRGM"},
}};

// Register bits above 55 are not part of the display word and are ignored.
bool display_bit(std::uint64_t reg9, std::uint64_t reg10, int bit) {
    // Bit must be 0 to 111; kNoBit would be a negative shift. For example, bit 102 reads bit 46 of
    // reg9.
    if (bit < 56) return (reg10 >> bit) & 1;
    return (reg9 >> (bit - 56)) & 1;
}

char glyph_for(std::string_view pattern) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.pattern == pattern) return glyph.text;
    }
    return kUnknownGlyph;
}

char decode_position(std::uint64_t reg9, std::uint64_t reg10, const PositionBits& position) {
    // With only bits 79 and 75 lit, position 1 collects "bc", which becomes '1'.
    std::array<char, 7> letters{};
    std::size_t lit = 0;
    for (std::size_t s = 0; s < position.segments.size(); ++s) {
        if (display_bit(reg9, reg10, position.segments[s])) letters[lit++] = kSegmentLetters[s];
    }
    return glyph_for(std::string_view(letters.data(), lit));
}

// A lit comma hides the point of the same position.
void append_separator(std::string& text, std::uint64_t reg9, std::uint64_t reg10, const PositionBits& position) {
    // The kNoBit test has to come first, since display_bit cannot take -1.
    if (position.comma != kNoBit && display_bit(reg9, reg10, position.comma)) {
        text += ',';
    } else if (display_bit(reg9, reg10, position.point)) {
        text += '.';
    }
}

}  // namespace

std::string Annunciators::format_names() const {
    std::string names;
    for (const AnnunciatorName& row : kAnnunciatorNames) {
        if (!(this->*row.flag)) continue;
        if (!names.empty()) names += ' ';
        names += row.name;
    }
    return names;
}

std::string decode_lcd(std::uint64_t reg9, std::uint64_t reg10) {
    std::string text;
    // Longest result: a minus sign plus ten glyphs with a separator each, 1 + 10 * 2 = 21.
    text.reserve(21);
    if (display_bit(reg9, reg10, kMinusBit)) text += '-';
    for (const PositionBits& position : kPositions) {
        // An unlit position still adds a blank, so the text keeps ten glyphs.
        text += decode_position(reg9, reg10, position);
        append_separator(text, reg9, reg10, position);
    }
    return text;
}

}  // namespace kelmo
