// The streaming run on sources of unknown size: a FIFO fed by another process.

#include "job/errors.h"
#include "job/job_code.h"
#include "ops/words/job_table.h"
#include "run/words_run.h"
#include "run_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane::run {
namespace {

using namespace testing_support;

// Streams `bytes` through a FIFO into the job; the writer is a child process.
RunReport streamThroughFifo(const std::string& fifo, const Bytes& bytes, const WordJob& request,
                            MemorySink& sink, std::size_t chunkBytes = 0) {
    const pid_t writer = ::fork();
    if (writer == 0) {
        writeFile(fifo, bytes);
        ::_exit(0);
    }
    struct Reap {
        pid_t pid;
        ~Reap() { ::waitpid(pid, nullptr, 0); }
    } reap{writer};
    SourceFile source = SourceFile::open(fifo);
    return runWords(request, source, &sink, inChunks(chunkBytes));
}

// Every job through a stream, Reverse by way of its spool, with chunks small enough that
// groups straddle their edges.
TEST(StreamJobFromAFifo, GivesTheInMemoryResultForEveryJob) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes source = randomBytes(1000, 77);
    for (const ops::JobEntry& job : ops::jobTable()) {
        WordJob request;
        request.code = job.code;
        request.operands.oldValue = 0x1234;
        request.operands.data = 0xA55A;
        request.operands.shift = 7;
        request.block.begin = 6;
        request.block.end = 998;
        Bytes expected = source;
        NullProgress progress;
        job.run(expected, Block{3, 499}, request.operands, progress);
        MemorySink sink;
        const RunReport report = streamThroughFifo(fifo, source, request, sink, 24);
        EXPECT_EQ(sink.data, expected) << jobCodeText(job.code);
        EXPECT_EQ(report.resultBytes, source.size());
        EXPECT_EQ(report.end, 998u);
    }
}

TEST(StreamJobFromAFifo, EndsAreKnownOnlyAtTheEnd) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        Bytes bytes;
        std::uint64_t begin;
        std::uint16_t code;
        const char* text;
    };
    for (const Case& c :
         {Case{{1, 2, 3}, 0, 0x100, "Read beyond end of file"},
          Case{{}, 0, 0x100, "The file is empty"}, Case{{}, 0, 0x300, "The file is empty"},
          Case{{1, 2, 3, 4}, 4, 0x100, "The block is empty"},
          Case{{1, 2, 3, 4}, 8, 0x301, "The block is empty"}}) {
        WordJob request;
        request.code = c.code;
        request.block.begin = c.begin;
        MemorySink sink;
        try {
            streamThroughFifo(fifo, c.bytes, request, sink);
            ADD_FAILURE() << c.text << " not reported";
        } catch (const JobError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

// A source out of the page cache, read from the disk, with a block and an end that are no
// multiple of a page (Reverse's mirrored ranges start anywhere). Where the system tells what it
// caches, the run reads such a source past the cache and leaves it out.
TEST(StreamJobFromDisk, AnEvictedSourceGivesTheSameResult) {
    TempDir dir;
    const std::string path = dir / "src";
    const Bytes source = randomBytes((std::size_t{9} << 20) + 1030, 12);
    writeFile(path, source);
    for (const std::uint16_t code : {0x101, 0x601, 0x000, 0x300, 0x302}) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::fsync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
        WordJob request;
        request.code = code;
        request.operands.oldValue = 0x1234;
        request.block.begin = 2;
        request.block.end = source.size() - 6;
        Bytes expected = source;
        NullProgress progress;
        ops::findJob(code)->run(expected, Block{1, source.size() / 2 - 3}, request.operands,
                                progress);
        SourceFile file = SourceFile::open(path);
        const bool evicted = file.mostlyUncached(0, source.size());
        MemorySink sink;
        runWords(request, file, &sink);
        EXPECT_TRUE(sink.data == expected) << jobCodeText(code);
        if (evicted) {
            EXPECT_TRUE(file.mostlyUncached(0, source.size())) << jobCodeText(code);
        }
    }
    // Once read through the cache, the source is there.
    SourceFile file = SourceFile::open(path);
    Bytes whole(source.size());
    ASSERT_EQ(file.readAt(0, whole), source.size());
    EXPECT_FALSE(file.mostlyUncached(0, source.size()));
}

} // namespace
} // namespace morvane::run
