#pragma once

#include <cstdint>
#include <string_view>

namespace kelmo {

// Firmware addresses and start-up data that differ between the three calculator builds.
struct ModelConstants {
    std::uint32_t init_routine;
    std::uint32_t key_routine;
    std::uint32_t clock_switch_addr;
    std::uint32_t nut_step_addr;
    std::uint32_t rom_table_word;
    bool fill_sram_ff;  // the HP-12C CE starts from an SRAM full of 0xFF
};

// "12C" and "15C" pick their own column; every other text (including "16C") the HP-16C CE one.
const ModelConstants& model_constants(std::string_view model);

}  // namespace kelmo
