#include "emulator/model_constants.hpp"

namespace kelmo {
namespace {

//                                     init     key      clock    nut step rom word  0xFF fill
constexpr ModelConstants kHp12c{0x15884, 0x1592A, 0x16BA8, 0x142F6, 0x4180, true};
constexpr ModelConstants kHp15c{0x1688C, 0x16934, 0x1ABD0, 0x152FE, 0x4180, false};
constexpr ModelConstants kHp16c{0x8894, 0x893A, 0x9BB8, 0x7306, 0xD824, false};

// In all three builds the Nut instruction dispatch sits at the same distance below the
// start-up routine; a typo in one column shows up here.
constexpr bool nut_step_below_init(const ModelConstants& c) {
    return c.init_routine - c.nut_step_addr == 0x158E;
}
static_assert(nut_step_below_init(kHp12c));
static_assert(nut_step_below_init(kHp15c));
static_assert(nut_step_below_init(kHp16c));

}  // namespace

const ModelConstants& model_constants(std::string_view model) {
    if (model == "12C") return kHp12c;
    if (model == "15C") return kHp15c;
    return kHp16c;
}

}  // namespace kelmo
