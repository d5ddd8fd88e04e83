// Every data-lines kernel this CPU runs against the permutation itself, value by value, on
// random permutations, keys and images of lengths around the vector widths, at odd places in
// memory; the bytes around the image stay as they were.

#include "job/line_map.h"
#include "ops/lines/data_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ops::DataLinesKernel;

std::string nameOf(DataLinesKernel kernel) {
    switch (kernel) {
    case DataLinesKernel::Table:
        return "table";
    case DataLinesKernel::Ssse3:
        return "ssse3";
    case DataLinesKernel::Avx2:
        return "avx2";
    }
    return "?";
}

// The value of one unit, from the permutation rather than from any table.
std::uint16_t expectedValue(const std::vector<unsigned>& from, std::uint16_t key,
                            LineDirection direction, std::uint16_t value) {
    if (direction == LineDirection::FromChip) {
        return static_cast<std::uint16_t>(applyPermutation(from, value) ^ key);
    }
    return static_cast<std::uint16_t>(applyPermutation(inversePermutation(from), value ^ key));
}

// Units are big-endian words with 16 lines.
Bytes expectedImage(const std::vector<unsigned>& from, std::uint16_t key, LineDirection direction,
                    const Bytes& in) {
    Bytes out(in.size());
    if (from.size() == kByteDataLines) {
        for (std::size_t i = 0; i < in.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(expectedValue(from, key, direction, in[i]));
        }
        return out;
    }
    for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
        const auto v = static_cast<std::uint16_t>(in[i] << 8 | in[i + 1]);
        const std::uint16_t r = expectedValue(from, key, direction, v);
        out[i] = static_cast<std::uint8_t>(r >> 8);
        out[i + 1] = static_cast<std::uint8_t>(r);
    }
    return out;
}

TEST(DataLinesKernels, TheTablesAreAlwaysThere) {
    const std::vector<DataLinesKernel> kernels = ops::availableDataLinesKernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(kernels.front(), DataLinesKernel::Table);
}

TEST(DataLinesKernels, EachGivesThePermutationsValues) {
    // Around one and two vectors of 16 and 32 bytes, and longer runs with ragged ends.
    const std::size_t lengths[] = {0,  2,  4,  14, 16, 18, 30,  32,  34,   46,  48,
                                   50, 62, 64, 66, 94, 96, 126, 130, 1000, 4098};
    constexpr std::size_t kGuard = 40; // bytes either side, beyond the widest vector
    constexpr std::uint8_t kGuardByte = 0xA5;
    std::mt19937 random(47);
    for (const DataLinesKernel kernel : ops::availableDataLinesKernels()) {
        SCOPED_TRACE(nameOf(kernel));
        for (int round = 0; round < 120; ++round) {
            const unsigned lines = round % 2 == 0 ? kByteDataLines : kWordDataLines;
            std::vector<unsigned> from(lines);
            std::iota(from.begin(), from.end(), 0u);
            std::shuffle(from.begin(), from.end(), random);
            const auto key = static_cast<std::uint16_t>(random() & ((1u << lines) - 1));
            const auto direction = round % 4 < 2 ? LineDirection::FromChip : LineDirection::ToChip;
            const ops::DataLines data(from, key, direction);

            std::size_t length = lengths[round % std::size(lengths)] + (round >= 60 ? 2 : 0);
            if (lines == kByteDataLines && round % 3 == 0) {
                ++length; // bytes need not pair
            }
            const Bytes image = [&] {
                Bytes bytes(length);
                std::generate(bytes.begin(), bytes.end(), [&] { return random() & 0xFF; });
                return bytes;
            }();
            // At an offset that no vector width divides, now and then.
            const std::size_t offset = kGuard + random() % 32;
            Bytes memory(offset + length + kGuard, kGuardByte);
            std::copy(image.begin(), image.end(), memory.begin() + offset);
            data.apply({memory.data() + offset, length}, kernel);

            const Bytes want = expectedImage(from, key, direction, image);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), memory.begin() + offset))
                << lines << " lines, length " << length << ", offset " << offset << ", key " << key;
            ASSERT_TRUE(std::all_of(memory.begin(), memory.begin() + offset,
                                    [&](std::uint8_t b) { return b == kGuardByte; }));
            ASSERT_TRUE(std::all_of(memory.begin() + offset + length, memory.end(),
                                    [&](std::uint8_t b) { return b == kGuardByte; }));
        }
    }
}

TEST(DataLinesKernels, EveryValueOfAWordAndAByte) {
    // All 65536 words and 256 bytes once, through every kernel: a nibble table entry that is
    // wrong shows up for the values that use it, whatever the random rounds drew.
    const std::vector<unsigned> words = {3, 14, 0, 9, 7, 12, 1, 15, 5, 10, 2, 8, 13, 4, 11, 6};
    const std::vector<unsigned> bytes = {5, 0, 7, 2, 6, 1, 3, 4};
    Bytes allWords(2 << 16);
    for (std::size_t v = 0; v < allWords.size() / 2; ++v) {
        allWords[2 * v] = static_cast<std::uint8_t>(v >> 8);
        allWords[2 * v + 1] = static_cast<std::uint8_t>(v);
    }
    Bytes allBytes(256);
    std::iota(allBytes.begin(), allBytes.end(), std::uint8_t{0});
    for (const DataLinesKernel kernel : ops::availableDataLinesKernels()) {
        SCOPED_TRACE(nameOf(kernel));
        for (const LineDirection direction : {LineDirection::FromChip, LineDirection::ToChip}) {
            Bytes w = allWords;
            ops::DataLines(words, 0xC35A, direction).apply(w, kernel);
            EXPECT_EQ(w, expectedImage(words, 0xC35A, direction, allWords));
            Bytes b = allBytes;
            ops::DataLines(bytes, 0x96, direction).apply(b, kernel);
            EXPECT_EQ(b, expectedImage(bytes, 0x96, direction, allBytes));
        }
    }
}

} // namespace
} // namespace morvane
