// Where read_ram finds a Nut register: the direct range, the page table of the image,
// the extended HP-16C CE remap, and registers past the end of SRAM.

#include <cstdint>
#include <optional>
#include <string>

#include "emu_support.hpp"

namespace kelmo {
namespace {

using emutest::Bytes;

// Every 8-byte slot of SRAM holds its own offset, with a non-zero byte 7 that a register
// read must drop.
Bytes offset_tagged_sram() {
    Bytes sram;
    for (std::uint32_t offset = 0; offset < kSramSize; offset += 8) {
        emutest::append_le32(sram, offset);
        emutest::append_le32(sram, 0xEE000000);
    }
    return sram;
}

struct RegCase {
    const char* image;
    std::optional<std::string> model;  // the record's model text
    bool extended;                     // the extended-layout word is set in the image
    std::uint8_t page0;                // page table byte of registers 0 to 15
    std::uint8_t page15;               // page table byte of registers 240 to 255
    std::uint8_t reg;
    std::uint32_t sram_offset;  // where it is read; 0 with an error
    const char* error;
};

// Paged registers lie at 0x88 + 128 * page + 8 * (r mod 16) in SRAM.
const RegCase kRegCases[] = {
    {"16C", "16C", false, 0, 0, 9, 0xD0, nullptr},
    {"16C", "16C", false, 0, 0, 10, 0xD8, nullptr},
    {"16C", "16C", false, 0, 0, 0, 0x88, nullptr},
    {"16C", "16C", false, 0, 0, 31, 0x100, nullptr},
    {"16C", "16C", false, 0, 0, 32, 0x180, nullptr},
    {"16C", "16C", false, 0, 0, 77, 0x2E8, nullptr},
    {"16C", "16C", false, 0, 0, 207, 0x6F8, nullptr},
    {"16C", "16C", false, 0, 0, 208, 0x88, nullptr},
    {"16C", "16C", false, 3, 0, 9, 0x250, nullptr},
    {"16C", "16C", false, 3, 0, 10, 0x258, nullptr},
    {"16C", "16C", false, 3, 0, 16, 0x88, nullptr},
    {"16C", "16C", false, 3, 0, 32, 0x180, nullptr},
    {"12C", "12C", false, 200, 0, 9, 0x64D0, nullptr},
    // The extended layout keeps registers 77 to 252 where the others keep 32 to 207.
    {"16C", "16C", true, 0, 0, 77, 0x180, nullptr},
    {"16C", "16C", true, 0, 0, 252, 0x6F8, nullptr},
    {"16C", "16C", true, 0, 0, 76, 0x2E0, nullptr},
    {"16C", "16C", true, 0, 0, 32, 0x180, nullptr},
    {"16C", "16C", true, 0, 5, 253, 0x370, nullptr},
    {"16C", "16C", true, 0, 0, 9, 0xD0, nullptr},
    // Only an image that is an HP-16C CE by its model text is remapped.
    {"16C", std::nullopt, true, 0, 0, 77, 0x2E8, nullptr},
    {"12C", "12C", true, 0, 0, 77, 0x2E8, nullptr},
    {"15C", "15C", true, 0, 0, 252, 0x88 + 8 * 12, nullptr},
    // High page bytes put a register at or past the end of SRAM.
    {"16C", "16C", false, 255, 0, 9, 0, "Failed to read RAM at 0x20008050: READ_UNMAPPED"},
    {"16C", "16C", false, 0, 254, 254, 0x7FF8, nullptr},
    {"16C", "16C", false, 0, 254, 255, 0, "Failed to read RAM at 0x20008000: READ_UNMAPPED"},
    {"16C", "16C", false, 0, 255, 255, 0, "Failed to read RAM at 0x20008080: READ_UNMAPPED"},
};

TEST(EmulatorReadRam, FindsEachRegisterWhereItsLayoutPutsIt) {
    for (const RegCase& c : kRegCases) {
        SCOPED_TRACE(std::string(c.image) + " register " + std::to_string(c.reg) + " page0 " +
                     std::to_string(c.page0) + (c.extended ? " extended" : ""));
        Firmware fw = testfw::firmware(c.image, emutest::with_page0(c.page0, c.extended));
        fw.model = c.model;
        fw.data[testfw::kPageTableOffset + 15] = c.page15;
        auto emu = Emulator::create(fw);
        ASSERT_TRUE(emu) << emu.error().message();
        ASSERT_TRUE(emu->write_mem(kSramBase, offset_tagged_sram()));

        auto value = emu->read_ram(c.reg);
        if (c.error != nullptr) {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error(), Error(c.error));
        } else {
            ASSERT_TRUE(value) << value.error().message();
            EXPECT_EQ(*value, c.sram_offset);
        }
    }
}

TEST(EmulatorReadRam, ReadsTheImageCopyNotEmulatedMemory) {
    auto emu = Emulator::create(testfw::firmware("16C", emutest::with_page0(3)));
    ASSERT_TRUE(emu) << emu.error().message();
    // Changing the page table in emulated memory moves nothing for read_ram.
    ASSERT_TRUE(emu->write_mem(kImageBase + testfw::kPageTableOffset, Bytes{7}));
    ASSERT_TRUE(emu->write_mem(kSramBase, offset_tagged_sram()));
    EXPECT_EQ(emu->read_ram(9).value(), 0x250u);
}

}  // namespace
}  // namespace kelmo
