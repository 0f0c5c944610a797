// Building the machine: the model columns, the start-up data the firmware finds, the
// memory map, the image placement and the ownership of the engine.

#include <optional>
#include <string>
#include <utility>

#include "emu_support.hpp"

namespace kelmo {
namespace {

using emutest::Bytes;
using emutest::concat;
using emutest::le32s;
using emutest::mem;

const Bytes kRomTable16c{0x24, 0xD8, 0x00, 0x00, 0x20, 0x00, 0x00, 0x20};
const Bytes kRomTable12c15c{0x80, 0x41, 0x00, 0x00, 0x20, 0x00, 0x00, 0x20};
const Bytes kVoyagerHeader{0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kZeroQword(8, 0x00);

// The start-up routine's census record: what it found in SRAM before writing anything.
Bytes census(std::uint32_t ff_bytes, std::uint32_t zero_bytes, const Bytes& rom_table) {
    return concat({le32s({ff_bytes, zero_bytes}), rom_table, kVoyagerHeader, kZeroQword, le32s({1})});
}
constexpr std::size_t kCensusLen = 0x24;

struct ModelCase {
    const char* image;                 // which test image
    std::optional<std::string> model;  // the record's model text
    const char* model_text;            // what the emulator calls it
    std::uint32_t key_routine;
    std::uint32_t ff_bytes;
    std::uint32_t zero_bytes;
    const Bytes* rom_table;
};

// Every text but exactly "12C" and "15C" takes the HP-16C CE column, so those records
// only boot on the 16C image.
const ModelCase kModelCases[] = {
    {"12C", "12C", "12C", 0x1592A, 32488, 19, &kRomTable12c15c},
    {"15C", "15C", "15C", 0x16934, 0, 32507, &kRomTable12c15c},
    {"16C", "16C", "16C", 0x893A, 0, 32507, &kRomTable16c},
    {"16C", std::nullopt, "unknown", 0x893A, 0, 32507, &kRomTable16c},
    {"16C", "15c", "15c", 0x893A, 0, 32507, &kRomTable16c},
    {"16C", "12C ", "12C ", 0x893A, 0, 32507, &kRomTable16c},
};

TEST(EmulatorCreate, EachModelTextPicksItsColumnAndStartUpData) {
    for (const ModelCase& c : kModelCases) {
        SCOPED_TRACE(c.model_text);
        Firmware fw = testfw::firmware(c.image);
        fw.model = c.model;
        auto emu = Emulator::create(fw);
        ASSERT_TRUE(emu) << emu.error().message();
        EXPECT_EQ(emu->model(), c.model_text);
        EXPECT_EQ(emu->key_routine(), c.key_routine);
        // Seven arrivals at the column's Nut step address: the count hook sits there and
        // the start-up routine ran exactly once.
        EXPECT_EQ(emu->nut_steps(), testfw::kInitSteps);
        EXPECT_EQ(mem(*emu, testfw::kInitRecordAddr, kCensusLen),
                  census(c.ff_bytes, c.zero_bytes, *c.rom_table));
    }
}

TEST(EmulatorCreate, StartUpThatEndsWaitingStillGivesAUsableMachine) {
    auto emu = Emulator::create(testfw::firmware("16C", emutest::with_config(testfw::kInitWaits)));
    ASSERT_TRUE(emu) << emu.error().message();
    EXPECT_EQ(emu->nut_steps(), testfw::kInitSteps);

    auto outcome = emu->call(testfw::addresses("16C").svc_steps, 5, std::nullopt);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(*outcome, RunOutcome::done);
    EXPECT_EQ(emu->nut_steps(), testfw::kInitSteps + 5);
}

TEST(EmulatorCreate, StartUpFaultIsTheError) {
    // An image whose start-up routine begins with an undefined instruction.
    Firmware fw = testfw::firmware("16C");
    const std::size_t entry = testfw::addresses("16C").init_routine - kImageBase;
    fw.data[entry] = 0x00;
    fw.data[entry + 1] = 0xDE;
    auto emu = Emulator::create(fw);
    ASSERT_FALSE(emu);
    EXPECT_EQ(emu.error(), Error("Failed to start emulation: INSN_INVALID"));
}

TEST(EmulatorCreate, LongImageIsKeptWholeButOnlyItsFirstPartIsPlaced) {
    const Firmware fw = testfw::firmware("16C", emutest::with_length(FirmwareError::kMaxSize));
    ASSERT_EQ(fw.data.size(), 245760u);
    auto emu = Emulator::create(fw);
    ASSERT_TRUE(emu) << emu.error().message();

    EXPECT_EQ(emu->image(), fw.data);
    const Bytes placed(fw.data.begin(), fw.data.begin() + kImageMappedSize);
    EXPECT_EQ(mem(*emu, kImageBase, kImageMappedSize), placed);
    // The code region ends right after the placed part, so nothing more can have gone there.
    EXPECT_EQ(emu->read_mem(kImageBase + kImageMappedSize, 1).error(),
              Error("Failed to read memory at 0x20000: READ_UNMAPPED"));
}

TEST(EmulatorCreate, ShortRecordIsPlacedAsFarAsItGoes) {
    // The loader never accepts such a file, but a record built by hand must not make the
    // machine read past its bytes.
    Firmware fw = testfw::firmware("16C");
    fw.data.resize(0x10000);
    auto emu = Emulator::create(fw);
    ASSERT_TRUE(emu) << emu.error().message();
    EXPECT_EQ(emu->image(), fw.data);
    const Bytes last_four(fw.data.end() - 4, fw.data.end());
    EXPECT_EQ(mem(*emu, kImageBase + 0xFFFC, 8), concat({last_four, Bytes(4, 0)}));
    // The missing page table reads as zeros: register 9 at its page-0 place.
    ASSERT_TRUE(emu->write_mem(0x200000D0, le32s({0x1234, 0})));
    EXPECT_EQ(emu->read_ram(9).value(), 0x1234u);
}

struct MapCase {
    std::uint32_t addr;
    std::size_t len;
    const char* read_error;   // nullptr: mapped
    const char* write_error;
};

const MapCase kMapCases[] = {
    {0x00000000, 0x20000, nullptr, nullptr},
    {0x20000000, 0x8000, nullptr, nullptr},
    {0x40000000, 0x100000, nullptr, nullptr},
    {0xE0000000, 0x100000, nullptr, nullptr},
    {0x0001FFFF, 2, "Failed to read memory at 0x1ffff: READ_UNMAPPED",
     "Failed to write memory at 0x1ffff: WRITE_UNMAPPED"},
    {0x20008000, 1, "Failed to read memory at 0x20008000: READ_UNMAPPED",
     "Failed to write memory at 0x20008000: WRITE_UNMAPPED"},
    {0x400FFFFC, 8, "Failed to read memory at 0x400ffffc: READ_UNMAPPED",
     "Failed to write memory at 0x400ffffc: WRITE_UNMAPPED"},
    {0xDFFFFFFF, 1, "Failed to read memory at 0xdfffffff: READ_UNMAPPED",
     "Failed to write memory at 0xdfffffff: WRITE_UNMAPPED"},
    {0xE0100000, 4, "Failed to read memory at 0xe0100000: READ_UNMAPPED",
     "Failed to write memory at 0xe0100000: WRITE_UNMAPPED"},
    {0x30000000, 4, "Failed to read memory at 0x30000000: READ_UNMAPPED",
     "Failed to write memory at 0x30000000: WRITE_UNMAPPED"},
};

TEST(EmulatorMemory, FourRegionsAreReadWriteAndNothingElseIsMapped) {
    auto emu = Emulator::create(testfw::firmware("16C"));
    ASSERT_TRUE(emu) << emu.error().message();
    for (const MapCase& c : kMapCases) {
        SCOPED_TRACE(c.addr);
        Bytes pattern(c.len);
        for (std::size_t i = 0; i < c.len; ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + 1);

        auto written = emu->write_mem(c.addr, pattern);
        auto read = emu->read_mem(c.addr, c.len);
        if (c.read_error == nullptr) {
            ASSERT_TRUE(written) << written.error().message();
            ASSERT_TRUE(read) << read.error().message();
            EXPECT_EQ(*read, pattern);
        } else {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error(), Error(c.write_error));
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), Error(c.read_error));
        }
    }
}

TEST(EmulatorOwnership, TwoMachinesFromOneFirmwareAreIndependent) {
    const Firmware fw = testfw::firmware("16C");
    const auto& at = testfw::addresses("16C");
    auto a = Emulator::create(fw);
    auto b = Emulator::create(fw);
    ASSERT_TRUE(a && b);

    ASSERT_TRUE(a->call(at.svc_steps, 10, std::nullopt));
    ASSERT_TRUE(a->write_mem(0x20003000, Bytes{1, 2, 3}));
    EXPECT_EQ(a->nut_steps(), testfw::kInitSteps + 10);
    EXPECT_EQ(b->nut_steps(), testfw::kInitSteps);
    EXPECT_EQ(mem(*b, 0x20003000, 3), (Bytes{0, 0, 0}));

    // A limit set on one machine does not stop the other.
    ASSERT_EQ(a->call(at.svc_steps_forever, 0, 2).value(), RunOutcome::limit);
    ASSERT_EQ(b->call(at.svc_steps, 5, std::nullopt).value(), RunOutcome::done);
    EXPECT_EQ(a->nut_steps(), testfw::kInitSteps + 13);
    EXPECT_EQ(b->nut_steps(), testfw::kInitSteps + 5);
}

TEST(EmulatorOwnership, MovedMachineKeepsCountingAndLimiting) {
    const Firmware fw = testfw::firmware("16C");
    const auto& at = testfw::addresses("16C");
    auto built = Emulator::create(fw);
    ASSERT_TRUE(built) << built.error().message();

    // Moved out of the result, which stays alive: hooks that pointed into the old object
    // would count there instead.
    Emulator moved = std::move(*built);
    ASSERT_EQ(moved.call(at.svc_steps, 5, std::nullopt).value(), RunOutcome::done);
    EXPECT_EQ(moved.nut_steps(), testfw::kInitSteps + 5);

    auto other = Emulator::create(fw);
    ASSERT_TRUE(other) << other.error().message();
    *other = std::move(moved);
    ASSERT_EQ(other->call(at.svc_steps_forever, 0, 3).value(), RunOutcome::limit);
    EXPECT_EQ(other->nut_steps(), testfw::kInitSteps + 5 + 4);
    EXPECT_EQ(other->key_routine(), 0x893Au);
}

}  // namespace
}  // namespace kelmo
