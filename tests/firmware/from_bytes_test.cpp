/*
 * Feeds generated images to Firmware::from_bytes and compares each result, reduced to one string,
 * with the exact expected text. The size and vector table cases sit on both sides of each limit
 * and vary one fault at a time. Further tests read the fields of an accepted record and ask
 * require_runner whether it may be run. The describe cases reuse one accepted record and replace
 * only its path and model, so they depend on the digest that from_bytes stored.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "firmware/firmware.hpp"
#include "firmware/fixtures.hpp"

namespace kelmo {
namespace {

using testing::image;
using testing::kGoodReset;
using testing::kGoodStack;

// The message of a refusal, or "ok" for an accepted image.
std::string outcome(const std::expected<Firmware, FirmwareError>& result) {
    return result ? std::string("ok") : result.error().message();
}

constexpr const char* kBadVectorTable =
    "does not start with an ARM vector table for address 0x4000. It is not a plain firmware image for the "
    "HP-12C CE / HP-15C CE / HP-16C CE.";

struct SizeCase {
    std::size_t size;
    const char* outcome;
};

// The limits themselves pass and their neighbours fail. Sizes 0 and 7 are also too short to hold
// the two 32-bit words of a vector table, so they must be refused without reading those words.
const SizeCase kSizeCases[] = {
    {0,
     "firmware file is 0 bytes (expected 114688..245760); an HP-12C CE / HP-15C CE / HP-16C CE firmware file is "
     "about 112 KB (114,688 bytes). Is this the right file?"},
    {7,
     "firmware file is 7 bytes (expected 114688..245760); an HP-12C CE / HP-15C CE / HP-16C CE firmware file is "
     "about 112 KB (114,688 bytes). Is this the right file?"},
    {114687,
     "firmware file is 114687 bytes (expected 114688..245760); an HP-12C CE / HP-15C CE / HP-16C CE firmware file "
     "is about 112 KB (114,688 bytes). Is this the right file?"},
    {114688, "ok"},
    {245760, "ok"},
    {245761,
     "firmware file is 245761 bytes (expected 114688..245760); an HP-12C CE / HP-15C CE / HP-16C CE firmware file "
     "is about 112 KB (114,688 bytes). Is this the right file?"},
};

TEST(FromBytes, AcceptsOnlyPlausibleSizes) {
    for (const SizeCase& c : kSizeCases) {
        // The default stack and reset values are good ones, which leaves the size as the sole
        // reason for a refusal.
        EXPECT_EQ(outcome(Firmware::from_bytes("fw.bin", image(c.size))), c.outcome) << c.size;
    }
}

TEST(FromBytes, TestsTheSizeBeforeTheVectorTable) {
    // Both words are zero, which alone would give the vector table message; the size message must
    // win.
    EXPECT_EQ(outcome(Firmware::from_bytes("fw.bin", image(114687, 0, 0))),
              "firmware file is 114687 bytes (expected 114688..245760); an HP-12C CE / HP-15C CE / HP-16C CE "
              "firmware file is about 112 KB (114,688 bytes). Is this the right file?");
}

struct VectorCase {
    std::size_t size;
    std::uint32_t stack;
    std::uint32_t reset;
    bool accepted;
};

// These must stay constant expressions: only then may a sum such as 0x4000 + kSmall initialise the
// 32-bit reset field inside braces without being an ill-formed narrowing.
constexpr std::size_t kSmall = 114688;
constexpr std::size_t kLarge = 245760;

// The stack may be 0x20000000 up to and including 0x20010000. The reset address must fall inside
// the image as loaded at 0x4000: kSmall is 0x1C000, so 0x1FFFF is the last accepted address and
// 0x20000 the first refused one. Both 0x4000 and 0x4001 pass, so the low bit is not required to be
// set.
const VectorCase kVectorCases[] = {
    {kSmall, 0x20000000, kGoodReset, true},
    {kSmall, 0x20010000, kGoodReset, true},
    {kSmall, 0x1FFFFFFF, kGoodReset, false},
    {kSmall, 0x20010001, kGoodReset, false},
    {kSmall, 0x00000000, kGoodReset, false},
    {kSmall, kGoodStack, 0x3FFF, false},
    {kSmall, kGoodStack, 0x4000, true},
    {kSmall, kGoodStack, 0x4001, true},
    {kSmall, kGoodStack, 0x4000 + kSmall - 1, true},
    {kSmall, kGoodStack, 0x4000 + kSmall, false},
    {kSmall, kGoodStack, 0x4000 + kSmall + 1, false},
    {kSmall, kGoodStack, 0xFFFFFFFF, false},
    // The entry may lie past what the emulated flash holds, as long as it is in the file.
    {kLarge, kGoodStack, 0x4000 + kLarge - 1, true},
    {kLarge, kGoodStack, 0x4000 + kLarge, false},
};

TEST(FromBytes, ChecksTheVectorTable) {
    for (const VectorCase& c : kVectorCases) {
        const auto result = Firmware::from_bytes("fw.bin", image(c.size, c.stack, c.reset));
        EXPECT_EQ(outcome(result), c.accepted ? "ok" : kBadVectorTable)
            << std::hex << "size 0x" << c.size << " sp 0x" << c.stack << " reset 0x" << c.reset;
    }
}

TEST(FromBytes, KeepsAndHashesEveryByteOfALargeFile) {
    const std::vector<std::uint8_t> bytes = image(245760);
    const auto firmware = Firmware::from_bytes("big.bin", bytes);
    // A fatal check, because reading through an expected that holds an error is undefined.
    ASSERT_TRUE(firmware) << firmware.error().message();
    EXPECT_EQ(firmware->data, bytes);
    EXPECT_EQ(firmware->md5, testing::kMd5Of245760);
    EXPECT_EQ(firmware->path, "big.bin");
}

// Acceptance and identification are separate steps: the generated pattern has a valid size and
// vector table but matches no known build, so from_bytes succeeds and only require_runner refuses
// it.
TEST(FromBytes, LeavesAnUnknownImageUnidentified) {
    const auto firmware = Firmware::from_bytes("fw.bin", image(114688));
    ASSERT_TRUE(firmware);
    EXPECT_EQ(firmware->model, std::nullopt);
    EXPECT_FALSE(firmware->runner);
    EXPECT_FALSE(firmware->extended_16c);
    EXPECT_EQ(firmware->md5, testing::kMd5Of114688);
    const auto refusal = firmware->require_runner();
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.error().message(),
              "firmware is not a recognised HP-12C CE / HP-15C CE / HP-16C CE runner image");
}

TEST(RequireRunner, AcceptsAnIdentifiedImage) {
    // Built by hand with no data, digest or path, which shows that require_runner does not depend
    // on them.
    Firmware firmware;
    firmware.model = "15C";
    firmware.runner = true;
    EXPECT_TRUE(firmware.require_runner());
}

struct DescribeCase {
    const char* path;
    std::optional<std::string> model;
    const char* line;
};

// A macro and not a constant, because only adjacent string literals are joined at compile time. It
// has to equal the digest of image(114688), the image that the test loads.
#define MD5 "ef82b6396eb9eb687b73501a3d99d4c6"

// Trailing slashes and "." parts are skipped when the final name is sought, so
// "images//fw.bin//./." still gives fw.bin. In the ill-formed names, E2 86 is the start of a valid
// sequence and becomes one replacement character, while none of the five bytes C0 AF ED A0 80 can
// join a neighbour, so five appear. Literals are split before "b.bin" because a hex escape would
// otherwise take the b as another digit.
const DescribeCase kDescribeCases[] = {
    {"fw.bin", std::nullopt, "fw.bin  MD5 " MD5 "  (unknown firmware layout)"},
    {"fw.bin", "16C", "fw.bin  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"fw.bin", "15C", "fw.bin  MD5 " MD5 "  (HP-15C CE firmware)"},
    {"fw.bin", "12C", "fw.bin  MD5 " MD5 "  (HP-12C CE firmware)"},
    {"images/v2/fw.bin", "16C", "fw.bin  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"/abs/fw.bin", "16C", "fw.bin  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"images/fw.bin/", "16C", "fw.bin  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"images//fw.bin//./.", "16C", "fw.bin  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"./fw.bin", "16C", "fw.bin  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"../fw.bin", "16C", "fw.bin  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"caf\xC3\xA9 \xE2\x86\x90.bin", "16C", "caf\xC3\xA9 \xE2\x86\x90.bin  MD5 " MD5 "  (HP-16C CE firmware)"},
    // Each maximal ill-formed piece becomes one U+FFFD.
    {"dir\xFF/a\xFF" "b.bin", "16C", "a\xEF\xBF\xBD" "b.bin  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"a\xE2\x86.bin", "16C", "a\xEF\xBF\xBD.bin  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"a\xC0\xAF\xED\xA0\x80", "16C",
     "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"a\xF0\x9F\x98", "16C", "a\xEF\xBF\xBD  MD5 " MD5 "  (HP-16C CE firmware)"},
    // No final name: the whole path text stands in for it.
    {"images/..", "16C", "images/..  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"/", "16C", "/  MD5 " MD5 "  (HP-16C CE firmware)"},
    {".", "16C", ".  MD5 " MD5 "  (HP-16C CE firmware)"},
    {"", "16C", "  MD5 " MD5 "  (HP-16C CE firmware)"},
};

#undef MD5

TEST(Describe, NamesTheFileItsDigestAndItsModel) {
    const auto loaded = Firmware::from_bytes("fw.bin", image(114688));
    ASSERT_TRUE(loaded);
    for (const DescribeCase& c : kDescribeCases) {
        // A copy per case keeps the loaded digest while the path and model change.
        Firmware firmware = *loaded;
        firmware.path = c.path;
        firmware.model = c.model;
        EXPECT_EQ(firmware.describe(), c.line) << c.path;
    }
}

}  // namespace
}  // namespace kelmo
