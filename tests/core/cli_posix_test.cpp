// morvane-cli end to end where POSIX facilities set the scene: file-size limits, permissions,
// links, FIFOs, /dev/full and sparse files.

#include "cli_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace morvane {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const Bytes kCounting = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
const Bytes kCountingSwapped = {0x01, 0x00, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CliPosix, FullDiskNamesTheResultAndLeavesNoPartialFile) {
    TempDir dir;
    writeFile(dir / "big", randomBytes(64 * 1024, 3));
    writeFile(dir / "big.100", {7, 7});
    // ulimit -f counts blocks of 1024 bytes.
    const CliResult r = runCliShell({"swap", dir / "big"}, std::nullopt, "ulimit -f 16; ");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(outputLines(r.err), Args{"morvane-cli: " + dir / "big.100" + ": Disk full"});
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(readFile(dir / "big.100"), (Bytes{7, 7}));
    EXPECT_EQ(entries(dir.str()), (Args{"big", "big.100"}));
}

// A batch holds its results open until it is committed; at the limit of open files it is
// committed early rather than failing the next file.
TEST(CliPosix, ALowLimitOfOpenFilesCommitsBatchesEarlier) {
#if MORVANE_SANITIZE
    // Its vptr check probes memory through a pipe; with every descriptor in use it takes the
    // program's own JobError for an invalid object and stops the run.
    GTEST_SKIP() << "UBSan needs a free file descriptor, which this test uses up";
#endif
    TempDir dir;
    constexpr int kFiles = 60;
    Args line{"swap", "--out", dir / "out"};
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = std::string("f").append(std::to_string(i));
        writeFile(dir / name, kCounting);
        line.push_back(dir / name);
    }
    const CliResult r = runCliShell(line, std::nullopt, "ulimit -n 24; ");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outputLines(r.out).size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(entries(dir / "out").size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(readFile(dir / "out/f59.100"), kCountingSwapped);
}

// A FILE that leads to an earlier FILE's waiting result through a symlink of another name is
// read as that result too.
TEST(CliPosix, AResultOfAnEarlierFileIsReadThroughALink) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    fs::create_symlink("f.100", dir / "link");
    const CliResult r = runCli({"swap", dir / "f", dir / "link"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "f.100"), kCountingSwapped);
    EXPECT_EQ(readFile(dir / "link.100"), kCounting);
}

TEST(CliPosix, ReadOnlyResultIsRefusedAndKept) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    writeFile(dir / "f.100", {9, 9});
    fs::permissions(dir / "f.100", fs::perms::owner_read);
    const CliResult r = runCli({"swap", dir / "f"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(outputLines(r.err), Args{"morvane-cli: " + dir / "f.100" + ": File access denied"});
    EXPECT_EQ(readFile(dir / "f.100"), (Bytes{9, 9}));
}

// A report that cannot be printed is a failure, even when the results were written.
TEST(CliPosix, AFailedPrintIsAFailure) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    for (const Args& line : {Args{"swap", dir / "f"}, Args{"swap", "--json", dir / "f"},
                             Args{"swap", "-o", "-", dir / "f"}}) {
        const CliResult r = runCliShell(line, std::nullopt, "", "/dev/full");
        EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(line);
        EXPECT_TRUE(contains(r.err, "morvane-cli: standard output: Disk full")) << r.err;
    }
    EXPECT_EQ(readFile(dir / "f.100"), kCountingSwapped);
}

// A second name of the source at the result's name (a symlink from the source to its result,
// or a hard link) would be destroyed by the write: it is refused and nothing is written.
TEST(CliPosix, ASourceThatIsItsOwnResultIsRefused) {
    TempDir dir;
    writeFile(dir / "a.100", kCounting);
    fs::create_symlink("a.100", dir / "a");
    writeFile(dir / "b", kCounting);
    fs::create_hard_link(dir / "b", dir / "b.100");
    for (const std::string name : {"a", "b"}) {
        const CliResult r = runCli({"swap", dir / name});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(outputLines(r.err), Args{"morvane-cli: " + dir / (name + ".100") +
                                           ": File access denied (it is the source " + dir / name +
                                           " itself, which is never written)"});
        EXPECT_EQ(readFile(dir / (name + ".100")), kCounting);
    }
    // -o naming the source itself.
    writeFile(dir / "c", kCounting);
    const CliResult r = runCli({"swap", "-o", dir / "c", dir / "c"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(
        contains(r.err, "morvane-cli: " + dir / "c" + ": File access denied (it is the source"))
        << r.err;
    EXPECT_EQ(readFile(dir / "c"), kCounting);
    EXPECT_EQ(entries(dir.str()), (Args{"a", "a.100", "b", "b.100", "c"}));
}

// The progress line is drawn only on a terminal (here the pseudo-terminal of script(1)), in
// bytes, and erased before the result's path is printed.
TEST(CliPosix, ProgressIsShownOnATerminalOnly) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    for (const bool quiet : {false, true}) {
        const std::string command =
            std::string("script -qec ") +
            shellQuoted(shellQuoted(MORVANE_CLI_PATH) + " swap " + (quiet ? "--quiet " : "") +
                        shellQuoted(dir / "f")) +
            " /dev/null >" + shellQuoted(dir / "terminal");
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string shown = slurp(dir / "terminal");
        if (quiet) {
            EXPECT_TRUE(shown.empty()) << shown;
        } else {
            EXPECT_TRUE(contains(shown, "\r\033[K" + dir / "f" + ": 8 of 8 bytes (100%)\r\033[K" +
                                            dir / "f.100"))
                << shown;
        }
    }
}

// A result bound for standard output is refused while that is a terminal (the
// pseudo-terminal of script(1)), with one line on how to redirect it; nothing reaches the
// terminal but that line. Redirected, or with nothing to write, the same command runs (quiet,
// so that no progress line is drawn).
TEST(CliPosix, ABinaryResultIsNotWrittenToATerminal) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    const std::string cli = shellQuoted(MORVANE_CLI_PATH);
    const std::string source = shellQuoted(dir / "f");
    const std::string refusal =
        "morvane-cli: the result would go to standard output, which is a terminal; redirect it "
        "(> FILE, or | PROGRAM) or name the result with -o PATH\r\n";
    struct Case {
        std::string command; // run with the pseudo-terminal as its standard streams
        int exitCode;
        std::string shown; // what the terminal shows; "*" for anything
    };
    for (const Case& c : std::vector<Case>{
             {cli + " swap -o - " + source, 2, refusal},
             {cli + " swap - <" + source, 2, refusal},
             {cli + " --quiet swap - <" + source, 2, refusal},
             {cli + " --quiet swap - <" + source + " | od -An -tx1", 0,
              " 01 00 03 02 05 04 07 06\r\n"},
             {cli + " --quiet swap -o - " + source + " >" + shellQuoted(dir / "out"), 0, ""},
             {cli + " --dry-run swap - <" + source, 0, "*"},
         }) {
        const std::string command = "script -qec " + shellQuoted(c.command) + " /dev/null >" +
                                    shellQuoted(dir / "terminal");
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.command;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.command;
        const std::string shown = slurp(dir / "terminal");
        if (c.shown != "*") {
            EXPECT_EQ(shown, c.shown) << c.command;
        }
    }
    EXPECT_EQ(readFile(dir / "out"), kCountingSwapped);
}

TEST(CliPosix, AFifoIsReadToItsEnd) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    const std::string fifo = dir / "fifo";
    const CliResult r =
        runCliShell({"swap", "-o", dir / "out", fifo}, std::nullopt,
                    "mkfifo " + shellQuoted(fifo) + " && cat " + shellQuoted(dir / "f") + " >" +
                        shellQuoted(fifo) + " & sleep 0.1; ");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "out"), kCountingSwapped);
}

// 4 GiB + 8 bytes, sparse but for its last 8: the whole file is the block by default, so the
// last words change too (a 32-bit end once left them as they were).
TEST(CliPosix, AFileBeyondFourGiBIsChangedToItsEnd) {
    constexpr std::uint64_t kSize = (std::uint64_t{1} << 32) + 8;
    TempDir dir;
    const std::string big = dir / "big";
    {
        std::ofstream out(big, std::ios::binary);
        ASSERT_TRUE(out);
    }
    fs::resize_file(big, kSize);
    {
        std::fstream out(big, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(kSize - 8));
        const char tail[] = {'\x12', '\x34', '\x56', '\x78', '\x9A', '\xBC', '\xDE', '\xF0'};
        out.write(tail, sizeof tail);
        ASSERT_TRUE(out);
    }

    // A dry run reads it all in a few seconds without writing 4 GiB. Of the 2^31 + 4 words,
    // every one changes but 9ABC and DEF0, whose bit 15 is set already: the count shows that
    // the last words were in the block (left out, the count would be 2147483648).
    const CliResult r = runCli({"bit15", "--dry-run", big});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outputLines(r.out),
              Args{big + ": 2147483650 of 2147483652 words would change (job 000)"});
}

} // namespace
} // namespace morvane
