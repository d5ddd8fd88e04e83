// The window's runner on sources that never end or never start.

#include "job/errors.h"
#include "run/runner.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace morvane {
namespace {

using namespace testing_support;

class WindowHost final : public RunHost {
  public:
    std::string path;
    std::string outDir;
    NullProgress bar;
    std::string sourcePath() override { return path; }
    std::string beginText() override { return "0"; }
    std::string endText() override { return "FFFFFFFF"; }
    int pageIndex() override { return 1; }
    int optionIndex(int) override { return 0; }
    int modeIndex(int) override { return 0; }
    std::string logicDataText() override { return "0"; }
    int shiftCount() override { return 1; }
    void normaliseReplaceData() override {}
    std::string replaceOldText() override { return "0"; }
    std::string replaceNewText() override { return "0"; }
    void setInputLocked(bool) override {}
    ProgressSink& progress() override { return bar; }
    std::optional<std::string> chooseTargetDirectory() override { return outDir; }
    void reportDone(const std::string&) override {}
};

// A FIFO without a writer would block the window for good, /dev/zero would fill the memory:
// both are refused before anything is read.
TEST(RunnerSources, TheWindowRefusesSourcesThatAreNotFiles) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WindowHost host;
    host.outDir = dir.str();
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        host.path = path;
        try {
            runJob(host);
            ADD_FAILURE() << path << " ran";
        } catch (const JobError& e) {
            EXPECT_STREQ(e.what(), "File access denied") << path;
        }
    }
}

// `ln -s a.100 a`: the window's result would replace the source it was made from.
TEST(RunnerSources, ASourceLinkedToItsOwnResultIsKept) {
    TempDir dir;
    const Bytes data = {1, 2, 3, 4};
    writeFile(dir / "a.100", data);
    std::filesystem::create_symlink("a.100", dir / "a");
    WindowHost host;
    host.path = dir / "a";
    host.outDir = dir.str();
    EXPECT_THROW(runJob(host), JobError);
    EXPECT_EQ(readFile(dir / "a.100"), data);
}

} // namespace
} // namespace morvane
