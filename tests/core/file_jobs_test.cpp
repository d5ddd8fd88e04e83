// The further pages' and batches' run of a job on files: results named and published whole, a
// cancel before the publish leaving nothing, -n's skip, a dry run naming without writing, and a
// record file read and written in its format.

#include "run/file_jobs.h"

#include "io/paths.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace {

using namespace morvane;
using namespace morvane::testing_support;

// Counts one level only: a subdirectory is one entry, and "." and ".." are not counted. A missing
// directory throws.
std::size_t entries(const std::string& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                  std::filesystem::directory_iterator()));
}

// Members are initialised in the order they are declared, so temp has to stay ahead of the two
// paths built from it. Each test gets its own fixture object, and with it an empty registry.
struct FileJobs : ::testing::Test {
    TempDir temp;
    std::string source = temp / "rom.bin";
    std::string out = temp / "out";
    run::ResultRegistry registry;

    void SetUp() override {
        writeFile(source, randomBytes(0x1000, 7));
        std::filesystem::create_directory(out);
    }
    // Returned by value, so a test can alter its request without touching another's. As it stands
    // it gives two results, ".even" and ".odd", in that order.
    run::FileJobRequest split() const {
        run::FileJobRequest request;
        request.job = SplitJob{2, 1, {}};
        request.sources = {source};
        request.directory = out;
        return request;
    }
};

TEST_F(FileJobs, WritesTheSetAndNamesIt) {
    const run::FileJobOutcome outcome = run::runFileJob(split(), {}, registry);
    EXPECT_EQ(outcome.status, run::FileJobOutcome::Status::Written);
    ASSERT_EQ(outcome.results.size(), 2U);
    EXPECT_EQ(outcome.results[0], out + kPathSeparator + "rom.bin.even");
    const Bytes image = readFile(source);
    const Bytes even = readFile(outcome.results[0]);
    ASSERT_EQ(even.size(), image.size() / 2);
    // Byte i of the even half is byte 2 * i of the source, so index 1 comes from index 2. The size
    // is asserted first because a shorter result would make this index invalid.
    EXPECT_EQ(even[1], image[2]);
}

TEST_F(FileJobs, ACancelBeforeThePublishLeavesNothing) {
    // Set before the run starts, so no timing is involved. The request holds only a pointer to the
    // flag, which must outlive the run.
    std::atomic<bool> cancelled = true;
    run::FileJobRequest request = split();
    request.cancelled = &cancelled;
    EXPECT_THROW(run::runFileJob(request, {}, registry), JobError);
    EXPECT_EQ(entries(out), 0U);
}

TEST_F(FileJobs, KeepSkipsTheWholeSetWhenOneResultExists) {
    const std::string odd = out + kPathSeparator + "rom.bin.odd";
    writeFile(odd, {1, 2, 3});
    run::FileJobRequest request = split();
    request.clobber = run::Clobber::Keep;
    const run::FileJobOutcome outcome = run::runFileJob(request, {}, registry);
    EXPECT_EQ(outcome.status, run::FileJobOutcome::Status::Skipped);
    // One flag per result, in the order of the results: the even name was free, the odd one taken.
    // The single entry counted below shows that the free name was not written either.
    EXPECT_EQ(outcome.existed, (std::vector<bool>{false, true}));
    EXPECT_EQ(readFile(odd), (Bytes{1, 2, 3}));
    EXPECT_EQ(entries(out), 1U);
}

TEST_F(FileJobs, ADryRunNamesBesideTheSourceAndWritesNothing) {
    run::FileJobRequest request = split();
    request.directory.clear();
    // The request differs from split() only in this and the empty directory, yet the outcome is a
    // dry run with one CRC-32 per result.
    request.digests = true;
    const run::FileJobOutcome outcome = run::runFileJob(request, {}, registry);
    EXPECT_EQ(outcome.status, run::FileJobOutcome::Status::DryRun);
    EXPECT_EQ(outcome.results[1], temp / "rom.bin.odd");
    EXPECT_EQ(outcome.crc32.size(), 2U);
    EXPECT_FALSE(std::filesystem::exists(outcome.results[1]));
    EXPECT_EQ(run::fileJobResults(request), outcome.results);
}

TEST_F(FileJobs, ARecordFileIsReadAtItsAddressesAndWrittenInItsFormat) {
    const std::string hex = temp / "rom.hex";
    // The first record holds two data bytes, AB CD, at address 0x1000; the second ends the file.
    // The checksum makes the record's bytes sum to zero modulo 256: 02 + 10 + 00 + 00 + AB + CD is
    // 0x18A, and 0x8A + 0x76 is 0x100. Changing an address or data digit means changing it too.
    writeFile(hex, {':', '0',  '2', '1', '0', '0', '0', '0', '0', 'A', 'B', 'C', 'D', '7',
                    '6', '\n', ':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F', '\n'});
    run::FileJobRequest request;
    // A word job keeps the source's format (a chip image such as fit's would be a binary).
    WordJob swap;
    swap.code = 0x100;
    request.job = swap;
    request.sources = {hex};
    request.directory = out;
    const run::FileJobOutcome outcome = run::runFileJob(request, {}, registry);
    EXPECT_TRUE(outcome.usesRecords);
    EXPECT_EQ(outcome.base, 0x1000U);
    EXPECT_EQ(outcome.to, ImageFormat::IntelHex);
    const Bytes text = readFile(outcome.results[0]);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], ':');
    // Counts the data bytes the records carry, not the characters of the text file.
    EXPECT_EQ(outcome.report.resultBytes, 2U);
}

} // namespace
