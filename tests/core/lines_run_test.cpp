// The lines run against the whole image worked in memory: chunks that cut the block anywhere,
// blocks read whole or by runs, words, the key, both directions; and the block checks.

#include "ops/lines/address_passes.h"
#include "ops/lines/bit_shuffle.h"
#include "ops/lines/line_steps.h"
#include "run/lines_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

namespace morvane::run {
namespace {

using namespace testing_support;

// The image with [begin, end) worked in memory: the reference for the run.
Bytes inMemory(const Bytes& image, const LinesJob& request, std::uint64_t begin,
               std::uint64_t end) {
    Bytes expected = image;
    Bytes block(image.begin() + begin, image.begin() + end);
    ops::lineSteps(request.map, request.key, request.direction)
        .apply(block, {expected.data() + begin, block.size()});
    return expected;
}

struct Case {
    const char* dataList;
    const char* addressList;
    unsigned dataLines;
};

const Case kCases[] = {
    {"0-7", nullptr, kByteDataLines},         // data alone
    {nullptr, "2-0", kByteDataLines},         // straight: runs of the whole block
    {"6-0,7", "0,2,1", kByteDataLines},       // A0 moves
    {"0-15", "4,3,1,2,0", kWordDataLines},    // words, A0 in place
    {"7-0,15-8", "3,2,0,1", kWordDataLines},  // words, A0 moves
    {nullptr, "9,8,6,7,5-0", kByteDataLines}, // runs of 64 bytes
    {"3,1,2,0,7-4", "11-0", kByteDataLines},  // one 4 KiB block
    // Blocks larger than a chunk, gathered a piece at a time from source windows (or read run
    // by run where no window size would do): a low line moved far up, A0 to the top, a line
    // cycle, all lines reversed, words with A0 moved far.
    {nullptr, "1,10-2,11,0", kByteDataLines},
    {nullptr, "0,11-1", kByteDataLines},
    {"0-7", "9,11,10,8-4,2,3,0,1", kByteDataLines},
    {nullptr, "0-11", kByteDataLines},
    {"15-0", "0,10-1", kWordDataLines},
};

TEST(LinesRun, MatchesTheImageWorkedInMemory) {
    TempDir dir;
    std::mt19937 random(2026);
    for (const Case& c : kCases) {
        LineRequest terms;
        terms.dataLines = c.dataLines;
        if (c.dataList) {
            terms.dataList = c.dataList;
        }
        if (c.addressList) {
            terms.addressList = c.addressList;
        }
        const LineMap map = readLineMap(terms);
        const std::uint64_t blockBytes = map.address.empty() ? 2 : 1u << map.address.size();
        for (const auto direction : {LineDirection::FromChip, LineDirection::ToChip}) {
            for (const std::size_t chunkBytes : {8u, 72u, 256u, 1000u, 4096u, 0u}) {
                // A block of 3 address blocks, at an even offset, with bytes on either side.
                const std::uint64_t begin = 2 * (random() % 40);
                const std::uint64_t end = begin + 3 * blockBytes;
                const Bytes image = randomBytes(end + random() % 50, random());
                const std::string path = dir / "image.bin";
                writeFile(path, image);

                LinesJob request;
                request.map = map;
                request.key = static_cast<std::uint16_t>(random());
                request.direction = direction;
                request.block = {begin, end};
                RunCallbacks callbacks;
                callbacks.chunkBytes = chunkBytes;
                SourceFile source = SourceFile::open(path);
                MemorySink sink;
                const RunReport report = runLines(request, source, &sink, callbacks);
                const std::string what =
                    std::string(c.dataList ? c.dataList : "-") + " / " +
                    (c.addressList ? c.addressList : "-") + " chunk " + std::to_string(chunkBytes) +
                    (direction == LineDirection::ToChip ? " to chip" : " from chip");
                ASSERT_EQ(sink.data, inMemory(image, request, begin, end)) << what;
                EXPECT_EQ(report.begin, begin);
                EXPECT_EQ(report.end, end);
                EXPECT_EQ(report.resultBytes, image.size());
            }
        }
    }
}

// Chunks of a megabyte where single bytes move far: blocks of 2 MiB shuffled whole in memory
// (at once, or twice where a shuffle of their own would keep bytes in a row), blocks of 8 MiB
// gathered a megabyte at a time in two halves at once; both on two threads.
TEST(LinesRun, LargePiecesMatchTheImageWorkedInMemory) {
    TempDir dir;
    for (const char* list : {"0,20-1", "0-20", "0,22-1"}) {
        LineRequest terms;
        terms.addressList = list;
        LinesJob request;
        request.map = readLineMap(terms);
        const std::uint64_t blockBytes = std::uint64_t{1} << request.map.address.size();
        const Bytes image = randomBytes(2 * blockBytes + 6, 99);
        const std::string path = dir / "large.bin";
        writeFile(path, image);
        request.block = {6, 6 + 2 * blockBytes};
        RunCallbacks callbacks;
        callbacks.chunkBytes = std::size_t{1} << 20;
        SourceFile source = SourceFile::open(path);
        MemorySink sink;
        runLines(request, source, &sink, callbacks);
        EXPECT_TRUE(sink.data == inMemory(image, request, 6, 6 + 2 * blockBytes)) << list;
    }
}

// Lines that no gather serves at once (all reversed, a shuffle, words with every line moved)
// go in two passes through a temporary copy: byte by byte for small pieces, in register tiles
// from pieces of 4 KiB.
TEST(LinesRun, MovesInPassesWhereNoGatherServesAtOnce) {
    TempDir dir;
    std::mt19937 random(38);
    // Pieces of a few lines where a window is the piece, and windows smaller than a piece.
    const std::pair<Case, std::vector<std::size_t>> cases[] = {
        {{nullptr, "0-15", kByteDataLines}, {72, 256, 1000}},
        {{nullptr, "3,12,0,15,7,9,1,14,5,11,2,13,6,8,4,10", kByteDataLines}, {72, 256, 1000}},
        {{"8-15,0-7", "0-13", kWordDataLines}, {72, 256, 1000}},
        {{nullptr, "0-18", kByteDataLines}, {8192}},
        {{"0-15", "9,0,18,1,10,17,2,11,16,3,12,15,4,13,14,5,8,6,7", kWordDataLines}, {8192}},
        {{nullptr, "0-17", kByteDataLines}, {4096}},
        {{"0-7", "4,17,9,1,12,0,15,6,11,2,16,8,3,14,7,13,10,5", kByteDataLines}, {4096}},
        {{"7-0,15-8", "0-16", kWordDataLines}, {4096}},
    };
    for (const auto& [c, chunks] : cases) {
        LineRequest terms;
        terms.dataLines = c.dataLines;
        if (c.dataList) {
            terms.dataList = c.dataList;
        }
        terms.addressList = c.addressList;
        const LineMap map = readLineMap(terms);
        for (const std::size_t chunkBytes : chunks) {
            const unsigned pieceLines = std::bit_width(chunkBytes) - 1;
            ASSERT_FALSE(ops::gatherServes(
                std::vector<unsigned>(map.address.begin(), map.address.end()), pieceLines))
                << c.addressList << " " << chunkBytes;
            for (const auto direction : {LineDirection::FromChip, LineDirection::ToChip}) {
                const std::uint64_t blockBytes = std::uint64_t{1} << map.address.size();
                const std::uint64_t begin = 2 * (random() % 40);
                const std::uint64_t end = begin + 2 * blockBytes;
                const Bytes image = randomBytes(end + random() % 50, random());
                const std::string path = dir / "passes.bin";
                writeFile(path, image);
                LinesJob request;
                request.map = map;
                request.key = static_cast<std::uint16_t>(random());
                request.direction = direction;
                request.block = {begin, end};
                RunCallbacks callbacks;
                callbacks.chunkBytes = chunkBytes;
                SourceFile source = SourceFile::open(path);
                MemorySink sink;
                runLines(request, source, &sink, callbacks);
                EXPECT_TRUE(sink.data == inMemory(image, request, begin, end))
                    << c.addressList << " chunk " << chunkBytes
                    << (direction == LineDirection::ToChip ? " to chip" : " from chip");
            }
        }
    }
}

// Blocks of hundreds of megabytes to 4 GiB, planned for chunks of 16 MiB and pieces of 4 MiB:
// each result byte comes from where the lines say through the copy, the first pass's runs lie
// where the copy says, runs are at least 64 KiB and both passes go in tiles.
TEST(LinesRun, PassesForLargeBlocksComposeToTheLines) {
    std::mt19937 random(4);
    std::vector<std::vector<unsigned>> lists;
    for (const unsigned n : {28u, 30u, 32u}) {
        std::vector<unsigned> shuffled(n);
        for (unsigned k = 0; k < n; ++k) {
            shuffled[k] = k;
        }
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        lists.push_back(shuffled);
    }
    for (const unsigned n : {25u, 27u, 28u, 30u, 32u}) {
        std::vector<unsigned> reversed(n);
        for (unsigned k = 0; k < n; ++k) {
            reversed[k] = n - 1 - k;
        }
        lists.push_back(reversed);
    }
    constexpr unsigned kPieceLines = 22;
    constexpr unsigned kChunkLines = 24;
    for (const auto& lines : lists) {
        ASSERT_FALSE(ops::gatherServes(lines, kPieceLines));
        const ops::AddressLines whole(lines);
        const ops::AddressPasses passes(whole, kChunkLines, kPieceLines);
        EXPECT_GE(passes.runBytes(), std::uint64_t{1} << 16) << lines.size() << " lines";
        EXPECT_TRUE(passes.first().tiles(kChunkLines)) << lines.size() << " lines";
        EXPECT_TRUE(passes.second().tiles(kPieceLines)) << lines.size() << " lines";
        const std::uint64_t low = passes.chunkBytes() - 1;
        for (int sample = 0; sample < 1000; ++sample) {
            const std::uint64_t x = random() & (whole.blockBytes() - 1);
            // Result byte x from the copy's chunk at its place, and that copy byte from the
            // source.
            const std::uint64_t copied = (x & ~low) | passes.second().source(x & low);
            ASSERT_EQ(passes.place(whole.source(x)), copied) << lines.size() << " lines, " << x;
            // Source byte u lands in its chunk's run at the place the run is written to.
            const std::uint64_t u = random() & (whole.blockBytes() - 1);
            const std::uint64_t i = random() & low;
            const std::uint64_t k = i / passes.runBytes();
            ASSERT_EQ(passes.place((u & ~low) | passes.first().source(i)),
                      passes.runPlace(u & ~low, k) + i % passes.runBytes())
                << lines.size() << " lines, " << u;
        }
    }
}

TEST(LinesRun, RefusesABlockOfPartWordsOrPartBlocksBeforeWriting) {
    TempDir dir;
    const std::string path = dir / "image.bin";
    writeFile(path, randomBytes(0x30, 7));
    LineRequest terms;
    terms.addressList = "4-0"; // 32-byte blocks
    LinesJob request;
    request.map = readLineMap(terms);
    SourceFile source = SourceFile::open(path);
    MemorySink sink;
    try {
        runLines(request, source, &sink);
        FAIL() << "0x30 bytes accepted";
    } catch (const LineError& e) {
        EXPECT_EQ(e.facts().fault, LineFault::BlockSize);
        EXPECT_EQ(e.facts().blockBytes, 0x30u);
    }
    EXPECT_TRUE(sink.data.empty());
    // The block chosen inside it is whole blocks.
    request.block.begin = 0x10;
    SourceFile again = SourceFile::open(path);
    EXPECT_NO_THROW(runLines(request, again, &sink));

    terms = {};
    terms.dataLines = kWordDataLines;
    terms.dataList = "0-15";
    request = {};
    request.map = readLineMap(terms);
    request.block.end = 0x21;
    SourceFile words = SourceFile::open(path);
    EXPECT_EQ(errorOf([&] { runLines(request, words, nullptr); }),
              "the block is 0x21 bytes, not a whole number of 16-bit words");
}

} // namespace
} // namespace morvane::run
