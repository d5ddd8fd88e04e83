// morvane-cli end to end where POSIX facilities set the scene: file-size limits, permissions,
// links, FIFOs, /dev/full and sparse files.

#include "cli_posix_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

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

// A directory that cannot be flushed once the result holds its name leaves the result written
// (the earlier one replaced), and the report says so: not a failure, in words, not numbers.
TEST(CliPosix, AFailedDirectoryFlushAfterNamingIsReportedAsItIs) {
    TempDir dir;
    writeFile(dir / "rom", kCounting);
    writeFile(dir / "rom.100", {7, 7});
    std::string preload = std::string("LD_PRELOAD=") + MORVANE_FAIL_NAMING;
#if MORVANE_SANITIZE
    preload += " ASAN_OPTIONS=verify_asan_link_order=0";
#endif
    const std::string failing = preload + " MORVANE_FAIL_DIRECTORY_FLUSH=1 ";
    CliResult r = runCliShell({"swap", dir / "rom"}, std::nullopt, failing);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "rom.100"), kCountingSwapped);
    EXPECT_EQ(outputLines(r.err),
              Args{"morvane-cli: " + dir / "rom.100" +
                   ": written, but its directory could not be flushed (Input/output error): the "
                   "new name may not survive a power cut"});
    EXPECT_EQ(outputLines(r.out), Args{dir / "rom.100"});

    r = runCliShell({"swap", "--json", dir / "rom"}, std::nullopt, failing);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["status"], "written");
    EXPECT_EQ(report["durable"], false);
    EXPECT_NE(report["warning"].get<std::string>().find("Input/output error"), std::string::npos);
    EXPECT_EQ(entries(dir.str()), (Args{"rom", "rom.100"}));

    // A name that cannot be given at all is a failure, in the same words.
    r = runCliShell({"swap", dir / "rom"}, std::nullopt,
                    preload + " MORVANE_FAIL_NAMING=/rom.100 ");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(outputLines(r.err), Args{"morvane-cli: " + dir / "rom.100" + ": Input/output error"});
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

// A directory that does not let the user add a file: the results beside the source get a hint
// to --out, and an --out below it says that it could not be made, and why. (Root writes into
// any directory: as root, morvane-cli runs as the user nobody.)
TEST(CliPosix, AReadOnlyDirectorySaysWhatToDo) {
    const std::string asUser =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    TempDir dir;
    fs::create_directory(dir / "ro");
    writeFile(dir / "ro/rom.bin", kCounting);
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const struct {
        Args args;
        std::string says;
    } cases[] = {
        {{"swap", dir / "ro/rom.bin"},
         dir / "ro/rom.bin.100" + ": File access denied (no new file in " + dir / "ro" +
             "; --out DIR writes the results elsewhere)"},
        {{"split", dir / "ro/rom.bin"},
         dir / "ro/rom.bin.even" + ": File access denied (no new file in " + dir / "ro" +
             "; --out DIR writes the results elsewhere)"},
        {{"swap", "--out", dir / "ro/new", dir / "ro/rom.bin"},
         dir / "ro/new/rom.bin.100" + ": the directory " + dir / "ro/new" +
             " could not be created: File access denied"},
    };
    for (const auto& c : cases) {
        const CliResult r = runCliShell(c.args, std::nullopt, asUser);
        EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(c.args);
        EXPECT_EQ(outputLines(r.err), Args{"morvane-cli: " + c.says});
    }
    EXPECT_EQ(entries(dir / "ro"), Args{"rom.bin"});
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

// A reader that closes the pipe early ends the program quietly, as it ends any filter: by
// SIGPIPE, with nothing on standard error, also when the caller ignores the signal, and with no
// hidden temporary left behind (the copy of standard input that reverse reads back, named where
// the system has no unnamed files). The results are far larger than a pipe holds, so the
// program is still writing when head has gone. AClosedStandardOutputEndsTheRunQuietly covers
// the report's lines.
TEST(CliPosix, AClosedPipeEndsTheProgramQuietly) {
    TempDir dir;
    writeFile(dir / "big", Bytes(8 << 20, 0x5A));
    fs::create_directory(dir / "tmp");
    const std::string program = shellQuoted(MORVANE_CLI_PATH);
    std::string named = "TMPDIR=" + shellQuoted(dir / "tmp") +
                        " LD_PRELOAD=" + shellQuoted(MORVANE_NO_UNNAMED_FILES) + " ";
#if MORVANE_SANITIZE
    named += "ASAN_OPTIONS=verify_asan_link_order=0 ";
#endif
    const std::string runs[] = {
        program + " swap - <" + shellQuoted(dir / "big"),
        program + " convert --to ihex -o - " + shellQuoted(dir / "big"),
        program + " swap -o /dev/stdout " + shellQuoted(dir / "big"),
        "trap '' PIPE; " + program + " convert --to srec -o - " + shellQuoted(dir / "big"),
        named + program + " reverse -o - - <" + shellQuoted(dir / "big"),
    };
    for (const std::string& run : runs) {
        // The status of the program itself, not of the pipeline's last command.
        std::string command = "( ";
        command.append(run).append(" 2>").append(shellQuoted(dir / "err"));
        command.append("; echo $? >").append(shellQuoted(dir / "status"));
        command.append(" ) | head -c 1 >/dev/null");
        ASSERT_EQ(std::system(command.c_str()), 0) << run;
        EXPECT_EQ(slurp(dir / "status"), std::to_string(128 + SIGPIPE) + "\n") << run;
        EXPECT_EQ(slurp(dir / "err"), "") << run;
        EXPECT_EQ(entries(dir / "tmp"), Args{}) << run;
    }
}

// Standard output a pipe whose reader is gone before the program starts: the help, the version
// and a result end the program at their first write, by SIGPIPE, with nothing said; also when
// the caller holds the signal back (a blocked signal stays blocked across exec), where the
// write fails and the program ends by the signal all the same.
TEST(CliPosix, AnAnswerOrAResultToAClosedPipeEndsTheProgramQuietly) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    for (const Args& line : {Args{"help"}, Args{"--version"}, Args{"swap", "--help"},
                             Args{"swap", "-o", "-", dir / "f"}}) {
        for (const bool heldBack : {false, true}) {
            const std::string what = testing::PrintToString(line) + (heldBack ? " held" : "");
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            ::close(ends[0]);
            std::vector<std::string> words{MORVANE_CLI_PATH};
            words.insert(words.end(), line.begin(), line.end());
            std::vector<char*> argv;
            for (std::string& word : words) {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "err").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            sigset_t signals;
            sigemptyset(&signals);
            sigaddset(&signals, SIGPIPE);
            posix_spawnattr_setsigdefault(&attributes, &signals);
            if (!heldBack) {
                sigemptyset(&signals);
            }
            posix_spawnattr_setsigmask(&attributes, &signals);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
            pid_t pid = -1;
            const int failed =
                posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
            ::close(ends[1]);
            ASSERT_EQ(failed, 0) << what;
            const int status = waitFor(pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << what << status;
            EXPECT_EQ(slurp(dir / "err"), "") << what;
        }
    }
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
    // Another name of standard output is standard output (the test's own link, never the
    // system's /dev/stdout).
    fs::create_symlink("/proc/self/fd/1", dir / "stdout-link");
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
             {cli + " swap -o /dev/fd/1 " + source, 2, refusal},
             {cli + " swap -o " + shellQuoted(dir / "stdout-link") + " " + source, 2, refusal},
             {cli + " --quiet swap -o " + shellQuoted(dir / "stdout-link") + " " + source + " >" +
                  shellQuoted(dir / "linked"),
              0, ""},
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
    EXPECT_EQ(readFile(dir / "linked"), kCountingSwapped);
    EXPECT_TRUE(fs::is_symlink(dir / "stdout-link"));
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

// A character device or a FIFO at the result's path gets the result as a stream, as standard
// output does; the entry itself stays as it was. Links to the program's own standard output and
// error (/dev/stdout, /dev/stderr) do the same; the test takes /dev/fd/N, which lead there too
// and cannot be replaced, so that a faulty build cannot break the system's /dev.
TEST(CliPosix, DevicesAndFifosAtTheResultPathReceiveTheStream) {
    struct Case {
        const char* name;
        const char* output; // "null": a character device in the directory; "fifo": a FIFO
        bool toStdout;      // standard output gets the result
    };
    const Case cases[] = {
        {"a copy of /dev/null", "null", false},
        {"a FIFO", "fifo", false},
        {"standard output", "/dev/fd/1", true},
        {"standard error", "/dev/fd/2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "f", kCounting);
        std::string output = c.output;
        std::optional<std::thread> reader;
        Bytes fromFifo;
        if (output == "null") {
            output = dir / "null";
            // Creating a device takes privileges; elsewhere the system's own node serves.
            if (::mknod(output.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                output = "/dev/null";
            }
        } else if (output == "fifo") {
            output = dir / "fifo";
            ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
            reader.emplace([&] { fromFifo = readFile(output); });
        }
        struct stat before {};
        ASSERT_EQ(::lstat(output.c_str(), &before), 0);
        const CliResult r = runCli({"swap", "-o", output, dir / "f"});
        if (reader) {
            reader->join();
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        struct stat after {};
        ASSERT_EQ(::lstat(output.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(r.out, c.toStdout ? std::string(kCountingSwapped.begin(), kCountingSwapped.end())
                                    : std::string());
        if (std::string(c.output) == "fifo") {
            EXPECT_EQ(fromFifo, kCountingSwapped);
        }
        if (std::string(c.output) == "/dev/fd/2") {
            EXPECT_TRUE(
                r.err.starts_with(std::string(kCountingSwapped.begin(), kCountingSwapped.end())))
                << r.err;
        }
        EXPECT_EQ(entries(dir.str()).size(), output.starts_with(dir.str()) ? 2U : 1U);
    }
}

// A name of one of the program's own descriptors that cannot take the result is refused before
// the source is read: a descriptor that is not open, one open for reading only, or one open on
// the source itself (standard output too); the names stay links and nothing is written. With
// --json, standard output under another name is as -o - is: a usage error.
TEST(CliPosix, OwnDescriptorsThatCannotTakeTheResultAreRefused) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    constexpr int kClosed = 97;
    ASSERT_LT(::fcntl(kClosed, F_GETFD), 0) << "descriptor 97 of the test is open";
    // Descriptors of the test's, which morvane-cli inherits under the same numbers.
    writeFile(dir / "other", kCounting);
    const int reading = ::open((dir / "other").c_str(), O_RDONLY);
    const int onSource = ::open((dir / "f").c_str(), O_RDWR);
    ASSERT_GE(reading, 0);
    ASSERT_GE(onSource, 0);
    const std::string denied = ": File access denied (";
    struct Case {
        std::string target; // of the link at -o; empty: -o -
        bool stdoutOnSource;
        std::string says;
    };
    const Case cases[] = {
        {"/proc/self/fd/" + std::to_string(kClosed), false,
         dir / "link" + denied + "it names this program's descriptor 97, which is not open)"},
        {"/proc/self/fd/" + std::to_string(reading), false,
         dir / "link" + denied + "it names this program's descriptor " + std::to_string(reading) +
             ", which is open for reading only)"},
        {"/proc/self/fd/" + std::to_string(onSource), false,
         dir / "link" + denied + "it is the source " + dir / "f" +
             " itself, which is never written)"},
        {"/proc/self/fd/1", true,
         dir / "link" + denied + "it is the source " + dir / "f" +
             " itself, which is never written)"},
        {"", true,
         "standard output" + denied + "it is the source " + dir / "f" +
             " itself, which is never written)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        fs::remove(dir / "link");
        std::string output = "-";
        if (!c.target.empty()) {
            fs::create_symlink(c.target, dir / "link");
            output = dir / "link";
        }
        const std::string otherOut = dir.str() + ".out";
        const int out = c.stdoutOnSource ? onSource
                                         : ::open(otherOut.c_str(),
                                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        const pid_t cli = startCli({"swap", "-o", output, dir / "f"}, out, dir.str() + ".err");
        ASSERT_GT(cli, 0);
        const int status = waitFor(cli);
        if (!c.stdoutOnSource) {
            ::close(out);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        EXPECT_EQ(outputLines(slurp(dir.str() + ".err")), Args{"morvane-cli: " + c.says});
        EXPECT_EQ(readFile(dir / "f"), kCounting);
        if (!c.target.empty()) {
            EXPECT_EQ(fs::read_symlink(dir / "link").string(), c.target);
        }
        EXPECT_EQ(entries(dir.str()),
                  c.target.empty() ? (Args{"f", "other"}) : (Args{"f", "link", "other"}));
    }
    ::close(reading);
    ::close(onSource);
    fs::remove(dir.str() + ".out");
    fs::remove(dir.str() + ".err");

    fs::create_symlink("/proc/self/fd/1", dir / "stdout-link");
    const CliResult r = runCli({"swap", "--json", "-o", dir / "stdout-link", dir / "f"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "--json and a result on standard output cannot share it")) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "stdout-link"));
}

// A block device or a socket at the result's path is refused before the source is read, and
// stays as it is.
TEST(CliPosix, BlockDevicesAndSocketsAtTheResultPathAreRefused) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    struct Case {
        const char* name;
        const char* says;
    };
    const std::string socketPath = dir / "socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<Case> cases = {{"socket", "a socket"}};
    if (::mknod((dir / "block").c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0) {
        cases.push_back({"block", "a block device"});
    }
    for (const Case& c : cases) {
        const CliResult r = runCli({"swap", "-o", dir / c.name, dir / "f"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(outputLines(r.err),
                  Args{"morvane-cli: " + dir / c.name + ": File access denied (" + c.says +
                       ", which is never written)"});
        struct stat info {};
        ASSERT_EQ(::lstat((dir / c.name).c_str(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode)) << c.name;
    }
    ::close(listener);
}

// --no-clobber: a name that another program creates while the result is written stays as it is
// and the FILE is skipped, with no temporary left, whether the result was an unnamed file or a
// named temporary.
TEST(CliPosix, NoClobberNeverReplacesANameThatAppearsDuringTheRun) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary");
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
        const std::string result = dir / "result";
        const pid_t cli =
            startCli({"-n", "--json", "swap", "-o", result, dir / "pipe"}, STDOUT_FILENO,
                     dir.str() + ".err", unnamed ? Args{} : withoutUnnamedFiles());
        ASSERT_GT(cli, 0);
        {
            FifoWriter writer(dir / "pipe");
            writer.write(kCounting);
            writeFile(result, {7, 7});
        }
        const int status = waitFor(cli);
        const std::string err = slurp(dir.str() + ".err");
        std::filesystem::remove(dir.str() + ".err");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
        EXPECT_EQ(outputLines(err), Args{"morvane-cli: " + result + ": exists; left as it is and " +
                                         dir / "pipe" + " skipped (--no-clobber)"});
        EXPECT_EQ(readFile(result), (Bytes{7, 7}));
        EXPECT_EQ(entries(dir.str()), (Args{"pipe", "result"}));
    }
}

// SIGINT, SIGTERM and SIGHUP end the run with the signal's status and leave no temporary: the
// results waiting in the batch are not published, and their named temporaries (on a system
// without unnamed files) are removed.
TEST(CliPosix, ACaughtSignalLeavesNoTemporary) {
    constexpr int kWaiting = 5;
    for (const bool unnamed : {true, false}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed files, " : "named temporaries, ") +
                         strsignal(signal));
            TempDir dir;
            Args line{"--quiet", "swap", "--out", dir / "o"};
            for (int i = 0; i < kWaiting; ++i) {
                writeFile(dir / std::to_string(i), kCounting);
                line.push_back(dir / std::to_string(i));
            }
            ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
            line.push_back(dir / "pipe");
            const pid_t cli = startCli(line, STDOUT_FILENO, dir.str() + ".err",
                                       unnamed ? Args{} : withoutUnnamedFiles());
            ASSERT_GT(cli, 0);
            FifoWriter writer(dir / "pipe");
            writer.write(kCounting);
            // The earlier results wait in the batch (the FIFO's own may be on its way).
            const std::size_t waiting = entries(dir / "o").size();
            if (unnamed) {
                EXPECT_EQ(waiting, 0U);
            } else {
                EXPECT_GE(waiting, static_cast<std::size_t>(kWaiting));
            }
            ::kill(cli, signal);
            const int status = waitFor(cli);
            writer.close();
            std::filesystem::remove(dir.str() + ".err");
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_EQ(entries(dir / "o"), Args{});
        }
    }
}

// A closed standard output ends the run at its first print, quietly, by SIGPIPE, as it ends any
// filter: the results committed before it are whole, and nothing else is left behind.
TEST(CliPosix, AClosedStandardOutputEndsTheRunQuietly) {
    TempDir dir;
    constexpr int kFiles = 40;
    Args line{"--json", "swap", "--out", dir / "o"};
    for (int i = 0; i < kFiles; ++i) {
        writeFile(dir / std::to_string(i), kCounting);
        line.push_back(dir / std::to_string(i));
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const pid_t cli = startCli(line, ends[1], dir.str() + ".err");
    ::close(ends[1]);
    const int status = waitFor(cli);
    const std::string err = slurp(dir.str() + ".err");
    std::filesystem::remove(dir.str() + ".err");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status << err;
    EXPECT_EQ(err, "");
    const Args results = entries(dir / "o");
    EXPECT_LE(results.size(), static_cast<std::size_t>(kFiles));
    for (const std::string& name : results) {
        EXPECT_FALSE(name.starts_with(".")) << name;
        EXPECT_EQ(readFile(dir / "o" + "/" + name), kCountingSwapped) << name;
    }
}

// Errors in words that name what is wrong: a loop of links, and a temporary directory for
// Reverse's copy of standard input that is missing, no directory, or full.
TEST(CliPosix, ErrorsNameWhatIsWrongWithIt) {
    TempDir dir;
    writeFile(dir / "f", randomBytes(64 * 1024, 4));
    writeFile(dir / "plain", kCounting);
    fs::create_symlink("loop", dir / "loop");
    struct Case {
        std::string prefix;
        Args args;
        std::string err;
    };
    const std::string spool = " (the temporary directory, where reverse keeps a copy of standard "
                              "input)";
    const Case cases[] = {
        {"", {"swap", dir / "loop"}, dir / "loop" + ": Too many levels of symbolic links"},
        {"TMPDIR=" + shellQuoted(dir / "none") + " ",
         {"reverse", "-"},
         dir / "none" + ": File not found (no such directory; the temporary directory, where "
                        "reverse keeps a copy of standard input)"},
        {"TMPDIR=" + shellQuoted(dir / "plain") + " ",
         {"reverse", "-"},
         dir / "plain" + ": Invalid filename (not a directory; the temporary directory, where "
                         "reverse keeps a copy of standard input)"},
        // ulimit -f counts blocks of 1024 bytes: the copy of 64 KiB does not fit.
        {"ulimit -f 16; TMPDIR=" + shellQuoted(dir.str()) + " ",
         {"reverse", "-"},
         dir.str() + ": Disk full" + spool},
    };
    for (const Case& c : cases) {
        const CliResult r = runCliShell(c.args, dir / "f", c.prefix, "/dev/null");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(outputLines(r.err), Args{"morvane-cli: " + c.err}) << c.prefix;
    }
    EXPECT_EQ(entries(dir.str()), (Args{"f", "loop", "plain"}));
}

// A file of /proc reports a size of 0 and is read to its end like a stream. Its own command
// line is a /proc file whose bytes the test knows: its length is made even with --begin.
TEST(CliPosix, ProcFilesAreReadToTheirEnd) {
    for (const std::string begin : {"0", "00"}) {
        Args args{MORVANE_CLI_PATH, "swap", "--begin", begin, "-o", "-", "/proc/self/cmdline"};
        std::string cmdline;
        for (const std::string& arg : args) {
            cmdline.append(arg).push_back('\0');
        }
        if (cmdline.size() % 2 != 0) {
            continue;
        }
        for (std::size_t i = 0; i + 1 < cmdline.size(); i += 2) {
            std::swap(cmdline[i], cmdline[i + 1]);
        }
        args.erase(args.begin());
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, cmdline);
        return;
    }
    FAIL() << "no even command line";
}

// A result beside a source in /proc, which takes no new file, is refused with what to do.
TEST(CliPosix, AResultBesideAProcFileSaysToWriteElsewhere) {
    const CliResult r = runCli({"swap", "/proc/version"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "/proc/version.100: "));
    EXPECT_TRUE(contains(r.err, " (no new file in /proc; --out DIR writes the results elsewhere)"))
        << r.err;
}

// Names that are not UTF-8 print readable with U+FFFD in --json, and their exact bytes in hex
// beside them, so that two such names never print alike.
TEST(CliPosix, JsonGivesTheBytesOfNamesThatAreNotUtf8) {
    TempDir dir;
    const std::string a = dir / "a\xff.bin";
    const std::string b = dir / "a\xfe.bin";
    writeFile(a, kCounting);
    writeFile(b, kCounting);
    const CliResult r = runCli({"--json", "swap", a, b});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Args lines = outputLines(r.out);
    ASSERT_EQ(lines.size(), 2U);
    const auto hex = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            constexpr char kDigits[] = "0123456789ABCDEF";
            out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
            out.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
        }
        return out;
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& source = i == 0 ? a : b;
        const nlohmann::json line = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(line["source_bytes"], hex(source));
        EXPECT_EQ(line["result_bytes"], hex(source + ".100"));
        EXPECT_TRUE(contains(line["source"].get<std::string>(), "a\xef\xbf\xbd.bin"));
    }
    EXPECT_NE(lines[0], lines[1]);
    // A UTF-8 name has no such field.
    writeFile(dir / "plain", kCounting);
    EXPECT_FALSE(contains(runCli({"--json", "swap", dir / "plain"}).out, "_bytes"));
}

} // namespace
} // namespace morvane
