// normalize and the quoted form on arbitrary bytes. Besides crashes it checks that the
// quoted form reads back to the original text, and that normalize keeps the words and
// only the words.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "session/text.hpp"

namespace {

using kelmo::fuzz::require;

// Accepts one to eight digits; eight fill the 32 bits exactly, so the shift loses nothing.
// Upper-case digits are refused, which makes unquote insist on lower-case escapes.
std::optional<std::uint32_t> hex_value(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value |= static_cast<std::uint32_t>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
    }
    return value;
}

// The caller keeps c at or below 0x10FFFF, so four bytes are enough. The lead byte holds the top
// bits and each later byte six more: 0xE9 becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads a quoted form back; nullopt when it is not one. \x stands for a raw byte of
// text that was not UTF-8 to begin with.
std::optional<std::string> unquote(std::string_view q) {
    // The length test matters for a lone quote mark, which would otherwise serve as both the
    // opening and the closing one.
    if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
    q = q.substr(1, q.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < q.size(); ++i) {
        const char c = q[i];
        if (c == '"') return std::nullopt;  // a bare quote inside
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps to the character after the backslash. A backslash in last place has nothing to
        // escape, as the closing quote has already been cut off.
        if (++i == q.size()) return std::nullopt;
        switch (q[i]) {
            case '0': out += '\0'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'x': {
                // Here i stands on the x and both digits must lie inside the text. Moving on by
                // two leaves i on the second digit, and the loop's own increment steps past it.
                if (i + 2 >= q.size()) return std::nullopt;
                const auto byte = hex_value(q.substr(i + 1, 2));
                if (!byte) return std::nullopt;
                out += static_cast<char>(*byte);
                i += 2;
                break;
            }
            case 'u': {
                const std::size_t close = q.find('}', i);
                if (i + 1 >= q.size() || q[i + 1] != '{' || close == std::string_view::npos) {
                    return std::nullopt;
                }
                const auto code = hex_value(q.substr(i + 2, close - i - 2));
                if (!code || *code > 0x10FFFF) return std::nullopt;
                append_utf8(out, *code);
                i = close;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

// Every character but U+0020 that would split words must appear escaped.
void check_nothing_blank_but_space(const std::string& q) {
    // With the plain spaces taken out, the text must come back as a single word of full length.
    // Any other blank that split_whitespace recognises would break it in two or, at an end, make
    // the word shorter.
    std::string rest;
    for (char c : q) {
        if (c != ' ') rest += c;
    }
    const auto words = kelmo::split_whitespace(rest);
    require(words.size() == 1 && words[0].size() == rest.size(),
            "the quoted form shows no whitespace other than U+0020");
}

// The independent reader unquote must recover the exact bytes, which would expose an escape that
// is lost, doubled or ambiguous.
void check_quoted(std::string_view text) {
    const std::string q = kelmo::quoted(text);
    const auto back = unquote(q);
    require(back.has_value(), "quoted gives a well-formed quoted form");
    require(*back == text, "the quoted form reads back to the text");
    // The loop variable is unsigned because bytes from 0x80 up could be negative as plain char and
    // would then fail the lower bound.
    for (unsigned char c : q) require(c >= 0x20 && c != 0x7F, "no raw control byte in the quoted form");
    if (kelmo::check_utf8(text)) require(kelmo::check_utf8(q).has_value(), "quoted UTF-8 stays UTF-8");
    check_nothing_blank_but_space(q);
}

// Compares normalize with split_whitespace and trim_whitespace as well as with itself, so a
// disagreement between them about what counts as a blank shows up as a changed word.
void check_normalize(std::string_view text) {
    const std::string n = kelmo::normalize(text);
    require(kelmo::normalize(n) == n, "normalize is idempotent");
    require(n.empty() || (n.front() != ' ' && n.back() != ' '), "no blank at either end");
    require(n.find("  ") == std::string::npos, "no double blank");
    require(kelmo::split_whitespace(n) == kelmo::split_whitespace(text), "the words stay the same");
    require(kelmo::normalize(kelmo::trim_whitespace(text)) == n, "trimming changes no word");
    const std::string_view trimmed = kelmo::trim_whitespace(text);
    // The trimmed view must point into the caller's buffer, not into a copy. An empty result is
    // exempt, since its pointer need not lie there.
    require(trimmed.empty() || (trimmed.data() >= text.data() &&
                                trimmed.data() + trimmed.size() <= text.data() + text.size()),
            "trim gives a part of the text");
    require(kelmo::code_point_count(text) <= text.size(), "at most one character per byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_normalize(text);
    check_quoted(text);
    return 0;
}
