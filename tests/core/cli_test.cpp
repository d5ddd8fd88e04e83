#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

namespace morvane {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

struct CliResult {
    int exitCode;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs morvane-cli through the shell, so that a test can also set limits with ulimit first.
CliResult runCli(const TempDir& dir, const std::string& args, const std::string& prefix = "") {
    const std::string command = prefix + "'" + MORVANE_CLI_PATH + "' " + args + " >'" +
                                (dir / "stdout") + "' 2>'" + (dir / "stderr") + "'";
    const int status = std::system(command.c_str());
    CliResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "stdout"),
                     slurp(dir / "stderr")};
    fs::remove(dir / "stdout");
    fs::remove(dir / "stderr");
    return result;
}

const Bytes kCounting = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};

struct JobCase {
    const char* name;
    const char* args;
    const char* code;
    Bytes expected; // of kCounting, whole file
};

class CliJobs : public testing::TestWithParam<JobCase> {};

TEST_P(CliJobs, FlagsSelectTheJob) {
    TempDir dir;
    writeFile(dir / "f.bin", kCounting);
    const CliResult r = runCli(dir, std::string(GetParam().args) + " '" + (dir / "f.bin") + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string result = dir / (std::string("f.bin.") + GetParam().code);
    EXPECT_EQ(r.out, result + "\n");
    EXPECT_EQ(readFile(result), GetParam().expected);
    EXPECT_EQ(readFile(dir / "f.bin"), kCounting);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliJobs,
    testing::Values(
        JobCase{"Bit15Default", "bit15", "000", {0x80, 0x01, 0x82, 0x03, 0x84, 0x05, 0x86, 0x07}},
        JobCase{"Bit15SetInvert", "bit15 --invert", "001", {0x80, 1, 0x82, 3, 0x84, 5, 0x86, 7}},
        JobCase{"Bit15Clear", "bit15 --clear", "002", kCounting},
        JobCase{"Bit15ClearInvert",
                "bit15 --clear --invert",
                "003",
                {0x80, 1, 0x82, 3, 0x84, 5, 0x86, 7}},
        JobCase{"SwapWord", "swap", "100", {1, 0, 3, 2, 5, 4, 7, 6}},
        JobCase{"SwapLong", "swap --long", "101", {3, 2, 1, 0, 7, 6, 5, 4}},
        JobCase{
            "NegateByte", "negate --byte", "200", {0x00, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9}},
        JobCase{
            "NegateWord", "negate --word", "201", {0xFF, 0xFF, 0xFD, 0xFD, 0xFB, 0xFB, 0xF9, 0xF9}},
        JobCase{
            "NegateLong", "negate --long", "202", {0xFF, 0xFE, 0xFD, 0xFD, 0xFB, 0xFA, 0xF9, 0xF9}},
        JobCase{"ReverseByte", "reverse", "300", {7, 6, 5, 4, 3, 2, 1, 0}},
        JobCase{"ReverseWord", "reverse --word", "301", {6, 7, 4, 5, 2, 3, 0, 1}},
        JobCase{"ReverseLong", "reverse --long", "302", {4, 5, 6, 7, 0, 1, 2, 3}},
        JobCase{"LogicOr", "logic --data ff", "400", {0, 0xFF, 2, 0xFF, 4, 0xFF, 6, 0xFF}},
        JobCase{"LogicXor",
                "logic --xor --data FFFF",
                "401",
                {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8}},
        JobCase{"LogicAndDefaultData", "logic --and", "402", {0, 0, 0, 0, 0, 0, 0, 0}},
        JobCase{
            "ShiftLeft", "shift --bits 4", "500", {0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}},
        JobCase{"RotateLeft",
                "shift --cyclic --bits 15",
                "501",
                {0x80, 0x00, 0x81, 0x01, 0x82, 0x02, 0x83, 0x03}},
        JobCase{"ShiftRight", "shift --right", "502", {0, 0, 1, 1, 2, 2, 3, 3}},
        JobCase{"RotateRight",
                "shift --right --cyclic --bits 1",
                "503",
                {0x80, 0x00, 0x81, 0x01, 0x82, 0x02, 0x83, 0x03}},
        JobCase{
            "ReplaceWord", "replace --old 0203 --new abcd", "600", {0, 1, 0xAB, 0xCD, 4, 5, 6, 7}},
        JobCase{"ReplaceLong",
                "replace --long --old 04050607 --new 1",
                "601",
                {0, 1, 2, 3, 0, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, GoldenFiles) {
    TempDir dir;
    fs::copy_file(std::string(MORVANE_GOLDEN_DIR) + "/rom.bin", dir / "rom.bin");
    for (const auto& [args, code] : std::vector<std::pair<std::string, std::string>>{
             {"bit15 --clear", "002"},
             {"swap --long", "101"},
             {"negate --long", "202"},
             {"reverse --byte", "300"},
             {"logic --xor --data A55A", "401"},
             {"shift --right --cyclic --bits 5", "503"},
             {"replace --long --old 12345678 --new AABBCCDD", "601"}}) {
        const CliResult r = runCli(dir, args + " --begin 6 --end 1F --quiet --out '" +
                                            (dir / "out") + "' '" + (dir / "rom.bin") + "'");
        ASSERT_EQ(r.exitCode, 0) << args << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << "--quiet printed " << r.out;
        EXPECT_EQ(readFile(dir / ("out/rom.bin." + code)),
                  readFile(std::string(MORVANE_GOLDEN_DIR) + "/rom.bin." + code))
            << args;
    }
}

TEST(Cli, BadInputIsAUsageError) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    for (const std::string args :
         {"", "frob f", "swap --frob f", "swap --word --long f", "negate --byte --long f",
          "logic --or --and f", "shift --left --right f", "logic --data 12345 f",
          "logic --data '' f", "logic --data xy f", "replace --old 123456789 f",
          "replace --new -1 f", "swap --begin 1G f", "swap --end 123456789 f", "shift --bits 0 f",
          "shift --bits 16 f", "swap"}) {
        const CliResult r = runCli(dir, args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
    }
    EXPECT_NE(runCli(dir, "frob f").err.find("unknown job 'frob'"), std::string::npos);
    EXPECT_NE(runCli(dir, "swap --word --long f").err.find("--word excludes --long"),
              std::string::npos);
    EXPECT_EQ(fs::directory_iterator(dir.str())->path().filename(), "f");
}

TEST(Cli, FailingFilesAreReportedAndTheOthersStillRun) {
    TempDir dir;
    writeFile(dir / "good", kCounting);
    writeFile(dir / "odd", {1, 2, 3});
    fs::create_directory(dir / "sub");
    const CliResult r =
        runCli(dir, "swap '" + (dir / "missing") + "' '" + (dir / "nodir/x") + "' '" +
                        (dir / "odd") + "' '" + (dir / "sub") + "' '" + (dir / "good") + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(dir / "missing" + ": File not found"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir / "nodir/x" + ": Invalid filename"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir / "odd" + ": Read beyond end of file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir / "sub" + ": File access denied"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, dir / "good.100" + "\n");
    EXPECT_FALSE(fs::exists(dir / "odd.100"));
}

TEST(Cli, EmptyBlockIsReportedInItsOwnWords) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    for (const std::string range : {"--begin 4 --end 4", "--begin 6 --end 2", "--begin 8"}) {
        const CliResult r = runCli(dir, "swap " + range + " '" + (dir / "f") + "'");
        EXPECT_EQ(r.exitCode, 1) << range;
        EXPECT_NE(r.err.find("empty block: --end must lie above --begin"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir / "f.100"));
    }
}

TEST(Cli, OutDirectoryIsCreatedWithItsParents) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    const CliResult r = runCli(dir, "swap --out '" + (dir / "a/b/c") + "' '" + (dir / "f") + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "a/b/c/f.100"), (Bytes{1, 0, 3, 2, 5, 4, 7, 6}));
}

TEST(Cli, ReadOnlyResultIsRefusedAndKept) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    writeFile(dir / "f.100", {9, 9});
    fs::permissions(dir / "f.100", fs::perms::owner_read);
    const CliResult r = runCli(dir, "swap '" + (dir / "f") + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("File access denied"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir / "f.100"), (Bytes{9, 9}));
}

TEST(Cli, FullDiskLeavesNoPartialResult) {
    TempDir dir;
    writeFile(dir / "big", randomBytes(64 * 1024, 3));
    writeFile(dir / "big.100", {7, 7});
    // ulimit -f counts blocks of 1024 bytes.
    const CliResult r = runCli(dir, "swap '" + (dir / "big") + "'", "ulimit -f 16; ");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Disk full"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir / "big.100"), (Bytes{7, 7}));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.str())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big", "big.100"}));
}

} // namespace
} // namespace morvane
