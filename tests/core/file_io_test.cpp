#include "job/errors.h"
#include "job/loader.h"
#include "job/result_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

std::string loadError(const std::string& path) {
    NullProgress progress;
    try {
        loadImage(path, progress);
    } catch (const JobError& e) {
        return e.what();
    }
    return "(loaded)";
}

std::string writeError(const std::string& path, const Bytes& bytes) {
    try {
        writeResult(path, bytes);
    } catch (const JobError& e) {
        return e.what();
    }
    return "(written)";
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process (for process-wide limits) and returns its exit status.
template <typename Body> int inChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileErrorText, MapsSystemErrorsToTheUserTexts) {
    const std::string file = "/tmp/x";
    EXPECT_EQ(fileErrorText(ENOENT, FileAction::Open, "/tmp/surely-missing-file"),
              "File not found");
    EXPECT_EQ(fileErrorText(ENOENT, FileAction::Open, "/surely-missing-dir/x"), "Invalid filename");
    EXPECT_EQ(fileErrorText(ENOTDIR, FileAction::Open, file), "Invalid filename");
    EXPECT_EQ(fileErrorText(EMFILE, FileAction::Open, file), "Too many open files");
    EXPECT_EQ(fileErrorText(ENFILE, FileAction::Create, file), "Too many open files");
    for (int err : {EACCES, EPERM, EROFS}) {
        EXPECT_EQ(fileErrorText(err, FileAction::Create, file), "File access denied") << err;
    }
    for (int err : {ENOSPC, EDQUOT, EFBIG}) {
        EXPECT_EQ(fileErrorText(err, FileAction::Write, file), "Disk full") << err;
    }
    EXPECT_EQ(fileErrorText(EIO, FileAction::Read, file), "I/O error 5");
    EXPECT_EQ(fileErrorText(ENOSPC, FileAction::Read, file), "I/O error " + std::to_string(ENOSPC));
}

TEST(LoadImage, KeepsTheBytesAndReportsWordsRead) {
    TempDir dir;
    writeFile(dir / "rom.bin", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    RecordingProgress progress;
    const WordImage image = loadImage(dir / "rom.bin", progress);
    ASSERT_EQ(image.wordCount(), 3u);
    EXPECT_EQ(image.word(0), 0x1234);
    EXPECT_EQ(image.word(2), 0x9ABC);
    EXPECT_EQ(progress.maxima(), std::vector<std::int64_t>{3});
    ASSERT_FALSE(progress.positions().empty());
    EXPECT_EQ(progress.positions().back(), 3);
}

TEST(LoadImage, ReadsLargeFilesWholeInOrder) {
    TempDir dir;
    const Bytes bytes = randomBytes((std::size_t{9} << 20) + 2, 7); // several read chunks
    writeFile(dir / "big", bytes);
    RecordingProgress progress;
    const WordImage image = loadImage(dir / "big", progress);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.bytes().begin(), image.bytes().end()));
    const auto positions = progress.positions();
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(positions.back(), static_cast<std::int64_t>(bytes.size() / 2));
}

TEST(LoadImage, EmptyFileGivesNoWords) {
    TempDir dir;
    writeFile(dir / "empty", {});
    NullProgress progress;
    EXPECT_EQ(loadImage(dir / "empty", progress).wordCount(), 0u);
}

TEST(LoadImage, FailsWithTheFileErrorTexts) {
    TempDir dir;
    writeFile(dir / "odd", {1, 2, 3});
    writeFile(dir / "file", {1, 2});
    fs::create_directory(dir / "sub");
    EXPECT_EQ(loadError(dir / "odd"), "Read beyond end of file");
    EXPECT_EQ(loadError(dir / "missing"), "File not found");
    EXPECT_EQ(loadError(""), "File not found");
    EXPECT_EQ(loadError(dir / "nodir/file"), "Invalid filename");
    EXPECT_EQ(loadError(dir / "file/below"), "Invalid filename");
    EXPECT_EQ(loadError(dir / "sub"), "File access denied");
}

TEST(LoadImage, ReadOnlySourceLoads) {
    TempDir dir;
    writeFile(dir / "ro", {0xAB, 0xCD});
    fs::permissions(dir / "ro", fs::perms::owner_read);
    NullProgress progress;
    EXPECT_EQ(loadImage(dir / "ro", progress).word(0), 0xABCD);
}

TEST(LoadImage, TooManyOpenFiles) {
    TempDir dir;
    writeFile(dir / "f", {1, 2});
    const std::string path = dir / "f";
    EXPECT_EQ(inChild([&] {
                  const rlimit none{0, 0};
                  ::setrlimit(RLIMIT_NOFILE, &none);
                  return loadError(path) == "Too many open files" ? 0 : 1;
              }),
              0);
}

TEST(LoadImage, MemoryThatRunsOutIsReported) {
    TempDir dir;
    const std::string path = dir / "big";
    constexpr off_t kFileBytes = off_t{1} << 30;
    writeFile(path, {});
    ASSERT_EQ(::truncate(path.c_str(), kFileBytes), 0); // sparse: takes no disk space
    constexpr rlim_t kAddressSpace = rlim_t{256} << 20;
    EXPECT_EQ(inChild([&] {
                  const rlimit small{kAddressSpace, kAddressSpace};
                  ::setrlimit(RLIMIT_AS, &small);
                  return loadError(path) == "Out of memory" ? 0 : 1;
              }),
              0);
}

struct PathCase {
    const char* source;
    const char* target;
    std::uint16_t code;
    const char* result;
};

TEST(ResultPath, JoinsDirectoryNamePartAndCode) {
    for (const PathCase& c :
         {PathCase{"/data/rom.bin", "/out", 0x503, "/out/rom.bin.503"},
          PathCase{"/data/image", "/out", 0x101, "/out/image.101"},
          PathCase{"/data/rom.bin.503", "/out", 0x000, "/out/rom.bin.503.000"},
          PathCase{"rom.bin", "/out", 0x202, "/out/rom.bin.202"},
          PathCase{"/data/rom.bin", "/out/", 0x000, "/out//rom.bin.000"},
          PathCase{"C:\\data\\rom.bin", "out", 0x100, "out/C:\\data\\rom.bin.100"}}) {
        EXPECT_EQ(resultPath(c.source, c.target, c.code), c.result);
    }
}

TEST(WriteResult, WritesExactlyAndReplacesAnEarlierResult) {
    TempDir dir;
    const std::string path = dir / "rom.bin.000";
    writeFile(path, randomBytes(100, 1));
    const Bytes bytes = {0x92, 0x34, 0xD6, 0x78, 0x9A, 0xBC};
    writeResult(path, bytes);
    EXPECT_EQ(readFile(path), bytes);
    writeResult(path, Bytes{});
    EXPECT_TRUE(readFile(path).empty());
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"rom.bin.000"});
}

TEST(WriteResult, KeepsThePermissionsOfTheResultItReplaces) {
    TempDir dir;
    const std::string path = dir / "r.100";
    writeFile(path, {1, 2});
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    writeResult(path, Bytes{3, 4});
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WriteResult, ReadOnlyResultIsRefusedAndKept) {
    TempDir dir;
    const std::string path = dir / "r.100";
    const Bytes earlier = {1, 2, 3, 4};
    writeFile(path, earlier);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(writeError(path, {9, 9}), "File access denied");
    EXPECT_EQ(readFile(path), earlier);
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"r.100"});
}

TEST(WriteResult, FailsWithoutLeavingFiles) {
    TempDir dir;
    fs::create_directory(dir / "taken.100");
    EXPECT_EQ(writeError(dir / "missing/r.100", {1, 2}), "Invalid filename");
    EXPECT_EQ(writeError(dir / "taken.100", {1, 2}), "File access denied");
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"taken.100"});
}

TEST(WriteResult, FullDiskLeavesNoPartialFileAndKeepsTheEarlierResult) {
    TempDir dir;
    const std::string path = dir / "r.100";
    const Bytes earlier = {5, 6};
    writeFile(path, earlier);
    constexpr rlim_t kLimit = 4096;
    EXPECT_EQ(inChild([&] {
                  std::signal(SIGXFSZ, SIG_IGN);
                  const rlimit small{kLimit, kLimit};
                  ::setrlimit(RLIMIT_FSIZE, &small);
                  return writeError(path, randomBytes(4 * kLimit, 2)) == "Disk full" ? 0 : 1;
              }),
              0);
    EXPECT_EQ(readFile(path), earlier);
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"r.100"});
}

} // namespace
} // namespace morvane
