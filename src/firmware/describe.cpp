#include <string_view>

#include "firmware/firmware.hpp"

namespace kelmo {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct ModelLabel {
    std::string_view model;
    std::string_view label;
};

constexpr ModelLabel kModelLabels[] = {
    {"16C", "HP-16C CE firmware"},
    {"15C", "HP-15C CE firmware"},
    {"12C", "HP-12C CE firmware"},
};

constexpr std::string_view kUnknownLabel = "unknown firmware layout";

std::string_view label_for(const std::optional<std::string>& model) {
    if (!model) return kUnknownLabel;
    for (const ModelLabel& row : kModelLabels) {
        if (row.model == *model) return row.label;
    }
    return kUnknownLabel;
}

// The last element after dropping empty ones (repeated or trailing separators) and
// "." ones. A path ending in "..", a root or an empty path has no final name; it is
// then described by its whole text, which says more than an empty name would.
std::string_view final_name_element(std::string_view path) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view element = path.substr(start, end - start);
        if (!element.empty() && element != ".") last = element;
        start = end + 1;
    }
    if (last.empty() || last == "..") return path;
    return last;
}

struct Utf8Piece {
    bool valid;
    std::size_t length;
};

// The well-formed sequence at the start of `text`, or else its maximal ill-formed
// prefix (at least one byte), which becomes one U+FFFD as the Unicode standard
// recommends.
Utf8Piece next_utf8_piece(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {true, 1};
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return {false, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size() || byte(i) < low || byte(i) > high) return {false, i};
        low = 0x80;
        high = 0xBF;
    }
    return {true, length};
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const Utf8Piece piece = next_utf8_piece(text);
        valid.append(piece.valid ? text.substr(0, piece.length) : kReplacementCharacter);
        text.remove_prefix(piece.length);
    }
    return valid;
}

}  // namespace

std::string Firmware::describe() const {
    std::string line = replace_invalid_utf8(final_name_element(path));
    line += "  MD5 ";
    line += md5;
    line += "  (";
    line += label_for(model);
    line += ")";
    return line;
}

}  // namespace kelmo
