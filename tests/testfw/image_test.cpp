// The test firmware images themselves: the shape the emulator relies on, and the
// patches that the helpers make. What the firmware does is tested on the emulator, but
// for kHoldAtOnce, which only the benchmarks use.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "emulator/emulator.hpp"
#include "testfw/testfw.hpp"

namespace kelmo::testfw {
namespace {

// Reads four bytes, lowest first. The top byte is cast before its shift because it would otherwise
// be a signed int, and a value of 0x80 or more shifted by 24 doesn't fit in one. The offset is not
// checked.
std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Takes an emulated address, not a file offset: the image is loaded at 0x4000, so 0x142F6 is read
// at offset 0x102F6.
std::uint16_t halfword_at(const std::vector<std::uint8_t>& bytes, std::uint32_t address) {
    return static_cast<std::uint16_t>(bytes[address - 0x4000] | bytes[address - 0x4000 + 1] << 8);
}

struct ModelCase {
    const char* model;
    std::uint32_t init_routine, key_routine, clock_switch, nut_tick;
};
// The addresses are spelled out here instead of taken from the helpers, so a change in either
// place makes the comparison fail.
constexpr ModelCase kModelCases[] = {
    {"12C", 0x15884, 0x1592A, 0x16BA8, 0x142F6},
    {"15C", 0x1688C, 0x16934, 0x1ABD0, 0x152FE},
    {"16C", 0x8894, 0x893A, 0x9BB8, 0x7306},
};

class ImageTest : public testing::TestWithParam<ModelCase> {};

TEST_P(ImageTest, HasTheShapeOfAFirmwareFile) {
    const auto bytes = image(GetParam().model);
    // Stops the test on a wrong size, since the reads below index the bytes directly.
    ASSERT_EQ(bytes.size(), 114688u);
    const std::uint32_t sp = word_at(bytes, 0);
    // Bit 0 of the reset vector marks Thumb code and is not part of the address, so it is masked
    // off before the range check.
    const std::uint32_t reset = word_at(bytes, 4) & ~1u;
    EXPECT_GE(sp, 0x20000000u);
    // The upper limit itself is allowed because an ARM push lowers the stack pointer before it
    // stores.
    EXPECT_LE(sp, 0x20010000u);
    EXPECT_GE(reset, 0x4000u);
    EXPECT_LT(reset, 0x4000u + bytes.size());
    // An unpatched image has the standard layout, no behaviour switches, 100000 steps for key 15
    // and page 0 for all registers.
    EXPECT_EQ(word_at(bytes, 0xE000), 0u);
    EXPECT_EQ(word_at(bytes, 0x1BE00), 0u);
    EXPECT_EQ(word_at(bytes, 0x1BE04), 100000u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(bytes[0x1BF00 + i], 0) << i;
}

TEST_P(ImageTest, FixedRoutinesSitAtTheModelsAddresses) {
    const ModelCase& c = GetParam();
    const Addresses& a = addresses(c.model);
    EXPECT_EQ(a.init_routine, c.init_routine);
    EXPECT_EQ(a.key_routine, c.key_routine);
    EXPECT_EQ(a.clock_switch, c.clock_switch);
    EXPECT_EQ(a.nut_tick, c.nut_tick);
    EXPECT_EQ(halfword_at(image(c.model), c.nut_tick), 0x4770) << "nut_tick must be a lone bx lr";
}

TEST_P(ImageTest, FirmwareRecordCarriesTheModelAndThePatches) {
    const char* model = GetParam().model;
    // Each option gets a value that differs from the plain image, so a patch that was left out
    // shows up in the checks below.
    Options options;
    options.extended_16c = true;
    options.config = kOnHolds | kFmemReturns;
    options.many_steps = 1234;
    options.page0 = 3;
    options.length = 245760;
    const Firmware fw = firmware(model, options);
    ASSERT_EQ(fw.data.size(), 245760u);
    EXPECT_EQ(fw.model, std::string(model));
    EXPECT_TRUE(fw.runner);
    // The marker word is patched into every model's bytes, but the record reports the extended
    // layout just for the 16C.
    EXPECT_EQ(fw.extended_16c, std::string(model) == "16C");
    EXPECT_EQ(word_at(fw.data, 0xE000), kExtendedMarker);
    EXPECT_EQ(word_at(fw.data, 0x1BE00), kOnHolds | kFmemReturns);
    EXPECT_EQ(word_at(fw.data, 0x1BE04), 1234u);
    EXPECT_EQ(fw.data[0x1BF00], 3);
    // The first and last added bytes are compared with the pattern for their own file offsets, so
    // padding that starts at the wrong place is noticed.
    EXPECT_EQ(fw.data[0x1C000], pad_byte(0x1C000));
    EXPECT_EQ(fw.data[245759], pad_byte(245759));
    auto plain = image(model);
    // 0xE000 is the lowest offset that gets patched; everything before it must equal the plain
    // image.
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 0xE000, fw.data.begin()));
}

// Names the runs after their model, such as M12C, instead of by index.
INSTANTIATE_TEST_SUITE_P(Models, ImageTest, testing::ValuesIn(kModelCases),
                         [](const auto& info) { return std::string("M") + info.param.model; });

struct AtOnceCase {
    const char* name;
    std::uint32_t config;
    std::optional<std::uint32_t> prefix;  // key code pressed first
    std::uint32_t code;
    RunOutcome outcome;
    std::uint64_t steps;  // of the press itself
};
// A press that holds must show 0 steps, as its entry steps come after the wait; one that returns
// must show all 3. The f 0 and ON rows appear with and without their switch, to cover both
// results.
constexpr AtOnceCase kAtOnceCases[] = {
    {"key 10", kHoldAtOnce, std::nullopt, 10, RunOutcome::hold, 0},
    {"f 0", kHoldAtOnce, 31, 36, RunOutcome::hold, 0},
    {"g 1", kHoldAtOnce, 32, 26, RunOutcome::hold, 0},
    {"ON, holding", kHoldAtOnce | kOnHolds, std::nullopt, 30, RunOutcome::hold, 0},
    {"f 0, returning", kHoldAtOnce | kFmemReturns, 31, 36, RunOutcome::done, kKeySteps},
    {"ON, not holding", kHoldAtOnce, std::nullopt, 30, RunOutcome::done, kKeySteps},
    {"a digit", kHoldAtOnce, std::nullopt, 26, RunOutcome::done, kKeySteps},
};

// A waiting press idles from its first instruction, so its first slice already ends it;
// the keys that return keep their steps.
TEST(HoldAtOnceTest, WaitingKeysWaitBeforeTheirEntrySteps) {
    for (const AtOnceCase& c : kAtOnceCases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.config = c.config;
        auto emu = Emulator::create(firmware("15C", options));
        ASSERT_TRUE(emu) << emu.error().message();
        if (c.prefix) {
            // The prefix key has to finish first, because the next press finds the prefix in the
            // saved state.
            ASSERT_EQ(emu->call(emu->key_routine(), *c.prefix, std::nullopt).value(), RunOutcome::done);
        }
        // The counter runs on across calls, so it is read after the prefix press and only the
        // difference is compared.
        const std::uint64_t before = emu->nut_steps();
        EXPECT_EQ(emu->call(emu->key_routine(), c.code, std::nullopt).value(), c.outcome);
        EXPECT_EQ(emu->nut_steps() - before, c.steps);
    }
}

TEST(TempDirTest, RemovesItsFolderWithEverythingInIt) {
    // Declared outside the block so the path can still be checked after dir has been destroyed.
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.path();
        ASSERT_TRUE(std::filesystem::is_directory(kept));
        write_image(dir / "fw.bin", "16C");
        EXPECT_EQ(std::filesystem::file_size(dir / "fw.bin"), 114688u);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace kelmo::testfw
