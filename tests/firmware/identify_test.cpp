/*
 * Tests how an image is matched to a model by the SHA-256 of short pieces of it. Probe tables are
 * built from digests known for the generated image, then selected rows are spoiled to make a table
 * fail. The tables go to identify directly, or to build_firmware, which also derives the runner
 * and extended-layout flags. Since the tables are passed by pointer, each TestTable has to stay
 * alive until the call under test has returned.
 */
#include "firmware/identify.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "firmware/fixtures.hpp"

namespace kelmo {
namespace {

using testing::image;

// SHA-256 of the 16 bytes that image(114688) holds at each address, taken with sha256sum,
// not with the reader's digest code.
struct KnownDigest {
    // Upper-case hex without a prefix, as a load address and not a file offset. For example, 8894
    // is offset 0x4894, or 18580, and 18580 mod 251 is 6, so its piece holds the bytes 6 to 21.
    std::string_view address;
    std::string_view sha256;
};

// The entry for 4000 covers the vector table as well as the pattern, so it holds only for the
// default stack and reset values.
constexpr KnownDigest kDigestsOfImage[] = {
    {"4000", "4cc33fe3789b407a3a3d5dffadfaa0ba21093e2545d3ce996b4e417762463073"},
    {"8894", "cd79ea51a36b32719c257cc53f7ed2597c4f82a4398171257c44957b81862aa6"},
    {"893A", "2c1225549fd1f227dc8f3ee8dbc65d4e2c3e2e86104d20879848ea6b96da21d4"},
    {"9BB8", "8d60f58e89b895154d69e2659bf153f00a5c58b1735c845d0d6c98a7c9a0b6f0"},
    {"1688C", "05cd7fd862a02bc79aa8d94a2a2dd5742db35984f3ab09ce7c264a7d1aac098e"},
    {"16934", "38197ce424eb75d961dd0f6d31d082487da5cc891e578e748a6a247f51f2c2a7"},
    {"1ABD0", "ff0d19c77f6ac808850e2b6f00769fd81906028dbc43c5735424a5278fb25861"},
    {"15884", "45c7d037e495b50f437ce76399ab754ca5b4548d4ec6e42570b42b369b491e61"},
    {"1592A", "d4f376ea1200f6ee38e9d24177b882cf10532899277b7eb4b6e68fa13eeaf5fe"},
    {"16BA8", "8197d9f7e2b4772d6fc77a6da10dd0f9b2e86bf8f2c3d720744a33145de1a5ae"},
};

std::string digest_of_image_at(std::string_view address) {
    for (const KnownDigest& known : kDigestsOfImage) {
        if (known.address == address) return std::string(known.sha256);
    }
    // ADD_FAILURE is used because the fatal ASSERT macros contain a plain return and cannot
    // compile in a function that returns a string.
    ADD_FAILURE() << "no known digest at " << address;
    return "";
}

// The routine addresses that each build is fingerprinted at.
constexpr std::array<const char*, 3> kAddresses16C = {"8894", "893A", "9BB8"};
constexpr std::array<const char*, 3> kAddresses15C = {"1688C", "16934", "1ABD0"};
constexpr std::array<const char*, 3> kAddresses12C = {"15884", "1592A", "16BA8"};

// A probe table whose digests are those of image(114688) at the given addresses, except
// for the rows named in `spoiled` (a bit mask), whose digests are altered.
class TestTable {
public:
    explicit TestTable(const std::array<const char*, 3>& addresses, unsigned spoiled = 0) {
        for (std::size_t row = 0; row < 3; ++row) {
            digests_[row] = digest_of_image_at(addresses[row]);
            // Bit 0 stands for the first row. Changing one hex digit keeps the length and always
            // alters the digest: "cd79..." becomes "0d79...", and a leading 0 would become 1.
            if (spoiled & (1u << row)) digests_[row][0] = digests_[row][0] == '0' ? '1' : '0';
            table_[row] = {addresses[row], digests_[row]};
        }
    }
    const ProbeTable* get() const { return &table_; }

private:
    std::array<std::string, 3> digests_;
    ProbeTable table_{};
};

constexpr unsigned kAll = 0b111;

struct OrderCase {
    unsigned spoiled16, spoiled15, spoiled12;
    std::optional<std::string> model;
};

// When several tables match, the earliest wins, so three intact tables give 16C. With 0b001 for
// the first table, only its first row fails, yet the whole table is passed over and 15C is found.
const OrderCase kOrderCases[] = {
    {0, 0, 0, "16C"},
    {0, 0, kAll, "16C"},
    {0, kAll, kAll, "16C"},
    {0b001, 0, 0, "15C"},
    {0b100, 0, kAll, "15C"},
    {kAll, 0, 0, "15C"},
    {kAll, 0b010, 0, "12C"},
    {0b010, kAll, 0, "12C"},
    // A table needs all three rows: any single spoiled row fails it.
    {0b001, 0b010, 0b100, std::nullopt},
    {0b100, 0b100, 0b001, std::nullopt},
    {kAll, kAll, kAll, std::nullopt},
};

TEST(Identify, TriesTheTablesInOrderAndNeedsEveryRow) {
    const std::vector<std::uint8_t> bytes = image(114688);
    for (const OrderCase& c : kOrderCases) {
        const TestTable t16(kAddresses16C, c.spoiled16);
        const TestTable t15(kAddresses15C, c.spoiled15);
        const TestTable t12(kAddresses12C, c.spoiled12);
        // The array order is the order of trial, and the expected models depend on it.
        const std::array<ModelProbes, 3> tables = {{{"16C", t16.get()}, {"15C", t15.get()}, {"12C", t12.get()}}};
        EXPECT_EQ(identify(bytes, tables), c.model) << c.spoiled16 << " " << c.spoiled15 << " " << c.spoiled12;
    }
}

TEST(Identify, FingerprintsExactlySixteenBytesAtTheAddressMinusTheLoadAddress) {
    const std::vector<std::uint8_t> original = image(114688);
    const TestTable table(kAddresses15C);
    const std::array<ModelProbes, 1> tables = {{{"15C", table.get()}}};
    // The piece covers offsets 0x16BD0 to 0x16BDF. Changing its first or last byte must break the
    // match, and changing the byte just before or just after must not.
    const std::size_t offset = 0x1ABD0 - 0x4000;
    struct Change {
        std::size_t at;
        bool still_matches;
    };
    for (const Change change : {Change{offset - 1, true}, Change{offset, false}, Change{offset + 15, false},
                                Change{offset + 16, true}}) {
        // Starting from the original each time keeps one changed byte per case. The XOR with 0xFF
        // flips all its bits, so the value is sure to differ.
        std::vector<std::uint8_t> bytes = original;
        bytes[change.at] ^= 0xFF;
        EXPECT_EQ(identify(bytes, tables).has_value(), change.still_matches) << std::hex << change.at;
    }
}

TEST(Identify, APieceOutsideTheImageDoesNotMatch) {
    const std::vector<std::uint8_t> bytes = image(114688);
    // A genuine digest of the first piece, so code that moved an address below the image up to its
    // start would wrongly report a match.
    const std::string digest = digest_of_image_at("4000");
    // 3FF0 lies 16 bytes below the load address, where a plain unsigned subtraction would wrap
    // round. FFFFFFF0 lies far beyond the image's end at 0x20000. The row is repeated because a
    // table matches only when all three rows do.
    const ProbeTable below = {{{"3FF0", digest}, {"3FF0", digest}, {"3FF0", digest}}};
    const ProbeTable beyond = {{{"FFFFFFF0", digest}, {"FFFFFFF0", digest}, {"FFFFFFF0", digest}}};
    const std::array<ModelProbes, 2> tables = {{{"16C", &below}, {"15C", &beyond}}};
    EXPECT_EQ(identify(bytes, tables), std::nullopt);
}

struct LayoutCase {
    const char* model;
    std::uint32_t word_at_e000;
    bool extended;
};

// Any nonzero word sets the flag for the 16C. The value 0x01000000 puts its single set bit in the
// byte at 0xE003, so a check of the first byte alone would miss it. The same kind of word must
// have no effect on the other models or on an unidentified image.
const LayoutCase kLayoutCases[] = {
    {"16C", 0, false},          {"16C", 1, true},  {"16C", 0x01000000, true}, {"16C", 0xFFFFFFFF, true},
    {"15C", 0xFFFFFFFF, false}, {"12C", 1, false}, {nullptr, 1, false},
};

TEST(BuildFirmware, FlagsTheExtendedLayoutOnlyForTheHp16c) {
    for (const LayoutCase& c : kLayoutCases) {
        std::vector<std::uint8_t> bytes = image(114688);
        // Outside every fingerprinted piece, so the image's known digests still hold.
        testing::put_le32(bytes, 0xE000, c.word_at_e000);
        const TestTable t16(kAddresses16C);
        const TestTable t15(kAddresses15C);
        const TestTable t12(kAddresses12C);
        std::vector<ModelProbes> tables;
        // A std::string cannot be built from a null pointer, so the case without a model becomes
        // empty text, which selects no table below.
        const std::string model = c.model ? c.model : "";
        if (model == "16C") tables.push_back({"16C", t16.get()});
        if (model == "15C") tables.push_back({"15C", t15.get()});
        if (model == "12C") tables.push_back({"12C", t12.get()});

        const auto firmware = build_firmware("fw.bin", bytes, tables);
        ASSERT_TRUE(firmware) << firmware.error().message();
        EXPECT_EQ(firmware->model, c.model ? std::optional<std::string>(c.model) : std::nullopt);
        EXPECT_EQ(firmware->runner, c.model != nullptr);
        EXPECT_EQ(firmware->extended_16c, c.extended) << model << " " << std::hex << c.word_at_e000;
    }
}

}  // namespace
}  // namespace kelmo
