// morvane-cli.exe on Windows: binary files, Windows paths, names outside the ANSI code page,
// results that replace earlier ones, and the error texts, through the real program.

#include "test_support.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace morvane {
namespace {

using namespace windows_testing;
using testing_support::outputLines;

// Bytes that text-mode files would change: LF, CR LF, and Ctrl-Z (end of text).
const Bytes kTextModeBait = {0x0A, 0x1A, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x0D};
// The bait with the two bytes of each pair exchanged: 0A 1A becomes 1A 0A, 0D 0A becomes 0A 0D,
// and so on. A byte added or dropped by a text-mode file would shift the pairs after it and break
// the comparison.
const Bytes kTextModeBaitSwapped = {0x1A, 0x0A, 0x0A, 0x0D, 0x0A, 0x1A, 0x0D, 0x00};

class CliWindows : public testing::Test {
  protected:
    // Runs the program in `dir` unless the test names another working directory, so relative
    // arguments such as "out" or "sub\\rom.bin" land where the test looks for them.
    RunResult cli(const std::vector<std::string>& arguments,
                  const std::optional<std::string>& workDir = std::nullopt,
                  const std::optional<std::string>& input = std::nullopt) {
        return run(cliPath(), arguments, workDir.value_or(dir.str()), scratch.str(), input);
    }

    TempDir dir;
    TempDir scratch; // captured output, kept apart from the directories the tests list
};

// The harness starts a program again only when wine failed the start itself: a program that is
// not there fails at once, with the system's error.
TEST_F(CliWindows, AProgramThatIsNotThereIsNotStartedAgain) {
    try {
        run(dir / "no-such-program.exe", {}, dir.str(), scratch.str());
        FAIL() << "a missing program was started";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("error " + std::to_string(ERROR_FILE_NOT_FOUND) + " (try 1 of"),
                  std::string::npos)
            << text;
    }
}

TEST_F(CliWindows, BinaryBytesPassUnchanged) {
    writeFile(dir / "bait.bin", kTextModeBait);
    const RunResult r = cli({"swap", dir / "bait.bin"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(readFile(dir / "bait.bin.100"), kTextModeBaitSwapped);
    // The source has to survive as written, since the result goes to a file beside it.
    EXPECT_EQ(readFile(dir / "bait.bin"), kTextModeBait);
}

TEST_F(CliWindows, StandardInputAndOutputAreBinary) {
    writeFile(dir / "bait.bin", kTextModeBait);
    // The first "-" is the value of -o and sends the result to standard output; the second is the
    // source, which takes its bytes from bait.bin through `input`.
    const RunResult r = cli({"swap", "-o", "-", "-"}, std::nullopt, dir / "bait.bin");
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    // Compares the whole captured output, so a printed path or message mixed into the result would
    // fail here too.
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), kTextModeBaitSwapped);
}

// NUL receives the result as a stream, as /dev/null does on POSIX: no file of that name is made,
// and no "I/O error 87".
TEST_F(CliWindows, NulReceivesTheResultAsAStream) {
    writeFile(dir / "f.bin", kTextModeBait);
    // Windows matches device names without regard to case, so both spellings have to reach the
    // device.
    for (const char* name : {"NUL", "nul"}) {
        const RunResult r = cli({"swap", "-o", name, dir / "f.bin"});
        EXPECT_EQ(r.exitCode, 0u) << name << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Also rules out f.bin.100, the name a result gets when -o is absent.
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"f.bin"});
}

TEST_F(CliWindows, SecondRunReplacesTheEarlierResult) {
    writeFile(dir / "rom.bin", {1, 2, 3, 4});
    writeFile(dir / "rom.bin.100", Bytes(64, 0xEE)); // a longer earlier result
    ASSERT_EQ(cli({"swap", dir / "rom.bin"}).exitCode, 0u);
    EXPECT_EQ(readFile(dir / "rom.bin.100"), (Bytes{2, 1, 4, 3}));
    // This time the result being replaced is one the program made itself, not one the test wrote.
    writeFile(dir / "rom.bin", {5, 6, 7, 8});
    const RunResult again = cli({"swap", dir / "rom.bin"});
    ASSERT_EQ(again.exitCode, 0u) << again.err;
    EXPECT_EQ(readFile(dir / "rom.bin.100"), (Bytes{6, 5, 8, 7}));
    // A temporary file left behind by either run would appear in this list.
    EXPECT_EQ(entries(dir.str()), (std::vector<std::string>{"rom.bin", "rom.bin.100"}));
}

// A reader that goes away (head has read enough) ends the program quietly, as SIGPIPE ends it
// on POSIX, with the status a POSIX shell then gives: no "I/O error 232" and no hidden
// temporary left behind (the copy of standard input that reverse reads back). The results are
// larger than a pipe holds, so the program is still writing when the reader goes; the help
// meets a reader that has gone before the program starts.
TEST_F(CliWindows, AReaderThatGoesAwayEndsTheProgramQuietly) {
    writeFile(dir / "big.bin", Bytes(4 << 20, 0x5A));
    TempDir temporaries;
    // The program's temporary directory (GetTempPathW reads TMP first).
    wchar_t savedTmp[MAX_PATH + 1] = {};
    const DWORD savedLength = ::GetEnvironmentVariableW(L"TMP", savedTmp, MAX_PATH + 1);
    ::SetEnvironmentVariableW(L"TMP", wide(temporaries.str()).c_str());
    struct Case {
        std::vector<std::string> arguments;
        std::size_t readFirst;
    };
    const Case cases[] = {
        {{"help"}, 0},
        {{"sum", "--algo", "crc32", "--help"}, 0},
        {{"swap", "-o", "-", "big.bin"}, 1},
        {{"convert", "--to", "ihex", "-o", "-", "big.bin"}, 10},
        {{"reverse", "-o", "-", "-"}, 1},
        {{"--json", "swap", "--out", "o", "big.bin"}, 0},
    };
    for (const Case& c : cases) {
        const std::string what = testing::PrintToString(c.arguments);
        const RunResult r = runIntoClosingPipe(cliPath(), c.arguments, dir.str(), scratch.str(),
                                               dir / "big.bin", c.readFirst);
        EXPECT_EQ(r.exitCode, 141u) << what << ": " << r.err;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.out.size(), c.readFirst) << what;
        EXPECT_EQ(entries(temporaries.str()), std::vector<std::string>{}) << what;
    }
    // The result committed before its report met the closed pipe is whole.
    EXPECT_EQ(readFile(dir / "o\\big.bin.100"), Bytes(4 << 20, 0x5A));
    ::SetEnvironmentVariableW(L"TMP", savedLength > 0 ? savedTmp : nullptr);
}

struct PathCase {
    const char* name;
    std::vector<std::string> arguments; // "@" stands for the test directory
    const char* result;                 // relative to the test directory
    const char* printed;                // "@" stands for the test directory
};

class CliWindowsPaths : public CliWindows, public testing::WithParamInterface<PathCase> {};

// Replaces each "@" with the directory. The search goes on after the inserted text, so an "@"
// inside the directory's own name is not expanded again and the loop ends.
std::string expand(std::string text, const std::string& dir) {
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.size())) {
        text.replace(at, 1, dir);
    }
    return text;
}

TEST_P(CliWindowsPaths, WindowsPathsSplitAndJoinWithBackslashes) {
    ::CreateDirectoryW(wide(dir / "sub").c_str(), nullptr);
    writeFile(dir / "sub\\rom.bin", {1, 2, 3, 4});
    std::vector<std::string> arguments{"swap"};
    for (const std::string& argument : GetParam().arguments) {
        arguments.push_back(expand(argument, dir.str()));
    }
    const RunResult r = cli(arguments);
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    // Reads the result at its expected place on disk, while the next check compares the path text
    // the program printed; the two can differ in their separators.
    EXPECT_EQ(readFile(dir / GetParam().result), (Bytes{2, 1, 4, 3}));
    EXPECT_EQ(outputLines(r.out), std::vector<std::string>{expand(GetParam().printed, dir.str())});
}

// The separator before the file name is printed as a backslash, but earlier ones stay as typed:
// "sub/rom.bin" gives "sub\\rom.bin.100", while "@/sub\\rom.bin" keeps its first slash. With --out
// the source's directory is dropped, and the program has to create "out" itself. With -o the name
// is taken whole, without ".100".
INSTANTIATE_TEST_SUITE_P(
    Table, CliWindowsPaths,
    testing::Values(
        PathCase{"DrivePath", {"@\\sub\\rom.bin"}, "sub\\rom.bin.100", "@\\sub\\rom.bin.100"},
        PathCase{"RelativeBackslash", {"sub\\rom.bin"}, "sub\\rom.bin.100", "sub\\rom.bin.100"},
        PathCase{"RelativeSlash", {"sub/rom.bin"}, "sub\\rom.bin.100", "sub\\rom.bin.100"},
        PathCase{"MixedSeparators", {"@/sub\\rom.bin"}, "sub\\rom.bin.100", "@/sub\\rom.bin.100"},
        PathCase{"OutDirectory",
                 {"--out", "@\\out", "sub\\rom.bin"},
                 "out\\rom.bin.100",
                 "@\\out\\rom.bin.100"},
        PathCase{"OutputFile", {"-o", "@\\out.bin", "@\\sub\\rom.bin"}, "out.bin", "@\\out.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

// "C:rom.bin" has no separator after the colon, so Windows looks for it in the current directory
// of that drive, here `sub`. Joining the parts with a backslash would give "C:\\rom.bin", a file
// in the root of the drive.
TEST_F(CliWindows, DriveRelativePathStaysInTheDrivesCurrentDirectory) {
    ::CreateDirectoryW(wide(dir / "sub").c_str(), nullptr);
    writeFile(dir / "sub\\rom.bin", {1, 2, 3, 4});
    const std::string drive = dir.str().substr(0, 2); // "C:"
    const RunResult r = cli({"swap", drive + "rom.bin"}, dir / "sub");
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(readFile(dir / "sub\\rom.bin.100"), (Bytes{2, 1, 4, 3}));
}

// Windows shells pass patterns on as typed; the program expands them as a POSIX shell would.
TEST_F(CliWindows, WildcardsAreExpandedToTheMatchingFiles) {
    for (const std::string name : {"a.bin", "r\xC3\xB6m.bin", "c.dat"}) {
        writeFile(dir / name, {1, 2, 3, 4});
    }
    const RunResult r = cli({"swap", "--out", "out", "*.bin"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(entries(dir / "out"), (std::vector<std::string>{"a.bin.100", "r\xC3\xB6m.bin.100"}));
    // A pattern that matches nothing stays as typed, and no file has such a name.
    const RunResult none = cli({"swap", "x*.bin"});
    EXPECT_EQ(none.exitCode, 1u);
    // The system's words for its error 123 (a name with wildcards), not the number.
    EXPECT_NE(none.err.find("x*.bin: "), std::string::npos) << none.err;
    EXPECT_EQ(none.err.find("I/O error"), std::string::npos) << none.err;
}

TEST_F(CliWindows, NamesOutsideTheAnsiCodePageWorkAndPrintAsUtf8) {
    // The names hold characters of two, three and four UTF-8 bytes; the last kind needs two UTF-16
    // units in a Windows path.
    const std::vector<std::string> names = {"r\xC3\xB6m.bin",                           // röm.bin
                                            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.bin", // 日本語
                                            "\xF0\x9F\x92\xBE.bin"}; // outside the BMP
    // "b" and "e" are written as escapes because they are hex digits: typed plainly after \xBC
    // they would be read as part of that escape.
    std::vector<std::string> arguments{"swap", "--out", dir / "\xC3\xBC\x62\x65r"}; // über
    std::vector<std::string> printed;
    for (const std::string& name : names) {
        writeFile(dir / name, {1, 2, 3, 4});
        arguments.push_back(dir / name);
        printed.push_back(dir / ("\xC3\xBC\x62\x65r\\" + name + ".100"));
    }
    const RunResult r = cli(arguments);
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    // The list is compared in order, so the paths must be printed in the order of the arguments.
    EXPECT_EQ(outputLines(r.out), printed);
    for (const std::string& path : printed) {
        EXPECT_EQ(readFile(path), (Bytes{2, 1, 4, 3})) << path;
    }
}

TEST_F(CliWindows, FailingFilesGiveTheErrorTexts) {
    // Swapping works on pairs, and the third byte has no partner.
    writeFile(dir / "odd", {1, 2, 3});
    ::CreateDirectoryW(wide(dir / "sub").c_str(), nullptr);
    writeFile(dir / "good", {1, 2, 3, 4});
    // `missing` lies in a directory that exists and `nodir\\x` in one that does not, which is what
    // separates their two texts. `good` comes last to show that earlier failures do not stop the
    // run, although the exit code is still 1.
    const RunResult r =
        cli({"swap", dir / "missing", dir / "nodir\\x", dir / "odd", dir / "sub", dir / "good"});
    EXPECT_EQ(r.exitCode, 1u);
    for (const std::string& expected :
         {dir / "missing" + ": File not found", dir / "nodir\\x" + ": Invalid filename",
          dir / "odd" + ": Read beyond end of file", dir / "sub" + ": File access denied"}) {
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << " in " << r.err;
    }
    EXPECT_EQ(outputLines(r.out), std::vector<std::string>{dir / "good.100"});
    // No odd.100 may remain from the source that failed partway.
    EXPECT_EQ(entries(dir.str()), (std::vector<std::string>{"good", "good.100", "odd", "sub"}));
}

TEST_F(CliWindows, ReadOnlyResultIsRefusedAndKept) {
    writeFile(dir / "f", {1, 2, 3, 4});
    writeFile(dir / "f.100", {9, 9});
    ::SetFileAttributesW(wide(dir / "f.100").c_str(), FILE_ATTRIBUTE_READONLY);
    const RunResult r = cli({"swap", dir / "f"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("File access denied"), std::string::npos) << r.err;
    // The two earlier bytes differ from the swapped source, 2 1 4 3, so any write to the result
    // would show.
    EXPECT_EQ(readFile(dir / "f.100"), (Bytes{9, 9}));
    EXPECT_EQ(entries(dir.str()), (std::vector<std::string>{"f", "f.100"}));
}

TEST_F(CliWindows, ResultInAMissingDirectoryOfAFileIsAnInvalidFilename) {
    writeFile(dir / "f", {1, 2, 3, 4});
    // `plain` is a file used as a directory in the -o path. The source `f` is valid, so the error
    // can come from the result's path alone.
    writeFile(dir / "plain", {0});
    const RunResult r = cli({"swap", "-o", dir / "plain\\f.100", dir / "f"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("Invalid filename"), std::string::npos) << r.err;
}

} // namespace
} // namespace morvane
