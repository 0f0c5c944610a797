#pragma once

#include <cstdint>
#include <string>

namespace kelmo {

// The five indicator flags of the display, in print order.
struct Annunciators {
    bool f = false;
    bool g = false;
    bool c = false;
    bool big_g = false;
    bool prgm = false;

    // Names of the lit flags ("f g C G PRGM" order), one blank apart; empty when none is lit.
    std::string format_names() const;

    friend bool operator==(const Annunciators&, const Annunciators&) = default;
};

// Display text from Nut registers 9 and 10: optional "-", then ten glyphs, each
// optionally followed by "," or ".". Never fails.
std::string decode_lcd(std::uint64_t reg9, std::uint64_t reg10);

}  // namespace kelmo
