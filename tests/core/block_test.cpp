#include "job/block.h"
#include "job/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

constexpr std::size_t kManyWords = std::size_t{1} << 40; // more than any block here reaches

struct BlockCase {
    const char* name;
    const char* begin;
    const char* end;
    std::size_t first;
    std::size_t endWord;
};

class BlockFromTexts : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockFromTexts, HalvesUnsignedOffsets) {
    const Block block = blockFromTexts(GetParam().begin, GetParam().end, kManyWords);
    EXPECT_EQ(block, (Block{GetParam().first, GetParam().endWord}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockFromTexts,
    testing::Values(BlockCase{"Whole", "0", "6", 0, 3}, BlockCase{"Even", "2", "6", 1, 3},
                    BlockCase{"OddFallsBack", "3", "7", 1, 3},
                    BlockCase{"AllOnes", "0", "FFFFFFFF", 0, 0x7FFFFFFF},
                    BlockCase{"TopBitUnsigned", "80000000", "FFFFFFFF", 0x40000000, 0x7FFFFFFF},
                    BlockCase{"OneWord", "0", "2", 0, 1},
                    BlockCase{"ThreeGiB", "0", "C0000000", 0, 0x60000000},
                    BlockCase{"PastFourGiB", "100000000", "140000002", 0x80000000, 0xA0000001}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockFromTexts, RefusesEmptyOrInvertedBlocksWithTheBarText) {
    for (auto [begin, end] : {std::pair{"4", "4"},
                              {"0", ""},
                              {"0", "xyz"},
                              {"8", "4"},
                              {"0", "1"},
                              {"80000000", "40000000"},
                              {"0", "10000000000000000"}}) {
        try {
            blockFromTexts(begin, end, kManyWords);
            ADD_FAILURE() << begin << ".." << end << " was accepted";
        } catch (const EmptyBlockError& e) {
            EXPECT_STREQ(e.what(), "The block is empty");
        }
    }
}

TEST(BlockFromTexts, HoldsEndToTheWordsLoaded) {
    EXPECT_EQ(blockFromTexts("0", "FFFFFFFF", 3), (Block{0, 3}));
    EXPECT_EQ(blockFromTexts("2", "100", 3), (Block{1, 3}));
    EXPECT_THROW(blockFromTexts("6", "100", 3), EmptyBlockError);
    EXPECT_THROW(blockFromTexts("0", "0", 0), EmptyBlockError);
}

// The range a window job carries: no End is the source's end; an odd offset falls back to its
// word as it does in the texts.
TEST(BlockOfRange, TakesTheSourcesWordsForAMissingEnd) {
    EXPECT_EQ(blockOfRange({3, 7}, 10), (Block{1, 3}));
    EXPECT_EQ(blockOfRange({2, std::nullopt}, 3), (Block{1, 3}));
    EXPECT_EQ(blockOfRange({0, UINT64_MAX}, 3), (Block{0, 3}));
    EXPECT_THROW(blockOfRange({6, std::nullopt}, 3), EmptyBlockError);
    EXPECT_THROW(blockOfRange({0, std::nullopt}, 0), EmptyBlockError);
}

} // namespace
} // namespace morvane
