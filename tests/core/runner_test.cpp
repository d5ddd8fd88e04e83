#include "job/errors.h"
#include "job/job_code.h"
#include "io/paths.h"
#include "ops/job_table.h"
#include "run/runner.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvane {
namespace {

using namespace testing_support;

// Plays the window: fixed texts and selections, a directory answer, and a log of what the
// runner asked for, in order.
class FakeHost final : public RunHost {
  public:
    std::string path;
    std::string begin = "0";
    std::string end = "FFFFFFFF";
    int page = ops::kBit15;
    int option = 0;
    int mode = 0;
    std::string data = "0";
    int shift = 1;
    std::string oldText = "0";
    std::string newText = "0";
    std::optional<std::string> directory;
    RecordingProgress bar;
    std::vector<std::string> log;

    std::string sourcePath() override { return path; }
    std::string beginText() override { return begin; }
    std::string endText() override { return end; }
    int pageIndex() override { return page; }
    int optionIndex(int) override { return option; }
    int modeIndex(int) override { return mode; }
    std::string logicDataText() override { return data; }
    int shiftCount() override { return shift; }
    void normaliseReplaceData() override {
        log.push_back("normalise");
        oldText = "normalised:" + oldText;
        newText = "normalised:" + newText;
    }
    std::string replaceOldText() override {
        log.push_back("old");
        return oldText.substr(oldText.find(':') + 1);
    }
    std::string replaceNewText() override { return newText.substr(newText.find(':') + 1); }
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
        writeFile(dir / "rom.bin", source);
        host.path = dir / "rom.bin";
        host.directory = dir / "out";
        std::filesystem::create_directory(dir / "out");
    }

    TempDir dir;
    Bytes source = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    FakeHost host;
};

TEST_F(RunnerTest, WritesTheWholeImageUnderTheJobCode) {
    const auto result = runJob(host);
    ASSERT_EQ(result, dir / "out" + kPathSeparator + "rom.bin.000");
    EXPECT_EQ(readFile(*result), (Bytes{0x92, 0x34, 0xD6, 0x78, 0x9A, 0xBC}));
    EXPECT_EQ(readFile(host.path), source);
    EXPECT_EQ(host.log, (std::vector<std::string>{"lock", "choose", "done " + *result, "unlock"}));
    // The block's range: EndWord − FirstWord − 1.
    EXPECT_EQ(host.bar.maxima(), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(host.bar.positions().back(), 2);
}

TEST_F(RunnerTest, OnlyTheBlockChangesAndEndIsHeldToTheFile) {
    struct Case {
        const char* begin;
        const char* end;
        Bytes expected;
        std::int64_t barMaximum;
    };
    for (const Case& c : {Case{"2", "4", {0x12, 0x34, 0xD6, 0x78, 0x9A, 0xBC}, 0},
                          Case{"3", "5", {0x12, 0x34, 0xD6, 0x78, 0x9A, 0xBC}, 0},
                          Case{"2", "100", {0x12, 0x34, 0xD6, 0x78, 0x9A, 0xBC}, 1},
                          Case{"0", "2", {0x92, 0x34, 0x56, 0x78, 0x9A, 0xBC}, 0}}) {
        host.begin = c.begin;
        host.end = c.end;
        const auto result = runJob(host);
        ASSERT_TRUE(result);
        EXPECT_EQ(readFile(*result), c.expected) << c.begin << ".." << c.end;
        EXPECT_EQ(host.bar.maxima().back(), c.barMaximum) << c.begin << ".." << c.end;
    }
}

TEST_F(RunnerTest, OptionsAndOperandsReachTheJob) {
    struct Case {
        int page, option, mode;
        std::uint16_t code;
        Bytes expected;
    };
    host.data = "F00F";
    host.shift = 4;
    for (const Case& c : {Case{ops::kLogic, 2, 0, 0x402, {0x10, 0x04, 0x50, 0x08, 0x90, 0x0C}},
                          Case{ops::kShift, 1, 1, 0x503, {0x41, 0x23, 0x85, 0x67, 0xC9, 0xAB}},
                          Case{ops::kNegate, 1, 0, 0x201, {0xED, 0xCC, 0xA9, 0x88, 0x65, 0x44}}}) {
        host.page = c.page;
        host.option = c.option;
        host.mode = c.mode;
        const auto result = runJob(host);
        ASSERT_TRUE(result);
        EXPECT_EQ(std::filesystem::path(*result).extension(), "." + jobCodeText(c.code));
        EXPECT_EQ(readFile(*result), c.expected) << jobCodeText(c.code);
    }
}

TEST_F(RunnerTest, ReplaceNormalisesItsFieldsBeforeReadingThem) {
    writeFile(host.path, {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00});
    host.page = ops::kReplace;
    host.oldText = "1234";
    host.newText = "abcd";
    const auto result = runJob(host);
    ASSERT_TRUE(result);
    EXPECT_EQ(readFile(*result),
              (Bytes{0xAB, 0xCD, 0x56, 0x78, 0xAB, 0xCD, 0xAB, 0xCD, 0x56, 0x78, 0x00, 0x00}));
    const auto normalise = std::find(host.log.begin(), host.log.end(), "normalise");
    ASSERT_NE(normalise, host.log.end());
    EXPECT_EQ(*(normalise + 1), "old");
}

TEST_F(RunnerTest, CancelWritesNothing) {
    host.directory.reset();
    EXPECT_FALSE(runJob(host));
    EXPECT_EQ(host.log, (std::vector<std::string>{"lock", "choose", "unlock"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

TEST_F(RunnerTest, ErrorsEndTheRunAndUnlock) {
    struct Case {
        const char* name;
        std::string path, begin, end;
        const char* text;
    };
    writeFile(dir / "odd", {1, 2, 3});
    for (const Case& c :
         {Case{"missing", dir / "missing", "0", "6", "File not found"},
          Case{"odd", dir / "odd", "0", "6", "Read beyond end of file"},
          Case{"empty block", host.path, "4", "4", "TProgressBar property out of range"},
          Case{"inverted", host.path, "4", "2", "TProgressBar property out of range"},
          Case{"end not hex", host.path, "0", "xyz", "TProgressBar property out of range"}}) {
        host.log.clear();
        host.path = c.path;
        host.begin = c.begin;
        host.end = c.end;
        try {
            runJob(host);
            ADD_FAILURE() << c.name << " ran";
        } catch (const JobError& e) {
            EXPECT_STREQ(e.what(), c.text) << c.name;
        }
        EXPECT_EQ(host.log, (std::vector<std::string>{"lock", "unlock"})) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

TEST_F(RunnerTest, WriteErrorsComeAfterTheChooser) {
    host.directory = dir / "not-there";
    try {
        runJob(host);
        ADD_FAILURE() << "wrote into a missing directory";
    } catch (const JobError& e) {
        EXPECT_STREQ(e.what(), "Invalid filename");
    }
    EXPECT_EQ(host.log, (std::vector<std::string>{"lock", "choose", "unlock"}));
}

TEST_F(RunnerTest, EveryPressLoadsTheSourceAfresh) {
    const auto first = runJob(host);
    const Bytes once = readFile(*first);
    const auto second = runJob(host);
    EXPECT_EQ(readFile(*second), once);
}

} // namespace
} // namespace morvane
