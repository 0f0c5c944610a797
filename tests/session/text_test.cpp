/*
 * Checks the text helpers against tables and short examples: quoting for messages, whitespace,
 * splitting and joining of words, and the handling of UTF-8. The tests share no state and can run
 * in any order. Ill-formed bytes run through many of them, since each helper has its own answer:
 * quoted writes the byte in hex, the splitter keeps it in the word, check_utf8 refuses the text,
 * code_point_count counts it and valid_utf8 puts U+FFFD in its place.
 */
#include "session/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelmo {
namespace {

// UTF-8 of one code point, so that the table below can be written in code points.
std::string utf8(char32_t c) {
    // Surrogates and values above U+10FFFF are not checked for, so the table must not hold them.
    std::string s;
    if (c < 0x80) {
        // U+0000 adds a real zero byte, giving a string of length 1 and not an empty one.
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        // For U+00F7 the upper bits give 3 and the lower six 0x37, hence C3 B7.
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For U+2190 the three parts are 2, 6 and 0x10, hence E2 86 90.
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // For U+1F600 the four parts are 0, 0x1F, 0x18 and 0, hence F0 9F 98 80.
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

struct QuotedCase {
    char32_t c;
    const char* written;  // between the quotes
};

constexpr QuotedCase kQuotedCases[] = {
    // the escapes
    {0x0000, "\\0"},
    {0x0009, "\\t"},
    {0x000A, "\\n"},
    {0x000D, "\\r"},
    {0x005C, "\\\\"},
    {0x0022, "\\\""},
    // printable ASCII, single quote included
    {0x0020, " "},
    {0x0027, "'"},
    {0x0041, "A"},
    {0x007E, "~"},
    // other controls
    {0x0001, "\\u{1}"},
    {0x000B, "\\u{b}"},
    {0x001F, "\\u{1f}"},
    {0x007F, "\\u{7f}"},
    {0x0085, "\\u{85}"},
    {0x009F, "\\u{9f}"},
    // other whitespace
    {0x00A0, "\\u{a0}"},
    {0x1680, "\\u{1680}"},
    {0x2000, "\\u{2000}"},
    {0x200A, "\\u{200a}"},
    {0x2028, "\\u{2028}"},
    {0x2029, "\\u{2029}"},
    {0x202F, "\\u{202f}"},
    {0x205F, "\\u{205f}"},
    {0x3000, "\\u{3000}"},
    // private use
    {0xE000, "\\u{e000}"},
    {0xF8FF, "\\u{f8ff}"},
    {0xF0000, "\\u{f0000}"},
    {0x10FFFD, "\\u{10fffd}"},
    // combining marks (Grapheme_Extend)
    {0x0301, "\\u{301}"},
    {0x20DD, "\\u{20dd}"},
    {0x200C, "\\u{200c}"},
    // format characters and other default-ignorables
    {0x00AD, "\\u{ad}"},
    {0x200B, "\\u{200b}"},
    {0x200D, "\\u{200d}"},
    {0x2060, "\\u{2060}"},
    {0xFEFF, "\\u{feff}"},
    {0x115F, "\\u{115f}"},
    {0xE0001, "\\u{e0001}"},
    // unassigned, noncharacters included
    {0x0378, "\\u{378}"},
    {0xFDD0, "\\u{fdd0}"},
    {0xFFFE, "\\u{fffe}"},
    {0xFFFF, "\\u{ffff}"},
    {0x10FFFF, "\\u{10ffff}"},
    // halfwidth voiced sound marks stay, though they extend graphemes
    {0xFF9E, "\xEF\xBE\x9E"},
    {0xFF9F, "\xEF\xBE\x9F"},
    // ordinary non-ASCII characters as themselves
    {0x00F7, "\xC3\xB7"},
    {0x00D7, "\xC3\x97"},
    {0x2190, "\xE2\x86\x90"},
    {0x00E9, "\xC3\xA9"},
    {0xFFFD, "\xEF\xBF\xBD"},
    {0x1F600, "\xF0\x9F\x98\x80"},
};

TEST(Quoted, WritesEachCodePointInItsForm) {
    for (const QuotedCase& c : kQuotedCases) {
        // The namespace is spelled out because a std::string argument also brings in std::quoted
        // where <iomanip> is included. The code point is printed as a number, since many of these
        // characters would be invisible in a failure message.
        EXPECT_EQ(kelmo::quoted(utf8(c.c)), "\"" + std::string(c.written) + "\"")
            << "U+" << std::hex << static_cast<std::uint32_t>(c.c);
    }
}

TEST(Quoted, WholeTexts) {
    EXPECT_EQ(kelmo::quoted(""), "\"\"");
    EXPECT_EQ(kelmo::quoted("   0.0000    "), "\"   0.0000    \"");
    // A byte-order mark is made visible and not dropped, which is how an unknown command in a
    // script shows it.
    EXPECT_EQ(kelmo::quoted("\xEF\xBB\xBFload"), "\"\\u{feff}load\"");
    EXPECT_EQ(kelmo::quoted("keys\t"), "\"keys\\t\"");
    // A stray byte cannot come from a checked script, but must not pass unmarked or crash.
    EXPECT_EQ(kelmo::quoted("a\xFF"
                            "b"),
              "\"a\\xffb\"");
}

TEST(WhiteSpace, ExactlyTheWhiteSpaceSet) {
    std::vector<char32_t> found;
    // Going through the whole range catches a character too many as well as a missing one. The
    // results come in ascending order, so the expected list must be sorted.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_white_space(c)) found.push_back(c);
    }
    const std::vector<char32_t> expected = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                            0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                            0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                            0x2029, 0x202F, 0x205F, 0x3000};
    EXPECT_EQ(found, expected);
}

struct SplitCase {
    std::string text;
    std::vector<std::string_view> words;
    std::string_view trimmed;
};

// Trimming touches the ends only: "f \t 0" keeps its inner tab, while splitting gives two words. A
// truncated sequence does not swallow the blank after it, so E2 82 ends as a word of its own.
TEST(SplitWhitespace, WordsAndTrim) {
    const SplitCase cases[] = {
        {"", {}, ""},
        {" \t\n ", {}, ""},
        {"2147483647 GSB A", {"2147483647", "GSB", "A"}, "2147483647 GSB A"},
        {"  f \t 0  ", {"f", "0"}, "f \t 0"},
        {"1\xC2\xA0"
         "2\xE3\x80\x80"
         "3",
         {"1", "2", "3"},
         "1\xC2\xA0"
         "2\xE3\x80\x80"
         "3"},
        {"\xE2\x80\xA8x\xC2\x85", {"x"}, "x"},
        // U+200B is no whitespace: it stays inside the word
        {"a\xE2\x80\x8B"
         "b",
         {"a\xE2\x80\x8B"
          "b"},
         "a\xE2\x80\x8B"
         "b"},
        // invalid bytes are word characters
        {" \xFF \xE2\x82 x\x80 ", {"\xFF", "\xE2\x82", "x\x80"}, "\xFF \xE2\x82 x\x80"},
        {"\xC3\xB7 \xE2\x86\x90", {"\xC3\xB7", "\xE2\x86\x90"}, "\xC3\xB7 \xE2\x86\x90"},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(split_whitespace(c.text), c.words) << kelmo::quoted(c.text);
        EXPECT_EQ(trim_whitespace(c.text), c.trimmed) << kelmo::quoted(c.text);
    }
}

// Only whitespace changes; letter case and punctuation stay.
TEST(Normalize, JoinsWordsWithSingleBlanks) {
    EXPECT_EQ(normalize(""), "");
    EXPECT_EQ(normalize(" \t "), "");
    EXPECT_EQ(normalize("   0.0000    "), "0.0000");
    EXPECT_EQ(normalize("\tf\xC2\xA0\xC2\xA0g  C\r\n"), "f g C");
    EXPECT_EQ(normalize("Ab  ,.  cD"), "Ab ,. cD");
}

TEST(CheckUtf8, AcceptsWellFormedRejectsTheRest) {
    // The text with a zero byte needs its length, or it would end after "a". U+FFFF and U+10FFFF
    // are accepted.
    const std::string good[] = {"",
                                "abc",
                                std::string("a\0b", 3),
                                "\xC3\xB7",
                                "\xEF\xBF\xBF",
                                "\xF4\x8F\xBF\xBF",
                                "\xEF\xBB\xBFx"};
    for (const std::string& text : good)
        EXPECT_TRUE(check_utf8(text).has_value()) << kelmo::quoted(text);
    // Besides stray and cut-off bytes, these hold an overlong slash (C0 AF), the surrogate U+D800
    // (ED A0 80), a value just past the end, 0x110000 (F4 90 80 80), and a five-byte form.
    const std::string bad[] = {"\xFF",
                               "a\x80",
                               "\xC3",
                               "\xE2\x82",
                               "\xC0\xAF",
                               "\xED\xA0\x80",
                               "\xF4\x90\x80\x80",
                               "\xF8\x88\x80\x80\x80"};
    for (const std::string& text : bad) {
        const Result<void> r = check_utf8(text);
        ASSERT_FALSE(r.has_value()) << kelmo::quoted(text);
        EXPECT_EQ(r.error(), Error("stream did not contain valid UTF-8"));
    }
}

TEST(CodePointCount, CountsScalarValuesAndInvalidBytes) {
    EXPECT_EQ(code_point_count(""), 0u);
    EXPECT_EQ(code_point_count("SIGMA+"), 6u);
    EXPECT_EQ(code_point_count("R\xE2\x86\x93"), 2u);
    EXPECT_EQ(code_point_count("\xF0\x9F\x98\x80"), 1u);
    // Each byte of the cut-off sequence counts: two for E2 82, one for "a" and one for FF. After
    // valid_utf8 the same text would have three code points.
    EXPECT_EQ(code_point_count("\xE2\x82"
                               "a\xFF"),
              4u);
}

TEST(ValidUtf8, ReplacesEachIllFormedPartOnce) {
    EXPECT_EQ(valid_utf8("/tmp/a\xC3\xB7"), "/tmp/a\xC3\xB7");
    EXPECT_EQ(valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // a truncated sequence is one part, not one replacement per byte
    EXPECT_EQ(valid_utf8("\xE2\x82/"), "\xEF\xBF\xBD/");
    // A continuation byte without a lead byte is a part of its own, so two of them give two
    // replacements.
    EXPECT_EQ(valid_utf8("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kelmo
