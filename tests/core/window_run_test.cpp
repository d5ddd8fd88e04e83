/*
 * Drives runWindowJob against a scripted window and checks the bytes written, the range of the bar
 * and the order in which the run calls its host. Each test starts from a fresh directory that
 * holds a six-byte source and an empty `out`. The fake host supplies the job and the directory and
 * logs the calls. A successful run locks the input, asks for the job, then for the directory,
 * reports the result and unlocks. A failed or cancelled run stops part-way, yet its log still ends
 * with the unlock.
 */
#include "io/paths.h"
#include "job/errors.h"
#include "job/job_code.h"
#include "ops/words/job_table.h"
#include "run/window_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvane::run {
namespace {

using namespace testing_support;

// Plays the window: a fixed job, a directory answer, and a log of what the run asked for, in
// order.
class FakeHost final : public WindowHost {
  public:
    // The block has no end, so a run covers the source to its last word unless a test replaces the
    // block.
    WordJob word{jobCode(ops::kBit15, 0), {}, {0, std::nullopt}};
    // Empty stands for a chooser the user cancelled.
    std::optional<std::string> directory;
    RecordingProgress bar;
    std::vector<std::string> log;
    std::vector<std::uint64_t> askedSizes; // the source sizes the job was asked for with

    WordJob job(std::uint64_t sourceBytes) override {
        log.push_back("job");
        askedSizes.push_back(sourceBytes);
        return word;
    }
    void setInputLocked(bool locked) override { log.push_back(locked ? "lock" : "unlock"); }
    ProgressSink& progress() override { return bar; }
    std::optional<std::string> chooseTargetDirectory() override {
        log.push_back("choose");
        return directory;
    }
    void reportDone(const std::string& resultPath) override { log.push_back("done " + resultPath); }
};

class RunnerTest : public testing::Test {
  protected:
    void SetUp() override {
        writeFile(path, source);
        host.directory = dir / "out";
        std::filesystem::create_directory(dir / "out");
    }

    std::optional<std::string> run() { return runWindowJob(path, host); }

    // Must stay above `path`, whose initializer uses it: members are initialized in the order they
    // are declared.
    TempDir dir;
    std::string path = dir / "rom.bin";
    Bytes source = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    FakeHost host;
};

TEST_F(RunnerTest, WritesTheWholeImageUnderTheJobCode) {
    const auto result = run();
    ASSERT_EQ(result, dir / "out" + kPathSeparator + "rom.bin.000");
    // Words are big-endian: 0x1234 becomes 0x9234 and 0x5678 becomes 0xD678, while 0x9ABC already
    // has bit 15 set and stays as it is.
    EXPECT_EQ(readFile(*result), (Bytes{0x92, 0x34, 0xD6, 0x78, 0x9A, 0xBC}));
    EXPECT_EQ(readFile(path), source);
    // The job is asked for once the source is open, with its size as opened.
    EXPECT_EQ(host.log,
              (std::vector<std::string>{"lock", "job", "choose", "done " + *result, "unlock"}));
    EXPECT_EQ(host.askedSizes, (std::vector<std::uint64_t>{6}));
    // The block's range: EndWord − FirstWord − 1.
    EXPECT_EQ(host.bar.maxima(), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(host.bar.positions().back(), 2);
}

TEST_F(RunnerTest, OnlyTheBlockChangesAndEndIsHeldToTheFile) {
    struct Case {
        ByteRange block;
        Bytes expected;
        std::int64_t barMaximum;
    };
    // Offsets are bytes, rounded down to whole words: {3, 5} covers word 1 alone, just as {2, 4}
    // does. An end of 0x100 is held to the 6 bytes of the file, so words 1 and 2 are covered and
    // the maximum is 3 − 1 − 1 = 1. Word 2 has bit 15 set already, so only the bar tells these
    // cases from {2, 4}.
    for (const Case& c : {Case{{2, 4}, {0x12, 0x34, 0xD6, 0x78, 0x9A, 0xBC}, 0},
                          Case{{3, 5}, {0x12, 0x34, 0xD6, 0x78, 0x9A, 0xBC}, 0},
                          Case{{2, 0x100}, {0x12, 0x34, 0xD6, 0x78, 0x9A, 0xBC}, 1},
                          Case{{2, std::nullopt}, {0x12, 0x34, 0xD6, 0x78, 0x9A, 0xBC}, 1},
                          Case{{0, 2}, {0x92, 0x34, 0x56, 0x78, 0x9A, 0xBC}, 0}}) {
        host.word.block = c.block;
        const auto result = run();
        ASSERT_TRUE(result);
        EXPECT_EQ(readFile(*result), c.expected) << c.block.begin;
        // One bar serves all the cases, so the last maximum is the one of this run.
        EXPECT_EQ(host.bar.maxima().back(), c.barMaximum) << c.block.begin;
    }
}

TEST_F(RunnerTest, CodesAndOperandsReachTheJob) {
    struct Case {
        std::uint16_t code;
        Operands operands;
        Bytes expected;
    };
    // The bytes 12 34 56 78 occur at offset 0 and again at offset 6, which is not a multiple of
    // four.
    writeFile(path, {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00});
    // For the word 0x1234: 0x402 masks it with 0xF00F to 0x1004, 0x503 rotates it right by 4 bits
    // to 0x4123, and 0x201 negates it to 0xEDCC, leaving zero at zero. 0x601 compares aligned
    // groups of four bytes, so it replaces the match at offset 0 and passes over the one at offset
    // 6.
    for (const Case& c :
         {Case{0x402,
               {.data = 0xF00F},
               {0x10, 0x04, 0x50, 0x08, 0x10, 0x04, 0x10, 0x04, 0x50, 0x08, 0x00, 0x00}},
          Case{0x503,
               {.shift = 4},
               {0x41, 0x23, 0x85, 0x67, 0x41, 0x23, 0x41, 0x23, 0x85, 0x67, 0x00, 0x00}},
          Case{0x201, {}, {0xED, 0xCC, 0xA9, 0x88, 0xED, 0xCC, 0xED, 0xCC, 0xA9, 0x88, 0x00, 0x00}},
          Case{0x600,
               {.oldValue = 0x1234, .newValue = 0xABCD},
               {0xAB, 0xCD, 0x56, 0x78, 0xAB, 0xCD, 0xAB, 0xCD, 0x56, 0x78, 0x00, 0x00}},
          Case{0x601,
               {.oldValue = 0x12345678, .newValue = 0xCAFE},
               {0x00, 0x00, 0xCA, 0xFE, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00}}}) {
        host.word.code = c.code;
        host.word.operands = c.operands;
        const auto result = run();
        ASSERT_TRUE(result);
        // The extension comes with its dot, which substr(1) drops.
        EXPECT_EQ(std::filesystem::path(*result).extension().string().substr(1),
                  jobCodeText(c.code));
        EXPECT_EQ(readFile(*result), c.expected) << jobCodeText(c.code);
    }
}

TEST_F(RunnerTest, CancelWritesNothing) {
    host.directory.reset();
    EXPECT_FALSE(run());
    EXPECT_EQ(host.log, (std::vector<std::string>{"lock", "job", "choose", "unlock"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

// The expected log shows how far each run got: a source that is missing or of odd length fails
// before the job is asked for, a bad block right after it. None reaches the chooser, so `out`
// stays empty.
TEST_F(RunnerTest, ErrorsEndTheRunAndUnlock) {
    struct Case {
        const char* name;
        std::string path;
        ByteRange block;
        const char* text;
        std::vector<std::string> log;
    };
    writeFile(dir / "odd", {1, 2, 3});
    const std::vector<std::string> unopened{"lock", "unlock"};
    const std::vector<std::string> asked{"lock", "job", "unlock"};
    // In the last case the open end becomes the file size, 6, which equals the begin and leaves no
    // word.
    for (const Case& c :
         {Case{"missing", dir / "missing", {0, 6}, "File not found", unopened},
          Case{"odd", dir / "odd", {0, 6}, "Read beyond end of file", unopened},
          Case{"empty block", path, {4, 4}, "The block is empty", asked},
          Case{"inverted", path, {4, 2}, "The block is empty", asked},
          Case{"begin past the file", path, {6, std::nullopt}, "The block is empty", asked}}) {
        host.log.clear();
        host.word.block = c.block;
        try {
            runWindowJob(c.path, host);
            ADD_FAILURE() << c.name << " ran";
        } catch (const JobError& e) {
            EXPECT_STREQ(e.what(), c.text) << c.name;
        }
        EXPECT_EQ(host.log, c.log) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

// The target is touched only after the user has chosen it, so the log holds "choose" but no
// "done".
TEST_F(RunnerTest, WriteErrorsComeAfterTheChooser) {
    host.directory = dir / "not-there";
    try {
        run();
        ADD_FAILURE() << "wrote into a missing directory";
    } catch (const JobError& e) {
        EXPECT_STREQ(e.what(), "Invalid filename");
    }
    EXPECT_EQ(host.log, (std::vector<std::string>{"lock", "job", "choose", "unlock"}));
}

// Both runs use the same code and directory and so the same result name; the first result has to
// be read before the second run replaces it.
TEST_F(RunnerTest, EveryPressLoadsTheSourceAfresh) {
    const auto first = run();
    const Bytes once = readFile(*first);
    const auto second = run();
    EXPECT_EQ(readFile(*second), once);
}

} // namespace
} // namespace morvane::run
