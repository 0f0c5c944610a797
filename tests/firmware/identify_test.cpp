#include "firmware/identify.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <optional>
#include <string>

#include "firmware/fixtures.hpp"

namespace kelmo {
namespace {

using testing::image;

// The test's own SHA-256, so that its tables do not lean on the reader's digest code.
std::string sha256_of(const std::uint8_t* bytes, std::size_t n) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes, n, digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

// The routine addresses that each build is fingerprinted at.
constexpr std::array<const char*, 3> kAddresses16C = {"8894", "893A", "9BB8"};
constexpr std::array<const char*, 3> kAddresses15C = {"1688C", "16934", "1ABD0"};
constexpr std::array<const char*, 3> kAddresses12C = {"15884", "1592A", "16BA8"};

// A probe table whose digests are those of `bytes` at the given addresses, except
// for the rows named in `spoiled` (a bit mask), whose digests are altered.
class TestTable {
public:
    TestTable(const std::vector<std::uint8_t>& bytes, const std::array<const char*, 3>& addresses,
              unsigned spoiled = 0) {
        for (std::size_t row = 0; row < 3; ++row) {
            const std::size_t offset = std::stoul(addresses[row], nullptr, 16) - 0x4000;
            digests_[row] = sha256_of(bytes.data() + offset, 16);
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
        const TestTable t16(bytes, kAddresses16C, c.spoiled16);
        const TestTable t15(bytes, kAddresses15C, c.spoiled15);
        const TestTable t12(bytes, kAddresses12C, c.spoiled12);
        const std::array<ModelProbes, 3> tables = {{{"16C", t16.get()}, {"15C", t15.get()}, {"12C", t12.get()}}};
        EXPECT_EQ(identify(bytes, tables), c.model) << c.spoiled16 << " " << c.spoiled15 << " " << c.spoiled12;
    }
}

TEST(Identify, FingerprintsExactlySixteenBytesAtTheAddressMinusTheLoadAddress) {
    const std::vector<std::uint8_t> original = image(114688);
    const TestTable table(original, kAddresses15C);
    const std::array<ModelProbes, 1> tables = {{{"15C", table.get()}}};
    const std::size_t offset = 0x1ABD0 - 0x4000;
    struct Change {
        std::size_t at;
        bool still_matches;
    };
    for (const Change change : {Change{offset - 1, true}, Change{offset, false}, Change{offset + 15, false},
                                Change{offset + 16, true}}) {
        std::vector<std::uint8_t> bytes = original;
        bytes[change.at] ^= 0xFF;
        EXPECT_EQ(identify(bytes, tables).has_value(), change.still_matches) << std::hex << change.at;
    }
}

TEST(Identify, APieceOutsideTheImageDoesNotMatch) {
    const std::vector<std::uint8_t> bytes = image(114688);
    const std::string digest = sha256_of(bytes.data(), 16);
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

const LayoutCase kLayoutCases[] = {
    {"16C", 0, false},          {"16C", 1, true},  {"16C", 0x01000000, true}, {"16C", 0xFFFFFFFF, true},
    {"15C", 0xFFFFFFFF, false}, {"12C", 1, false}, {nullptr, 1, false},
};

TEST(BuildFirmware, FlagsTheExtendedLayoutOnlyForTheHp16c) {
    for (const LayoutCase& c : kLayoutCases) {
        std::vector<std::uint8_t> bytes = image(114688);
        testing::put_le32(bytes, 0xE000, c.word_at_e000);
        const TestTable t16(bytes, kAddresses16C);
        const TestTable t15(bytes, kAddresses15C);
        const TestTable t12(bytes, kAddresses12C);
        std::vector<ModelProbes> tables;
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
