// Text helpers of the session: whitespace splitting and trimming, UTF-8 checks and the
// quoted form of checked values.
#include "session/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "hex.hpp"

namespace kelmo {

namespace {

// Unicode White_Space, fixed: the split of a key sequence must not change with the ICU build.
struct CodeRange {
    char32_t first;
    char32_t last;
};
constexpr CodeRange kWhiteSpace[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// Characters with an escape of their own in the quoted form.
struct Escape {
    char32_t c;
    const char* written;
};
constexpr Escape kEscapes[] = {
    {0x0000, "\\0"}, {0x0009, "\\t"},  {0x000A, "\\n"},
    {0x000D, "\\r"}, {0x005C, "\\\\"}, {0x0022, "\\\""},
};

// Written as themselves although their properties would have them escaped.
constexpr char32_t kShownAnyway[] = {0xFF9E, 0xFF9F};

constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
    char32_t c;              // kInvalid for a byte that starts no well-formed sequence
    std::size_t length;      // bytes taken; 1 for an invalid byte
    std::size_t ill_formed;  // for kInvalid: the bytes of the maximal ill-formed part
};

// One scalar value at pos. The window keeps ICU's 32-bit indices safe on any text length.
Decoded decode_at(std::string_view text, std::size_t pos) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + pos);
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - pos, 4));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, i, window, c);
    if (c < 0) return {kInvalid, 1, static_cast<std::size_t>(i)};
    return {static_cast<char32_t>(c), static_cast<std::size_t>(i), 0};
}

bool is_white_space_at(std::string_view text, std::size_t pos, std::size_t& length) {
    const Decoded d = decode_at(text, pos);
    length = d.length;
    return d.c != kInvalid && is_white_space(d.c);
}

bool needs_code_escape(char32_t c) {
    if (is_white_space(c)) return true;
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND) ||
        u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
        return true;
    }
    switch (u_charType(cp)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:  // noncharacters are unassigned too
        case U_SURROGATE:
            return true;
        default:
            return false;
    }
}

void append_quoted_char(std::string& out, char32_t c, std::string_view utf8) {
    for (const Escape& e : kEscapes) {
        if (e.c == c) {
            out += e.written;
            return;
        }
    }
    const bool shown =
        (c >= 0x20 && c <= 0x7E) ||
        std::find(std::begin(kShownAnyway), std::end(kShownAnyway), c) != std::end(kShownAnyway);
    if (!shown && needs_code_escape(c)) {
        out += "\\u{" + hex_digits(c) + "}";
        return;
    }
    out += utf8;
}

}  // namespace

bool is_white_space(char32_t c) {
    return std::any_of(std::begin(kWhiteSpace), std::end(kWhiteSpace),
                       [c](const CodeRange& r) { return c >= r.first && c <= r.last; });
}

Result<void> check_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_at(text, pos);
        if (d.c == kInvalid) return fail("stream did not contain valid UTF-8");
        pos += d.length;
    }
    return {};
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t word_start = text.size();  // text.size(): not inside a word
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 0;
        const bool blank = is_white_space_at(text, pos, length);
        if (blank && word_start != text.size()) {
            words.push_back(text.substr(word_start, pos - word_start));
            word_start = text.size();
        } else if (!blank && word_start == text.size()) {
            word_start = pos;
        }
        pos += length;
    }
    if (word_start != text.size()) words.push_back(text.substr(word_start));
    return words;
}

std::string_view trim_whitespace(std::string_view text) {
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 0;
        if (!is_white_space_at(text, pos, length)) {
            first = std::min(first, pos);
            end = pos + length;
        }
        pos += length;
    }
    if (first >= end) return text.substr(0, 0);
    return text.substr(first, end - first);
}

std::string normalize(std::string_view text) {
    std::string joined;
    for (std::string_view word : split_whitespace(text)) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_at(text, pos);
        if (d.c == kInvalid) {
            // Not reachable from checked script text; a raw byte still must not pass unmarked.
            out += "\\x" + std::string(static_cast<std::uint8_t>(text[pos]) < 0x10 ? "0" : "") +
                   hex_digits(static_cast<std::uint8_t>(text[pos]));
        } else {
            append_quoted_char(out, d.c, text.substr(pos, d.length));
        }
        pos += d.length;
    }
    out += '"';
    return out;
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_at(text, pos).length;
    return count;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_at(text, pos);
        if (d.c == kInvalid) {
            out += "\xEF\xBF\xBD";
            pos += d.ill_formed;
        } else {
            out += text.substr(pos, d.length);
            pos += d.length;
        }
    }
    return out;
}

}  // namespace kelmo
