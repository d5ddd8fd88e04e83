// Bytes put in the order of a permutation of their offset bits, in memory: in register tiles,
// in tiles of cache lines staged side by side, byte by byte, whole or a piece at a time and in
// parts, all against the byte-by-byte definition.

#include "ops/lines/bit_shuffle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace morvane::ops {
namespace {

struct ShuffleCase {
    const char* what;
    std::vector<unsigned> sourceOf;
    bool tiles; // whether whole buffers go in tiles
};

std::vector<unsigned> reversed(unsigned n) {
    std::vector<unsigned> lines(n);
    for (unsigned j = 0; j < n; ++j) {
        lines[j] = n - 1 - j;
    }
    return lines;
}

TEST(BitShuffle, MatchesTheDefinitionWholeInPiecesAndInParts) {
    std::mt19937 random(7);
    const ShuffleCase cases[] = {
        // Rows and cache lines far apart on both sides: staged lines.
        {"reversed", reversed(14), true},
        // Cache lines kept whole, rows moved within them: tiles alone.
        {"rows within lines", {4, 5, 6, 7, 0, 1, 2, 3, 8, 9, 10, 11}, true},
        // Result row bytes read their own row: byte by byte.
        {"A0 stays", {0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, false},
        {"identity", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
        {"shuffled", {9, 2, 13, 0, 6, 11, 4, 1, 12, 7, 3, 10, 5, 8}, false},
        // Some lines stay, some go far.
        {"mixed", {8, 9, 10, 11, 4, 12, 0, 13, 1, 2, 3, 5, 6, 7}, true},
    };
    for (const ShuffleCase& c : cases) {
        const BitShuffle shuffle(c.sourceOf);
        const std::size_t bytes = std::size_t{1} << c.sourceOf.size();
        std::vector<std::uint8_t> in(bytes);
        for (auto& b : in) {
            b = static_cast<std::uint8_t>(random());
        }
        std::vector<std::uint8_t> expected(bytes);
        for (std::size_t y = 0; y < bytes; ++y) {
            std::uint64_t x = 0;
            for (unsigned j = 0; j < c.sourceOf.size(); ++j) {
                x |= ((y >> j) & 1U) << c.sourceOf[j];
            }
            expected[y] = in[x];
        }
        EXPECT_EQ(shuffle.tiles(static_cast<unsigned>(c.sourceOf.size())), c.tiles) << c.what;
        for (const unsigned pieceLines : {static_cast<unsigned>(c.sourceOf.size()), 8u, 3u}) {
            for (const unsigned parts : {1u, 2u, 3u}) {
                std::vector<std::uint8_t> out(bytes, 0);
                const std::size_t piece = std::size_t{1} << pieceLines;
                for (std::size_t at = 0; at < bytes; at += piece) {
                    for (unsigned part = 0; part < parts; ++part) {
                        shuffle.apply(in.data(), at, {out.data() + at, piece}, part, parts);
                    }
                }
                ASSERT_TRUE(out == expected)
                    << c.what << ", pieces of 2^" << pieceLines << ", " << parts << " parts";
            }
        }
    }
}

} // namespace
} // namespace morvane::ops
