// Placeholder: replaced by the display decoder.
#include "lcd/lcd.hpp"

namespace kelmo {
std::string Annunciators::format_names() const { return {}; }
std::string decode_lcd(std::uint64_t, std::uint64_t) { return std::string(10, ' '); }
}  // namespace kelmo
