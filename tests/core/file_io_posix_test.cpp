// File cases that need POSIX facilities: modes, symlinks, FIFOs, process limits, unnamed files.

#include "io/aligned_buffer.h"
#include "io/file_error.h"
#include "io/platform.h"
#include "io/result_file.h"
#include "io/source_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

std::string openError(const std::string& path, SourcePolicy policy = SourcePolicy::AnyReadable) {
    return errorOf([&] { SourceFile::open(path, policy); });
}

// Everything `source` gives until its end.
Bytes readToEnd(SourceFile& source) {
    Bytes bytes;
    Bytes piece(SourceFile::kReadCallBytes);
    while (const std::size_t got = source.read(piece)) {
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return bytes;
}

std::string writeError(const std::string& path, const Bytes& bytes) {
    return errorOf([&] { writeResult(path, bytes); });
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

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode;
}

TEST(FileErrorText, MapsSystemErrorsToTheUserTexts) {
    const std::string file = "/tmp/x";
    EXPECT_EQ(fileErrorText(ENOENT, FileAction::Open, "/tmp/surely-missing-file"),
              "File not found");
    EXPECT_EQ(fileErrorText(ENOENT, FileAction::Open, "/surely-missing-dir/x"), "Invalid filename");
    for (int err : {ENOTDIR, ENAMETOOLONG}) {
        EXPECT_EQ(fileErrorText(err, FileAction::Open, file), "Invalid filename") << err;
    }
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

// An empty path names a missing file in the current directory.
TEST(SourceFile, AnEmptyPathIsAMissingFile) {
    EXPECT_EQ(openError(""), "File not found");
}

// The result is written into an unnamed file, so no entry shows until the commit names it.
TEST(ResultFile, NoEntryShowsWhileTheResultIsWritten) {
    TempDir dir;
    const std::string path = dir / "r.100";
    writeFile(path, {5, 6});
    ResultFile file(path);
    file.write(randomBytes(3 << 20, 4));
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"r.100"});
}

TEST(SourceFile, ReadOnlySourceReads) {
    TempDir dir;
    writeFile(dir / "ro", {0xAB, 0xCD});
    fs::permissions(dir / "ro", fs::perms::owner_read);
    SourceFile source = SourceFile::open(dir / "ro");
    EXPECT_EQ(readToEnd(source), (Bytes{0xAB, 0xCD}));
}

TEST(SourceFile, TooManyOpenFiles) {
#if MORVANE_SANITIZE
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
    TempDir dir;
    writeFile(dir / "f", {1, 2});
    const std::string path = dir / "f";
    EXPECT_EQ(inChild([&] {
                  const rlimit none{0, 0};
                  ::setrlimit(RLIMIT_NOFILE, &none);
                  return openError(path) == "Too many open files" ? 0 : 1;
              }),
              0);
}

// The window's policy: only sources that end; a FIFO is refused without waiting for a writer.
TEST(SourceFile, FilesOnlyRefusesStreamsAndDirectoriesBeforeReading) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "sub");
    for (const std::string& path :
         {fifo, std::string("/dev/zero"), std::string("/dev/null"), dir / "sub"}) {
        EXPECT_EQ(openError(path, SourcePolicy::FilesOnly), "File access denied") << path;
    }
    EXPECT_EQ(openError(dir / "sub", SourcePolicy::AnyReadable), "File access denied");
}

TEST(SourceFile, AnyReadableReadsAFifoWithAWriter) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes bytes = randomBytes(300000, 9); // more than a pipe holds
    const pid_t writer = ::fork();
    if (writer == 0) {
        writeFile(fifo, bytes);
        ::_exit(0);
    }
    SourceFile source = SourceFile::open(fifo);
    EXPECT_FALSE(source.seekable());
    EXPECT_EQ(source.kind(), FileKind::Stream);
    const Bytes read = readToEnd(source);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(read, bytes);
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

// The mode of a replaced result: only the user's own regular file lends its permission bits,
// and never setuid, setgid or sticky; anything else gives the new-file mode.
TEST(WriteResult, TakesOnlySafePermissionsFromTheResultItReplaces) {
    TempDir dir;
    const mode_t newMode = platform::newFilePermissions();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(newMode, 0666 & ~mask);
    writeFile(dir / "target", {7, 7});
    ::chmod((dir / "target").c_str(), 04755);
    struct Case {
        const char* name;
        mode_t existing; // 0: a symlink to "target"
        bool ownedByOther;
        mode_t expected;
    };
    for (const Case& c :
         {Case{"own", 0640, false, 0640}, Case{"setuid", 04755, false, 0755},
          Case{"setgid-sticky", 03775, false, 0775}, Case{"other-user", 0640, true, newMode},
          Case{"symlink", 0, false, newMode}}) {
        const std::string path = dir / c.name;
        if (c.existing == 0) {
            fs::create_symlink(dir / "target", path);
        } else {
            writeFile(path, {1, 2});
            ::chmod(path.c_str(), c.existing);
        }
        if (c.ownedByOther) {
            if (::geteuid() != 0) {
                continue; // only root can give a file away
            }
            ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
        }
        writeResult(path, Bytes{3, 4});
        EXPECT_TRUE(S_ISREG(modeOf(path))) << c.name;
        EXPECT_EQ(modeOf(path) & 07777, c.expected) << c.name;
        EXPECT_EQ(readFile(path), (Bytes{3, 4})) << c.name;
    }
    // The symlink's target is neither written nor changed.
    EXPECT_EQ(readFile(dir / "target"), (Bytes{7, 7}));
    EXPECT_EQ(modeOf(dir / "target") & 07777, 04755u);
}

// `ln -s a.100 a` and a job on a: the result would be the source itself.
TEST(WriteResult, ASourceLinkedToItsOwnResultIsRefused) {
    TempDir dir;
    const Bytes data = {1, 2, 3, 4};
    writeFile(dir / "a.100", data);
    fs::create_symlink("a.100", dir / "a");
    const FileIdentity source = SourceFile::open(dir / "a").identity();
    EXPECT_EQ(errorOf([&] {
                  writeResult(dir / "a.100", Bytes{9, 9, 9, 9}, source);
              }),
              "File access denied");
    EXPECT_EQ(readFile(dir / "a.100"), data);
    EXPECT_EQ(entries(dir.str()), (std::vector<std::string>{"a", "a.100"}));
}

// A run killed while writing leaves nothing: the data is in an unnamed file until committed.
TEST(ResultFile, AKilledRunLeavesNoFile) {
    TempDir dir;
    const std::string path = dir / "big.bin.100";
    writeFile(path, {5, 6});
    ::chmod(path.c_str(), 0600);
    const pid_t child = ::fork();
    if (child == 0) {
        ResultFile file(path);
        file.write(randomBytes(std::size_t{8} << 20, 1));
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"big.bin.100"});
    EXPECT_EQ(readFile(path), (Bytes{5, 6}));
}

TEST(WriteResult, FullDiskLeavesNoPartialFileAndKeepsTheEarlierResult) {
    TempDir dir;
    const std::string path = dir / "r.100";
    const Bytes earlier = {5, 6};
    writeFile(path, earlier);
    for (const std::size_t size : {std::size_t{16} << 10, std::size_t{3} << 20}) {
        constexpr rlim_t kLimit = 4096;
        EXPECT_EQ(inChild([&] {
                      std::signal(SIGXFSZ, SIG_IGN);
                      const rlimit small{kLimit, kLimit};
                      ::setrlimit(RLIMIT_FSIZE, &small);
                      return writeError(path, randomBytes(size, 2)) == "Disk full" ? 0 : 1;
                  }),
                  0)
            << size;
    }
    EXPECT_EQ(readFile(path), earlier);
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"r.100"});
}

TEST(CommitAll, CommitsEveryFileAndReportsEachFailureOnItsOwn) {
    TempDir dir;
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    std::vector<std::unique_ptr<ResultFile>> files;
    std::vector<Bytes> contents;
    for (int i = 0; i < 6; ++i) {
        const std::string path = (i % 2 ? dir / "a" : dir / "b") + "/f" + std::to_string(i);
        files.push_back(std::make_unique<ResultFile>(path));
        contents.push_back(randomBytes(static_cast<std::size_t>(i) * 5000 + 2, i));
        files.back()->write(contents.back());
    }
    // One file's directory disappears before the commit: only that file fails.
    fs::create_directory(dir / "c");
    files.push_back(std::make_unique<ResultFile>(dir / "c/lost"));
    files.back()->write(Bytes{1, 2});
    fs::rename(dir / "c", dir / "c-moved");
    std::vector<ResultFile*> pointers;
    for (auto& f : files) {
        pointers.push_back(f.get());
    }
    const auto errors = commitAll(pointers);
    ASSERT_EQ(errors.size(), files.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
        EXPECT_FALSE(errors[i]) << errors[i]->text;
        EXPECT_EQ(readFile(files[i]->path()), contents[i]);
    }
    ASSERT_TRUE(errors.back());
    EXPECT_EQ(errors.back()->text, "Invalid filename");
    EXPECT_FALSE(errors.back()->published);
    files.clear();
    EXPECT_TRUE(fs::is_empty(dir / "c-moved"));
}

// An entry at the result's name that is neither a file nor a symlink is part of the system: it
// is refused before anything is written, and stays.
TEST(ResultFile, NeverReplacesADeviceAFifoOrASocket) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir / "socket").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<std::string> names = {"fifo", "socket"};
    // Creating devices takes privileges.
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        names.emplace_back("null");
    }
    if (::mknod((dir / "block").c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0) {
        names.emplace_back("block");
    }
    for (const std::string& name : names) {
        const mode_t before = modeOf(dir / name);
        EXPECT_EQ(writeError(dir / name, {1, 2}), "File access denied") << name;
        EXPECT_EQ(modeOf(dir / name), before) << name;
    }
    ::close(listener);
    EXPECT_EQ(entries(dir.str()).size(), names.size());
}

// Kept existing entries: a result named without replacing leaves a name that appeared meanwhile
// as it is, says so, and leaves no temporary.
TEST(ResultFile, KeepingExistingEntriesNeverReplacesOne) {
    TempDir dir;
    for (const bool appears : {false, true}) {
        const std::string path = dir / (appears ? "taken" : "free");
        ResultFile file(path, std::nullopt, platform::ExistingEntry::Keep);
        file.write(Bytes{1, 2, 3, 4});
        if (appears) {
            writeFile(path, {9});
        }
        file.commit();
        EXPECT_EQ(file.keptExisting(), appears);
        EXPECT_EQ(readFile(path), appears ? Bytes{9} : (Bytes{1, 2, 3, 4}));
    }
    EXPECT_EQ(entries(dir.str()), (std::vector<std::string>{"free", "taken"}));
}

// Past the buffered lead, results go out unbuffered where the file system takes it. Whatever
// the probe or a direct write placed, the result ends at its own size; a result that fits a
// file-size limit exactly is written; one that does not is "Disk full" (not "I/O error 22"),
// with direct writes refused halfway through falling back to buffered ones. Written from an
// aligned buffer (passed through as it is) and from an unaligned one (staged).
TEST(ResultFile, EndsAtItsSizeUnderAFileSizeLimit) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    struct Case {
        std::uint64_t size;
        std::uint64_t limit;
        bool fits;
    };
    const Case cases[] = {
        {32 * kMiB + 2, 32 * kMiB + 2048, true},  // the probe's block is cut short by the limit
        {33 * kMiB + 100, 33 * kMiB + 100, true}, // the unaligned tail fits exactly
        {33 * kMiB + 100, 34 * kMiB, true},
        {34 * kMiB, 33 * kMiB + 100, false}, // a direct write cut short, then refused
    };
    TempDir dir;
    const Bytes all = randomBytes(static_cast<std::size_t>(34 * kMiB), 7);
    for (const Case& c : cases) {
        const Bytes data(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.size));
        for (const bool aligned : {true, false}) {
            SCOPED_TRACE(std::to_string(c.size) + " under " + std::to_string(c.limit) +
                         (aligned ? ", aligned" : ", unaligned"));
            const std::string path = dir / "r";
            const int status = inChild([&] {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{c.limit, c.limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                AlignedBuffer buffer(4 * kMiB, platform::kDirectAlignment);
                const std::string error = errorOf([&] {
                    ResultFile file(path);
                    for (std::uint64_t done = 0; done < c.size;) {
                        const std::size_t piece = static_cast<std::size_t>(
                            std::min<std::uint64_t>(4 * kMiB, c.size - done));
                        std::uint8_t* at = buffer.data() + (aligned ? 0 : 1);
                        const std::size_t take = aligned ? piece : std::min(piece, 4 * kMiB - 1);
                        std::memcpy(at, data.data() + done, take);
                        file.write({at, take});
                        done += take;
                    }
                    file.commit();
                });
                return error == "(no error)" ? 0 : error == "Disk full" ? 1 : 2;
            });
            EXPECT_EQ(status, c.fits ? 0 : 1);
            if (c.fits) {
                EXPECT_EQ(fs::file_size(path), c.size);
                EXPECT_TRUE(readFile(path) == data);
            }
            EXPECT_EQ(entries(dir.str()),
                      c.fits ? std::vector<std::string>{"r"} : std::vector<std::string>{});
            fs::remove(path);
        }
    }
}

// One syncfs per file system is trusted only where the file system is known to write
// everything out for it; FUSE takes the call and does nothing.
TEST(Platform, TrustsTheFileSystemFlushOnlyWhereItIsHonoured) {
    const std::pair<std::int64_t, bool> cases[] = {
        {0xEF53, true},      // ext4
        {0x58465342, true},  // xfs
        {0x9123683E, true},  // btrfs
        {0x01021994, true},  // tmpfs
        {0x65735546, false}, // fuse (sshfs, ntfs-3g, bindfs)
        {0x6969, false},     // nfs
        {0xFF534D42, false}, // cifs
        {0x4d44, false},     // vfat
        {0, false},
    };
    for (const auto& [type, honoured] : cases) {
        EXPECT_EQ(platform::honoursFileSystemFlush(type), honoured) << std::hex << type;
    }
}

// A /proc file reports a size it does not hold and is read as a stream; an ordinary file of
// the same reported sizes keeps its size.
TEST(SourceFile, ProcFilesHaveNoSizeOrdinaryFilesKeepTheirs) {
    EXPECT_FALSE(SourceFile::open("/proc/self/status").size());
    TempDir dir;
    for (const std::size_t size :
         {std::size_t{0}, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))}) {
        writeFile(dir / "f", Bytes(size, 1));
        EXPECT_EQ(SourceFile::open(dir / "f").size(), size);
    }
}

// The names of the process's own descriptors, spelled out or reached through links (a chain, a
// relative one, a linked directory), are told from every other path, whatever the descriptor
// is open on and whether it is open; nothing is followed past a plain file or a missing entry.
TEST(Platform, TellsTheNamesOfTheProcessesOwnDescriptors) {
    TempDir dir;
    const std::string pid = std::to_string(::getpid());
    writeFile(dir / "plain", {1});
    fs::create_directories(dir / "dev");
    writeFile(dir / "dev/stdout", {1});
    fs::create_symlink("/proc/self/fd/1", dir / "to-stdout");
    fs::create_symlink("to-stdout", dir / "chain");
    fs::create_symlink("/dev/stderr", dir / "to-dev-stderr");
    fs::create_symlink(fs::path("/proc/self/fd/2").lexically_relative(dir.str()), dir / "relative");
    fs::create_symlink("/proc/self/fd", dir / "fds");
    fs::create_symlink("/proc/self/fd/97", dir / "closed");
    fs::create_symlink("plain", dir / "to-plain");
    fs::create_symlink(dir / "missing", dir / "dangling");
    fs::create_symlink("loop", dir / "loop");
    // Another process's descriptors are not this one's.
    const std::string other = std::to_string(::getppid());
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"/dev/stdin", 0},
        {"/dev/stdout", 1},
        {"/dev/stderr", 2},
        {"//dev/./stdout", 1},
        {"/dev/fd/0", 0},
        {"/dev/fd/5", 5},
        {"/proc/self/fd/7", 7},
        {"/proc/thread-self/fd/3", 3},
        {"/proc/" + pid + "/fd/4", 4},
        {"/proc/" + pid + "/task/" + pid + "/fd/6", 6},
        {dir / "to-stdout", 1},
        {dir / "chain", 1},
        {dir / "to-dev-stderr", 2},
        {dir / "relative", 2},
        {dir / "fds/9", 9},
        {dir / "closed", 97},
        {"/proc/" + other + "/fd/1", std::nullopt},
        {"/proc/self/fdinfo/1", std::nullopt},
        {"/dev/fd/x", std::nullopt},
        {"/dev/fd/+1", std::nullopt},
        {"/dev/fd/99999999999", std::nullopt},
        {"/dev/stdout2", std::nullopt},
        {"/dev/null", std::nullopt},
        {dir / "dev/stdout", std::nullopt},
        {dir / "plain", std::nullopt},
        {dir / "to-plain", std::nullopt},
        {dir / "dangling", std::nullopt},
        {dir / "loop", std::nullopt},
        {dir / "missing", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, number] : cases) {
        EXPECT_EQ(platform::ownDescriptorNamed(path), number) << path;
    }
}

// What a descriptor is open for, and a duplicate that writes at its own position: appended to a
// file opened for appending, nothing of the file cut.
TEST(Platform, WritesThroughADuplicateOfAnOpenDescriptor) {
    TempDir dir;
    writeFile(dir / "f", {1, 2});
    const int reading = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    const int appending = ::open((dir / "f").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(reading, 0);
    ASSERT_GE(appending, 0);
    EXPECT_EQ(platform::descriptorAccess(reading), platform::DescriptorAccess::ReadOnly);
    EXPECT_EQ(platform::descriptorAccess(appending), platform::DescriptorAccess::Writable);
    {
        const platform::File copy = platform::duplicateDescriptor(appending, dir / "f");
        platform::writeAll(copy, Bytes{3, 4}, dir / "f");
    }
    ::close(reading);
    ::close(appending);
    EXPECT_EQ(platform::descriptorAccess(appending), platform::DescriptorAccess::Closed);
    EXPECT_EQ(readFile(dir / "f"), (Bytes{1, 2, 3, 4}));
}

} // namespace
} // namespace morvane
