#include "job/chip_parts.h"

#include <gtest/gtest.h>

#include <tuple>

namespace morvane {
namespace {

std::uint64_t bytesOf(std::string_view text) {
    const ChipPart* part = findChipPart(text);
    return part == nullptr ? 0 : part->bytes;
}

// Sizes from the parts' data sheets (27Cxxx numbers count kilobits; x16 parts too; the x16
// 27C210/220/240, 27C202 and 27C4002 and the 27C1000 family have numbers of their own).
TEST(ChipParts, KnownPartsHaveTheirDataSheetSizes) {
    const std::pair<const char*, std::uint64_t> known[] = {
        {"2716", 2048},       {"27C64", 8192},     {"27C128", 16384},   {"27C256", 32768},
        {"27C512", 65536},    {"27C010", 131072},  {"27C020", 262144},  {"27C040", 524288},
        {"27C080", 1048576},  {"27C801", 1048576}, {"27C160", 2097152}, {"27C322", 4194304},
        {"27C400", 524288},   {"27C4096", 524288}, {"27C1024", 131072}, {"29F040", 524288},
        {"28C256", 32768},    {"39SF010", 131072}, {"29F016", 2097152}, {"27SF512", 65536},
        {"27C210", 131072},   {"27C220", 262144},  {"27C240", 524288},  {"27C202", 262144},
        {"27C4002", 524288},  {"27C1000", 131072}, {"27C2000", 262144}, {"27C4000", 524288},
        {"27C8000", 1048576}, {"28F010", 131072},  {"28F020", 262144},
    };
    for (const auto& [name, bytes] : known) {
        EXPECT_EQ(bytesOf(name), bytes) << name;
    }
}

// The 16-bit parts count words on their address lines; the large ones are burned in 512 KiB
// chunks through an adapter.
TEST(ChipParts, SixteenBitPartsCarryTheirWidthAndChunks) {
    const std::tuple<const char*, std::uint64_t, bool, std::uint64_t> known[] = {
        {"27C160", 2097152, true, 524288},    {"M27C322", 4194304, true, 524288},
        {"27C800", 1048576, true, 524288},    {"MX27C4100", 524288, true, 524288},
        {"MX27C8100", 1048576, true, 524288}, {"27C4096", 524288, true, 0},
        {"27C512", 65536, false, 0},
    };
    for (const auto& [name, bytes, wide, chunk] : known) {
        const ChipPart* part = findChipPart(name);
        ASSERT_NE(part, nullptr) << name;
        EXPECT_EQ(part->bytes, bytes) << name;
        EXPECT_EQ(part->wordWide, wide) << name;
        EXPECT_EQ(part->chunkBytes, chunk) << name;
    }
}

TEST(ChipParts, NamesAreFoundInAnyCaseWithMakerPrefixOrSpeedSuffix) {
    EXPECT_EQ(bytesOf("27c256"), 32768u);
    EXPECT_EQ(bytesOf("AM27C256-150"), 32768u);
    EXPECT_EQ(bytesOf("m27c801-100f1"), 1048576u);
    EXPECT_EQ(bytesOf("SST39SF040"), 524288u);
    EXPECT_EQ(bytesOf("M27C4002-10F1"), 524288u);
    EXPECT_EQ(bytesOf("n28f010-120"), 131072u);
    EXPECT_EQ(bytesOf("27C257"), 0u);
    EXPECT_EQ(bytesOf("8000"), 0u);
    EXPECT_EQ(partNumberKey("am27c265-15"), "27C265");
}

TEST(ChipParts, OnlyDigitsLettersDigitsLookLikeAPartNumber) {
    EXPECT_TRUE(looksLikePartNumber("27C265"));
    EXPECT_TRUE(looksLikePartNumber("at29c257"));
    EXPECT_TRUE(looksLikePartNumber("10E00"));
    EXPECT_FALSE(looksLikePartNumber("8000"));
    EXPECT_FALSE(looksLikePartNumber("1E000"));
    EXPECT_FALSE(looksLikePartNumber("0x27C256"));
    EXPECT_FALSE(looksLikePartNumber("C000"));
    EXPECT_FALSE(looksLikePartNumber("3FFFF"));
}

} // namespace
} // namespace morvane
