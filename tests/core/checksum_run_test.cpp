// The checksum jobs' runs over files read in small chunks, so that ranges and fields cross the
// chunk edges: their values and images equal the operations' on the whole image in memory.

#include "ops/checksums/catalogue.h"
#include "ops/checksums/headers/header_checksums.h"
#include "ops/checksums/running_checksum.h"
#include "ops/checksums/stamp.h"
#include "run/checksum_run.h"
#include "run_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace morvane::run {
namespace {

using testing_support::Bytes;
using testing_support::MemorySink;
using testing_support::TempDir;

// Calls the sum, stamp and fixsum runs directly, on temporary files read 64 bytes at a time, and
// compares what they report and write with expected results. For sum and most stamp rows these
// come from the in-memory operations on the same bytes; the digest row uses a separate sum run,
// and fixsum a known byte. Results go to a MemorySink, so output can be compared without a second
// file. The chunk size matters to the chosen offsets: a field at 126 or 127 crosses the edge at
// 128 only because chunks are 64 bytes.
constexpr std::size_t kSmallChunk = 64;

TEST(ChecksumRun, SumOfARangeInSmallChunks) {
    const TempDir dir;
    const Bytes image = testing_support::randomBytes(1000, 7);
    testing_support::writeFile(dir / "image.bin", image);
    // Pointers to the catalogue's own entries, so that the report can be checked below for naming
    // the very same entries, not just equal ones.
    const ops::ChecksumAlgorithm* algorithms[] = {
        &ops::findChecksum("crc32"), &ops::findChecksum("fletcher32"), &ops::findChecksum("sum16")};
    SumJob job;
    for (const ops::ChecksumAlgorithm* algorithm : algorithms) {
        job.algorithms.emplace_back(algorithm->name);
    }
    // Both ends fall inside a chunk: 3 in the first, and 901 = 14 * 64 + 5 in the fifteenth. The
    // end is exclusive, so 898 bytes are summed.
    job.part = {3, 901};
    SourceFile source = SourceFile::open(dir / "image.bin");
    const RunReport report = runSum(job, source, testing_support::inChunks(kSmallChunk));
    EXPECT_EQ(report.begin, 3u);
    EXPECT_EQ(report.end, 901u);
    // The details are held as std::any; the cast throws if the run stored another type.
    const auto& details = std::any_cast<const SumDetails&>(report.details);
    const std::span<const std::uint8_t> range = std::span(image).subspan(3, 898);
    for (std::size_t i = 0; i < std::size(algorithms); ++i) {
        EXPECT_EQ(details.algorithms[i], algorithms[i]);
        // Values are reported high byte first and at the algorithm's full width, so the in-memory
        // number is converted the same way before comparing.
        EXPECT_EQ(details.values[i], ops::bigEndianBytes(ops::checksumOf(*algorithms[i], range),
                                                         algorithms[i]->valueBytes()))
            << algorithms[i]->name;
    }
    // An end past the file is the file's end.
    SourceFile again = SourceFile::open(dir / "image.bin");
    job.part = {0, 5000};
    EXPECT_EQ(runSum(job, again, testing_support::inChunks(kSmallChunk)).end, 1000u);
}

TEST(ChecksumRun, StampEqualsTheImageStampedInMemory) {
    const TempDir dir;
    const Bytes image = testing_support::randomBytes(1000, 11);
    testing_support::writeFile(dir / "image.bin", image);
    // An absent at means append, an absent end leaves the range open, and an absent target asks
    // for a plain checksum instead of a balanced one.
    struct Row {
        const char* algorithm;
        std::optional<std::uint64_t> at;
        std::uint64_t begin;
        std::optional<std::uint64_t> end;
        std::optional<std::uint64_t> target;
    };
    const Row rows[] = {
        {"crc32", 126, 0, {}, {}},          // the field across a chunk edge, left out of the value
        {"crc32", 127, 0, 127, {}},         // a trailer after its range, across an edge: one pass
        {"crc16/xmodem", {}, 0, {}, {}},    // appended
        {"sha256", 0, 32, 1000, {}},        // a digest
        {"fletcher16", 127, 0, {}, 0},      // balanced across an edge
        {"sum8", 999, 0, {}, 0},            // the option ROM rule
        {"crc32/mpeg-2", 996, 0, 5000, {}}, // an end past the file
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.algorithm);
        StampJob job;
        job.algorithm = row.algorithm;
        job.at = row.at;
        job.littleEndian = true;
        job.part = {row.begin, row.end};
        job.balanceTarget = row.target;
        SourceFile source = SourceFile::open(dir / "image.bin");
        MemorySink sink;
        const RunReport run = runStamp(job, source, &sink, testing_support::inChunks(kSmallChunk));
        const auto& report = std::any_cast<const StampDetails&>(run.details);

        // The same settings as the job, expressed for the in-memory operation, so that both paths
        // get equal input.
        ops::StampRequest request;
        request.algorithm = &ops::findChecksum(row.algorithm);
        request.at = row.at;
        request.order = ops::FieldOrder::Little;
        request.begin = row.begin;
        request.end = row.end;
        request.balanceTarget = row.target;
        EXPECT_EQ(report.algorithm, request.algorithm);

        ops::StampRequest inMemory = request;
        // The in-memory plan gets an end already cut to the image's size, 5000 becoming 1000,
        // whereas the job above is given the 5000 as it stands.
        inMemory.end = row.end ? std::optional(std::min<std::uint64_t>(*row.end, 1000)) : row.end;
        Bytes expected = image;
        const ops::StampLayout layout = ops::planStamp(expected.size(), inMemory);
        // An appended field needs room before it is written: the two bytes of crc16/xmodem make
        // the image 1002 bytes long.
        expected.resize(layout.resultSize);
        if (request.algorithm->family == ops::ChecksumFamily::Digest) {
            // The digest of bytes 32 to the end, without the field at 0 (outside the range).
            SourceFile whole = SourceFile::open(dir / "image.bin");
            // A digest's expected value comes from a sum run with the default chunking. The
            // 32-byte SHA-256 field fills bytes 0 to 31, so a range from 32 leaves it out.
            const RunReport sum = runSum({{row.algorithm}, {32, {}}}, whole);
            const auto digest = std::any_cast<const SumDetails&>(sum.details).values.front();
            EXPECT_EQ(report.outcome.newBytes, ops::fieldBytes(digest, ops::FieldOrder::Little));
            continue;
        }
        // Stamps expected in place, which turns it into the image that the sink must have
        // received.
        const ops::StampOutcome outcome =
            ops::stampField(expected, layout, inMemory, ops::runningValue(*request.algorithm));
        EXPECT_EQ(sink.data, expected);
        EXPECT_EQ(report.outcome.newBytes, outcome.newBytes);
        EXPECT_EQ(report.outcome.oldBytes, outcome.oldBytes);
    }
}

TEST(ChecksumRun, FixsumWritesTheFixedImage) {
    const TempDir dir;
    Bytes image(0x2000);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    // The option ROM marker and a length of 0x10 blocks, 0x2000 bytes. The job is empty, so the
    // system has to be recognised from this header.
    image[0] = 0x55;
    image[1] = 0xAA;
    image[2] = 0x10;
    testing_support::writeFile(dir / "option.rom", image);
    SourceFile source = SourceFile::open(dir / "option.rom");
    MemorySink sink;
    const RunReport report = runFixsum({}, source, &sink, testing_support::inChunks(kSmallChunk));
    const auto& check = std::any_cast<const ops::HeaderCheck&>(report.details);
    EXPECT_EQ(report.resultBytes, image.size());
    EXPECT_EQ(check.system, ops::HeaderSystem::OptionRom);
    EXPECT_EQ(check.expected, Bytes{0x1E});
    Bytes fixed = image;
    // The bytes must add up to 0 modulo 256. Those before the last one give E2, and E2 + 1E = 100.
    fixed.back() = 0x1E;
    EXPECT_EQ(sink.data, fixed);
}

} // namespace
} // namespace morvane::run
