/*
 * Checks that a word job run as a stream over a file gives the same bytes, change count and block
 * bounds as the same job run on the whole image in memory. Sources are written to a temporary
 * directory, run through runWords into a sink and compared with inMemory(), which calls the job
 * table's function directly. The large-file test writes through a ResultFile, committed before it
 * is read back, then repeats without a sink. The other tests cover refused input and a source
 * resized in mid-run. The generators have fixed seeds, so a failure comes back with the same
 * inputs.
 */
#include "io/result_file.h"
#include "job/errors.h"
#include "job/job_code.h"
#include "ops/words/job_table.h"
#include "run/words_run.h"
#include "run_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace morvane::run {
namespace {

using namespace testing_support;

// Bytes drawn mostly from a few words, so that Replace finds matches in both modes.
Bytes wordsFromAFewValues(std::size_t size, std::mt19937& rng) {
    Bytes bytes(size);
    // Stops before a lone last byte, which stays zero if the size is odd.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const unsigned pick = rng() % 4;
        // About a quarter of the words are 0x1234, a quarter 0x5678 and the rest random. The two
        // fixed words follow each other often enough, about once in 16 pairs, to form 0x12345678
        // for a 32-bit match.
        const unsigned w = pick == 0 ? 0x1234 : pick == 1 ? 0x5678 : rng();
        bytes[i] = static_cast<std::uint8_t>(w >> 8);
        bytes[i + 1] = static_cast<std::uint8_t>(w);
    }
    return bytes;
}

ops::Operands randomOperands(std::mt19937& rng) {
    ops::Operands operands;
    operands.data = static_cast<std::uint16_t>(rng());
    // Gives 1 to 15, so a shift by nothing or by a whole 16-bit word does not occur.
    operands.shift = 1 + rng() % 15;
    // Both values are ones that wordsFromAFewValues() plants: the long one as two neighbouring
    // words, the short one as a single word.
    operands.oldValue = rng() % 2 ? 0x12345678 : 0x1234;
    operands.newValue = rng();
    return operands;
}

// What the in-memory job gives on the whole image: the reference for the stream.
struct Expected {
    Bytes image;
    // When set, the image is the untouched source and the block and count keep their initial
    // values.
    bool emptyBlock = false;
    std::uint64_t wordsChanged = 0;
    // In 16-bit words with an exclusive end, while the request's block is in bytes.
    Block block;
};

Expected inMemory(const ops::JobEntry& job, const Bytes& source, const WordJob& request) {
    Expected expected;
    expected.image = source;
    const std::size_t words = source.size() / 2;
    // Byte offsets are rounded down to whole words and the end is cut at the file's last word. In
    // a 10-byte file, 5 to 7 becomes words 2 to 3, that is bytes 4 to 6; without an end the block
    // runs to word 5.
    const std::uint64_t end =
        std::min<std::uint64_t>(request.block.end ? *request.block.end / 2 : UINT64_MAX, words);
    const std::uint64_t first = request.block.begin / 2;
    // Also catches a begin past the file, since the end was cut: begin 12 in a 10-byte file gives
    // word 6 against an end of 5.
    if (end <= first) {
        expected.emptyBlock = true;
        return expected;
    }
    expected.block = {static_cast<std::size_t>(first), static_cast<std::size_t>(end)};
    NullProgress progress;
    job.run(expected.image, expected.block, request.operands, progress);
    // Counts words whose value differs, so a word counts once even if both its bytes changed, and
    // not at all if the job wrote back the same value.
    for (std::size_t w = 0; w < words; ++w) {
        expected.wordsChanged += source[2 * w] != expected.image[2 * w] ||
                                 source[2 * w + 1] != expected.image[2 * w + 1];
    }
    return expected;
}

// Every job code on random images, random blocks (odd offsets, ends past the file, no end) and
// chunks down to a single 32-bit group, so groups and mirrored units straddle chunk edges.
TEST(StreamJob, GivesTheInMemoryResultForEveryJobBlockAndChunkSize) {
    TempDir dir;
    std::mt19937 rng(20261214);
    for (const ops::JobEntry& job : ops::jobTable()) {
        for (int trial = 0; trial < 40; ++trial) {
            // An even size from 2 to 600; an odd one would be refused as a read beyond the end.
            const std::size_t size = 2 + 2 * (rng() % 300);
            const Bytes source = wordsFromAFewValues(size, rng);
            WordJob request;
            request.code = job.code;
            request.operands = randomOperands(rng);
            // The begin may lie up to 3 bytes past the file. The end, when given, is beyond the
            // begin, yet rounding can still empty the block: 4 to 5 is word 2 to word 2.
            request.block.begin = rng() % (size + 4);
            if (rng() % 4 != 0) {
                request.block.end = request.block.begin + 1 + rng() % (size + 4);
            }
            // Chunks are multiples of 8, from 8 to 96 bytes.
            RunCallbacks callbacks = inChunks(8 * (1 + rng() % 12));
            callbacks.countChanges = true;
            const std::string path = dir / "src";
            writeFile(path, source);
            SourceFile file = SourceFile::open(path);

            const Expected expected = inMemory(job, source, request);
            MemorySink sink;
            Bytes seen;
            std::vector<std::uint64_t> progress;
            // The pieces are joined in the order they arrive and their offset is ignored, so the
            // comparison below holds only if they come in file order without gaps or repeats.
            callbacks.onOutput = [&](std::size_t, std::span<const std::uint8_t> bytes) {
                seen.insert(seen.end(), bytes.begin(), bytes.end());
            };
            callbacks.onProgress = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                EXPECT_EQ(total, size);
                progress.push_back(done);
            };
            const std::string label =
                jobCodeText(job.code) + " size " + std::to_string(size) + " chunk " +
                std::to_string(callbacks.chunkBytes) + " begin " +
                std::to_string(request.block.begin) + " end " +
                (request.block.end ? std::to_string(*request.block.end) : "-");
            if (expected.emptyBlock) {
                // The refusal has to come before the first write, so the sink must still be empty.
                EXPECT_THROW(runWords(request, file, &sink, callbacks), EmptyBlockError) << label;
                EXPECT_TRUE(sink.data.empty()) << label;
                continue;
            }
            const RunReport report = runWords(request, file, &sink, callbacks);
            ASSERT_EQ(sink.data, expected.image) << label;
            EXPECT_EQ(seen, expected.image) << label;
            EXPECT_EQ(report.resultBytes, size) << label;
            // The report gives the block in bytes after rounding, so a request beginning at 5 is
            // reported as 4.
            EXPECT_EQ(report.begin, 2 * expected.block.first) << label;
            EXPECT_EQ(report.end, 2 * expected.block.end) << label;
            EXPECT_EQ(report.wordsChanged, expected.wordsChanged) << label;
            // Asserted rather than expected because back() below must not be called on an empty
            // vector.
            ASSERT_FALSE(progress.empty());
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << label;
            EXPECT_EQ(progress.back(), size) << label;
        }
    }
}

// The default chunks and buffers on a file of several chunks, written through the result file,
// and as a dry run without a sink.
TEST(StreamJob, LargeFilesThroughTheResultFile) {
    TempDir dir;
    std::mt19937 rng(5);
    // 13 MiB and 6 bytes, so the block set below is 13 MiB and 2 bytes long and 32-bit groups
    // leave one word over at its end.
    const Bytes source = wordsFromAFewValues((std::size_t{13} << 20) + 6, rng);
    writeFile(dir / "big", source);
    for (const std::uint16_t code : {0x101, 0x302, 0x300, 0x601, 0x503}) {
        WordJob request;
        request.code = code;
        request.operands.oldValue = 0x12345678;
        request.operands.newValue = 0xCAFEF00D;
        request.operands.shift = 5;
        request.block.begin = 2; // a 32-bit group straddles every edge
        request.block.end = source.size() - 2;
        const Expected expected = inMemory(*ops::findJob(code), source, request);
        SourceFile file = SourceFile::open(dir / "big");
        ResultFile result(dir / "big.out", file.identity());
        runWords(request, file, &result);
        result.commit();
        EXPECT_TRUE(readFile(dir / "big.out") == expected.image) << jobCodeText(code);

        SourceFile again = SourceFile::open(dir / "big");
        RunCallbacks counting;
        counting.countChanges = true;
        // With no sink the result goes nowhere, but the changes must still be counted as if it had
        // been written.
        EXPECT_EQ(runWords(request, again, nullptr, counting).wordsChanged, expected.wordsChanged)
            << jobCodeText(code);
    }
}

TEST(StreamJob, RefusesBeforeWritingAnything) {
    TempDir dir;
    writeFile(dir / "odd", {1, 2, 3});
    writeFile(dir / "empty", {});
    writeFile(dir / "six", {1, 2, 3, 4, 5, 6});
    struct Case {
        const char* file;
        std::uint64_t begin;
        std::optional<std::uint64_t> end;
        std::uint16_t code;
        const char* text;
    };
    // The odd file fails on its size alone, with no block given. In the six-byte file a begin of 6
    // is word 3, which is also where the file ends, so nothing is left to process.
    for (const Case& c : {Case{"odd", 0, {}, 0x100, "Read beyond end of file"},
                          Case{"odd", 0, {}, 0x300, "Read beyond end of file"},
                          Case{"empty", 0, {}, 0x100, "The file is empty"},
                          Case{"six", 4, 4, 0x100, "The block is empty"},
                          Case{"six", 5, 3, 0x300, "The block is empty"},
                          Case{"six", 6, {}, 0x100, "The block is empty"},
                          Case{"six", 0, {}, 0x777, "Unknown job"}}) {
        SourceFile file = SourceFile::open(dir / c.file);
        WordJob request;
        request.code = c.code;
        request.block.begin = c.begin;
        request.block.end = c.end;
        MemorySink sink;
        try {
            runWords(request, file, &sink);
            ADD_FAILURE() << c.file << " ran";
        } catch (const JobError& e) {
            EXPECT_STREQ(e.what(), c.text) << c.file;
        }
        EXPECT_TRUE(sink.data.empty()) << c.file;
    }
}

// The size measured at open is the run's size: bytes added later are not read; a file cut
// short during the run fails it.
TEST(StreamJob, ASourceChangingSizeDuringTheRun) {
    TempDir dir;
    const std::string path = dir / "src";
    const Bytes source = randomBytes(4096, 8);
    for (const bool grow : {true, false}) {
        // Written anew on each pass, because the pass before left the file at another size. It
        // must be opened before the run resizes it, so that the size measured is 4096.
        writeFile(path, source);
        SourceFile file = SourceFile::open(path);
        struct Changer final : ByteSink {
            std::string path;
            bool grow;
            bool done = false;
            Bytes data;
            void write(std::span<const std::uint8_t> bytes) override {
                data.insert(data.end(), bytes.begin(), bytes.end());
                // Resizing from inside the first write makes sure that the run is already under
                // way, and the flag keeps it to one change. The file either doubles to 8192 bytes
                // or shrinks to 64, a single chunk.
                if (!done) {
                    done = true;
                    std::filesystem::resize_file(path, grow ? 8192 : 64);
                }
            }
        } sink;
        sink.path = path;
        sink.grow = grow;
        WordJob request;
        request.code = 0x100;
        if (grow) {
            // The small chunks matter: if the whole source were read before the first write,
            // neither the growth nor the cut could affect the run.
            runWords(request, file, &sink, inChunks(64));
            EXPECT_EQ(sink.data.size(), source.size());
        } else {
            EXPECT_THROW(runWords(request, file, &sink, inChunks(64)), JobError);
        }
    }
}

} // namespace
} // namespace morvane::run
