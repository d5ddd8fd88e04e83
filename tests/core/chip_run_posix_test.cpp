// The chip-set runs on streams: a FIFO fed by another process, whose length is learnt only at
// its end.

#include "job/errors.h"
#include "run/chips_run.h"
#include "run_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane::run {
namespace {

using namespace testing_support;

// Runs `consume` on the FIFO while a child process writes `bytes` into it.
void throughFifo(const std::string& fifo, const Bytes& bytes,
                 const std::function<void(SourceFile&)>& consume) {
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
    consume(source);
}

class ChipRunFromAFifo : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); }
    TempDir dir;
    const std::string fifo = dir / "fifo";
};

TEST_F(ChipRunFromAFifo, SplitsThePartAfterSkippingToItsBegin) {
    const Bytes image = randomBytes(1000, 3);
    MemorySink even;
    MemorySink odd;
    ByteSink* chips[] = {&even, &odd};
    RunReport report;
    throughFifo(fifo, image, [&](SourceFile& source) {
        report = runSplit({2, 2, {100, 900}}, source, chips, inChunks(12));
    });
    Bytes expectEven;
    Bytes expectOdd;
    for (std::size_t i = 100; i < 900; i += 4) {
        expectEven.insert(expectEven.end(), {image[i], image[i + 1]});
        expectOdd.insert(expectOdd.end(), {image[i + 2], image[i + 3]});
    }
    EXPECT_EQ(even.data, expectEven);
    EXPECT_EQ(odd.data, expectOdd);
    EXPECT_EQ(report.end, 900u);

    // A stream whose length turns out not to split.
    EXPECT_EQ(errorOf([&] {
                  throughFifo(fifo, randomBytes(101, 4), [&](SourceFile& source) {
                      runSplit({2, 1, {}}, source, chips, inChunks(8));
                  });
              }),
              "the image's 101 bytes are not a multiple of 2 bytes (2 chips of 1 byte), so "
              "they do not split into whole chips");
    EXPECT_EQ(errorOf([&] {
                  throughFifo(fifo, randomBytes(10, 4), [&](SourceFile& source) {
                      runSplit({2, 1, {10, {}}}, source, chips, inChunks(8));
                  });
              }),
              EmptyBlockError().what());
}

TEST_F(ChipRunFromAFifo, InterleavesAStreamChipHeldToTheOthersSize) {
    writeFile(dir / "a", {1, 3, 5, 7});
    SourceFile first = SourceFile::open(dir / "a");
    const auto interleave = [&](const Bytes& second) {
        MemorySink image;
        throughFifo(fifo, second, [&](SourceFile& source) {
            SourceFile* chips[] = {&first, &source};
            runInterleave({1}, chips, &image, inChunks(2));
        });
        return image.data;
    };
    EXPECT_EQ(interleave({2, 4, 6, 8}), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(errorOf([&] {
                  interleave({2, 4, 6});
              }),
              "chips of different sizes: " + fifo + " 3 bytes, the others 4 bytes");
    EXPECT_EQ(errorOf([&] {
                  interleave({2, 4, 6, 8, 10});
              }),
              "chips of different sizes: " + fifo + " holds more than the others' 4 bytes");
}

TEST_F(ChipRunFromAFifo, FitsAStreamFilledRepeatedOrCropped) {
    const Bytes image = randomBytes(100, 9);
    const auto fit = [&](const FitJob& request) {
        MemorySink result;
        throughFifo(fifo, image,
                    [&](SourceFile& source) { runFit(request, source, &result, inChunks(16)); });
        return result.data;
    };
    FitJob request;
    request.size = 150;
    Bytes padded = image;
    padded.resize(150, 0xFF);
    EXPECT_EQ(fit(request), padded);
    request.size = 100;
    EXPECT_EQ(fit(request), image);
    request.size = 64;
    EXPECT_EQ(errorOf([&] { fit(request); }),
              "the image is larger than the size to fit (64 bytes)");
    request.crop = true;
    EXPECT_EQ(fit(request), Bytes(image.begin(), image.begin() + 64));
    request.crop = false;
    request.mirror = true;
    request.size = 300;
    Bytes thrice = image;
    thrice.insert(thrice.end(), image.begin(), image.end());
    thrice.insert(thrice.end(), image.begin(), image.end());
    EXPECT_EQ(fit(request), thrice);
}

} // namespace
} // namespace morvane::run
