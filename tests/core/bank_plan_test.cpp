#include "ops/bank/bank_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvane::ops {
namespace {

constexpr std::uint64_t kKiB = 1024;

// The chip's bytes as the plan lays them out, built the slow way: one byte at a time from the
// images (each byte its image's number and offset) and the fill.
std::vector<int> layout(const BankPlan& plan, std::span<const BankImage> images) {
    std::vector<int> out;
    for (const BankSegment& s : plan.segments) {
        EXPECT_EQ(s.begin, out.size());
        for (std::uint64_t i = 0; i < s.bytes; ++i) {
            if (s.image) {
                EXPECT_LT(s.imageOffset + i, images[*s.image].bytes);
                out.push_back(static_cast<int>(*s.image * 1000000 + s.imageOffset + i));
            } else {
                out.push_back(-1);
            }
        }
    }
    EXPECT_EQ(out.size(), plan.chipBytes);
    return out;
}

TEST(BankPlan, EqualBanksRoundUpToAPowerOfTwoAndFillOrMirror) {
    const BankImage images[] = {
        {16 * kKiB, {}, false}, {8 * kKiB, {}, true}, {4 * kKiB, {}, false}};
    const BankPlan plan = planBanks(64 * kKiB, images);
    ASSERT_EQ(plan.banks.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(plan.banks[k].begin, k * 16 * kKiB);
        EXPECT_EQ(plan.banks[k].bytes, 16 * kKiB);
    }
    const std::vector<int> bytes = layout(plan, images);
    EXPECT_EQ(bytes[0x3FFF], 0x3FFF);
    EXPECT_EQ(bytes[0x4000], 1000000);
    EXPECT_EQ(bytes[0x6000], 1000000); // image 2 repeated
    EXPECT_EQ(bytes[0x8FFF], 2000000 + 0xFFF);
    EXPECT_EQ(bytes[0x9000], -1); // image 3 filled
    EXPECT_EQ(bytes[0xC000], -1); // the fourth bank has no image
}

TEST(BankPlan, OffsetsGivenRunToTheNextBank) {
    const BankImage images[] = {
        {0x1000, 0x0000, false}, {0x800, 0x1000, false}, {0x800, 0x1800, true}};
    const BankPlan plan = planBanks(0x2000, images);
    EXPECT_EQ(plan.banks[0].bytes, 0x1000u);
    EXPECT_EQ(plan.banks[1].bytes, 0x800u);
    EXPECT_EQ(plan.banks[2].bytes, 0x800u);
    const std::vector<int> bytes = layout(plan, images);
    EXPECT_EQ(bytes[0x17FF], 1000000 + 0x7FF);
    EXPECT_EQ(bytes[0x1800], 2000000);
}

TEST(BankPlan, RefusedLayoutsCarryTheirSizes) {
    using F = BankError::Fault;
    struct Case {
        std::uint64_t chip;
        std::vector<BankImage> images;
        F fault;
        std::uint64_t bytes, limit;
    };
    const Case cases[] = {
        {0x8000, {{0x4001, {}, false}, {0x100, {}, false}}, F::ImageLargerThanBank, 0x4001, 0x4000},
        {0x8000, {{0x3000, {}, true}, {0x100, {}, false}}, F::MirrorNotMultiple, 0x3000, 0x4000},
        {0x8000, {{0x2000, 0x0, false}, {0x100, 0x1000, false}}, F::Overlap, 0x2000, 0x1000},
        {0x8000, {{0x100, 0x8000, false}}, F::OutsideChip, 0x100, 0x8000},
        {0x8000, {{0, {}, false}}, F::EmptyImage, 0, 0},
        {0x8000, {}, F::NoImages, 0, 0x8000},
    };
    for (const Case& c : cases) {
        try {
            planBanks(c.chip, c.images);
            ADD_FAILURE() << "accepted a layout of fault " << static_cast<int>(c.fault);
        } catch (const BankError& e) {
            EXPECT_EQ(e.fault, c.fault) << e.what();
            EXPECT_EQ(e.bytes, c.bytes) << e.what();
            EXPECT_EQ(e.limit, c.limit) << e.what();
        }
    }
}

TEST(BankPlan, SelectingLinesAreTheBanksHighBits) {
    // 27C512 of four 16 KiB banks: A15 A14 select them.
    const auto lines = selectingLines(64 * kKiB, {0, 0x8000, 0x4000}, false);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].line, 15u);
    EXPECT_TRUE((*lines)[0].high);
    EXPECT_EQ((*lines)[1].line, 14u);
    EXPECT_FALSE((*lines)[1].high);
    // A 16-bit chip counts words: 27C160 (2 MiB) in four 512 KiB banks: A20 A19 would be bytes,
    // A19 A18 are its word lines.
    const auto wide = selectingLines(2048 * kKiB, {0, 0x180000, 0x80000}, true);
    ASSERT_TRUE(wide);
    EXPECT_EQ((*wide)[0].line, 19u);
    EXPECT_EQ((*wide)[1].line, 18u);
    EXPECT_TRUE((*wide)[0].high && (*wide)[1].high);
    // A bank that is not an aligned power of two is a range only.
    EXPECT_FALSE(selectingLines(0x2000, {0, 0x1800, 0x800}, false) == std::nullopt);
    EXPECT_FALSE(selectingLines(0x2000, {0, 0x1000, 0x1000}, false) == std::nullopt);
    EXPECT_EQ(selectingLines(0x2000, {0, 0x0800, 0x1000}, false), std::nullopt);
    EXPECT_EQ(selectingLines(0x3000, {0, 0x1000, 0x1000}, false), std::nullopt);
}

TEST(BankPlan, MirrorPeriodFindsTheSmallestRepeatedImage) {
    std::vector<std::uint8_t> bank(0x8000);
    for (std::size_t i = 0; i < bank.size(); ++i) {
        bank[i] = static_cast<std::uint8_t>((i % 0x2000) * 7 + (i % 0x2000) / 256);
    }
    EXPECT_EQ(mirrorPeriod(bank), 0x2000u);
    bank[0x7FFF] ^= 1;
    EXPECT_EQ(mirrorPeriod(bank), 0x8000u);
    EXPECT_EQ(mirrorPeriod(std::vector<std::uint8_t>(3, 0)), 3u);
}

} // namespace
} // namespace morvane::ops
