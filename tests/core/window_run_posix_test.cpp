// The window's run on sources that never end or never start, and where its result waits and
// what it ends as once published.

#include "cli_test_support.h"
#include "io/platform.h"
#include "job/errors.h"
#include "job/job_code.h"
#include "ops/words/job_table.h"
#include "run/window_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/acl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <tuple>

namespace morvane::run {
namespace {

using namespace testing_support;

// Plays the window on the Swap page, over the whole source.
class FakeWindow final : public WindowHost {
  public:
    std::string path;
    std::string outDir;
    std::string lastDir;
    NullProgress quiet;
    ProgressSink* bar = &quiet;
    std::function<void()> beforeChoice = [] {};
    WordJob job(std::uint64_t) override { return {jobCode(ops::kSwap, 0), {}, {}}; }
    void setInputLocked(bool) override {}
    ProgressSink& progress() override { return *bar; }
    std::string lastTargetDirectory() override { return lastDir; }
    std::optional<std::string> chooseTargetDirectory() override {
        beforeChoice();
        return outDir;
    }
    void reportDone(const std::string&) override {}
};

// A FIFO without a writer would block the window for good, /dev/zero would fill the memory:
// both are refused before anything is read.
TEST(RunnerSources, TheWindowRefusesSourcesThatAreNotFiles) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FakeWindow host;
    host.outDir = dir.str();
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        host.path = path;
        try {
            runWindowJob(host.path, host);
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
    FakeWindow host;
    host.path = dir / "a";
    host.outDir = dir.str();
    EXPECT_THROW(runWindowJob(host.path, host), JobError);
    EXPECT_EQ(readFile(dir / "a.100"), data);
}

// The directories of the results this process has waiting: unnamed files ("DIR/#INODE
// (deleted)") and hidden named ones.
std::vector<std::string> parkedDirectories() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        const std::size_t slash = target.rfind('/');
        if (ec || slash == std::string::npos) {
            continue;
        }
        const std::string name = target.substr(slash + 1);
        constexpr std::string_view kDeleted = " (deleted)";
        if ((name.starts_with('#') && name.ends_with(kDeleted)) || name.starts_with(".morvane-")) {
            found.push_back(target.substr(0, slash));
        }
    }
    return found;
}

// The window's result for page 1 (Swap, words).
constexpr const char* kResultName = "rom.bin.100";

class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t saved_;
};

// What decides who may read a file.
struct Access {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::string acl; // the access ACL as text; empty where the file system has none
    friend bool operator==(const Access&, const Access&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Access& a) {
        return out << a.owner << ":" << a.group << " " << std::oct << a.mode << std::dec << " ["
                   << a.acl << "]";
    }
};

Access accessOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    Access access{info.st_uid, info.st_gid, info.st_mode & 07777, {}};
    if (acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS)) {
        char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
        access.acl = text;
        ::acl_free(text);
        ::acl_free(acl);
    }
    return access;
}

// Another user and group than root's, and a default ACL that lets that user in.
constexpr gid_t kOtherGroup = 65534;
constexpr const char* kLettingInAcl = "u::rwx,u:65534:rw-,g::r-x,m::rwx,o::---";

// A directory whose new files get another group (setgid) and an ACL letting another user read
// them. False when the file system has no ACLs.
bool dressDirectory(const std::string& dir) {
    EXPECT_EQ(::chown(dir.c_str(), static_cast<uid_t>(-1), kOtherGroup), 0);
    EXPECT_EQ(::chmod(dir.c_str(), 02775), 0);
    acl_t acl = ::acl_from_text(kLettingInAcl);
    const bool set = acl && ::acl_set_file(dir.c_str(), ACL_TYPE_DEFAULT, acl) == 0;
    ::acl_free(acl);
    return set;
}

// The published result ends as a file morvane-cli writes into the same directory: the group and
// ACL of the directory where it waited (setgid, a default ACL for another user) are not kept,
// those of the target are taken, and an earlier result of the user's lends its mode.
TEST(RunnerPublishing, TheResultHasTheAccessOfAFileWrittenThere) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Giving a directory another user's group needs root";
    }
    struct Case {
        const char* name;
        bool dressedSource; // where the result waits
        bool dressedTarget;
        std::optional<mode_t> earlier; // the mode of an earlier result being replaced
    };
    const Case cases[] = {
        {"waits in a setgid directory with a default ACL", true, false, std::nullopt},
        {"goes to a setgid directory with a default ACL", false, true, std::nullopt},
        {"replaces an earlier result", true, false, 0604},
    };
    const ScopedUmask umask(027);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string src = dir / "src";
        const std::string out = dir / "out";
        std::filesystem::create_directory(src);
        std::filesystem::create_directory(out);
        for (const auto& [path, dressed] :
             {std::pair{src, c.dressedSource}, {out, c.dressedTarget}}) {
            if (dressed && !dressDirectory(path)) {
                GTEST_SKIP() << "This file system has no access control lists";
            }
        }
        writeFile(src + "/rom.bin", randomBytes(1 << 16, 3));
        const std::string result = out + "/" + kResultName;
        const std::string byCli = out + "/cli.bin";
        if (c.earlier) {
            for (const std::string& path : {result, byCli}) {
                writeFile(path, {1, 2});
                ASSERT_EQ(::chmod(path.c_str(), *c.earlier), 0);
            }
        }
        FakeWindow host;
        host.path = src + "/rom.bin";
        host.outDir = out;
        std::vector<std::string> parked;
        host.beforeChoice = [&] { parked = parkedDirectories(); };
        ASSERT_EQ(runWindowJob(host.path, host), result);
        EXPECT_EQ(parked, std::vector<std::string>{src});
        const CliResult cli = runCliShell({"swap", "--quiet", "-o", byCli, src + "/rom.bin"},
                                          std::nullopt, "umask 027; ");
        ASSERT_EQ(cli.exitCode, 0) << cli.err;
        EXPECT_EQ(readFile(result), readFile(byCli));
        EXPECT_EQ(accessOf(result), accessOf(byCli));
    }
}

// A read-only block device of the test's own over `backing`, reached through device nodes it
// makes in `dir` (the loop control and one loop device), never through a node under /dev. The
// system releases the device when its last handle is closed.
class LoopDevice {
  public:
    LoopDevice(const std::string& dir, const std::string& backing) {
        constexpr unsigned kControlMajor = 10;
        constexpr unsigned kControlMinor = 237;
        constexpr unsigned kLoopMajor = 7;
        const std::string control = dir + "/loop-control";
        if (::mknod(control.c_str(), S_IFCHR | 0600, ::makedev(kControlMajor, kControlMinor)) !=
            0) {
            fail("make the loop control node");
            return;
        }
        const int controlFd = ::open(control.c_str(), O_RDWR | O_CLOEXEC);
        const int number = controlFd < 0 ? -1 : ::ioctl(controlFd, LOOP_CTL_GET_FREE);
        const int getError = errno;
        ::close(controlFd);
        ::unlink(control.c_str());
        if (number < 0) {
            errno = getError;
            fail("get a free loop device");
            return;
        }
        node = dir + "/disk";
        if (::mknod(node.c_str(), S_IFBLK | 0400, ::makedev(kLoopMajor, number)) != 0) {
            fail("make the loop device node");
            return;
        }
        const int backingFd = ::open(backing.c_str(), O_RDONLY | O_CLOEXEC);
        fd_ = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
        loop_config config{};
        config.fd = static_cast<__u32>(backingFd);
        config.info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;
        const bool bound = backingFd >= 0 && fd_ >= 0 && ::ioctl(fd_, LOOP_CONFIGURE, &config) == 0;
        const int bindError = errno;
        ::close(backingFd);
        if (!bound) {
            errno = bindError;
            fail("bind the loop device");
        }
    }
    ~LoopDevice() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    std::string node;
    std::string whyNot; // empty when the device is there

  private:
    void fail(const char* step) {
        whyNot = std::string("Cannot ") + step + ": " + std::strerror(errno);
    }

    int fd_ = -1;
};

// Beside a device node (in /dev a tmpfs, held in memory) no result waits: the run goes on to the
// next place at once, the temporary directory.
TEST(RunnerParking, ADeviceSourceNeverHostsTheWaitingResult) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Making a block device needs root";
    }
    TempDir dir;
    TempDir backingDir;
    const Bytes bytes = randomBytes(1 << 20, 6);
    writeFile(backingDir / "image", bytes);
    const LoopDevice device(dir.str(), backingDir / "image");
    if (!device.whyNot.empty()) {
        GTEST_SKIP() << device.whyNot;
    }
    TempDir out;
    FakeWindow host;
    host.path = device.node;
    host.outDir = out.str();
    std::vector<std::string> parked;
    host.beforeChoice = [&] { parked = parkedDirectories(); };
    runWindowJob(host.path, host);
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(std::filesystem::canonical(parked[0]),
              std::filesystem::canonical(std::filesystem::temp_directory_path()));
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"disk"});
    Bytes swapped = bytes;
    for (std::size_t i = 0; i < swapped.size(); i += 2) {
        std::swap(swapped[i], swapped[i + 1]);
    }
    EXPECT_EQ(readFile(out / "disk.100"), swapped);
}

// The kernel's pseudo file systems and the device nodes' own one host no waiting result either;
// an ordinary directory does.
TEST(RunnerParking, PseudoAndDeviceFileSystemsHostNoWaitingResult) {
    for (const char* dir : {"/proc", "/proc/self", "/sys", "/sys/kernel"}) {
        EXPECT_FALSE(platform::holdsWaitingResults(dir)) << dir;
    }
    struct statfs devices {};
    if (::statfs("/dev", &devices) == 0 && devices.f_type == 0x01021994) {
        EXPECT_FALSE(platform::holdsWaitingResults("/dev"));
    }
    const TempDir dir;
    EXPECT_TRUE(platform::holdsWaitingResults(dir.str()));
}

// A result waiting on the target's file system, as an unnamed file, is linked straight to its
// name: no other name ever appears in the target directory, whether the result waited beside the
// source or in the target directory itself (chosen the time before).
TEST(RunnerPublishing, ASameFileSystemPublishShowsNoTemporaryName) {
    TempDir dir;
    const std::string src = dir / "src";
    const std::string out = dir / "out";
    std::filesystem::create_directory(src);
    std::filesystem::create_directory(out);
    if (const int fd = ::open(out.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0) {
        ::close(fd);
    } else {
        GTEST_SKIP() << "This file system has no unnamed files";
    }
    const Bytes bytes = randomBytes(1 << 20, 4);
    writeFile(src + "/rom.bin", bytes);
    Bytes swapped = bytes;
    for (std::size_t i = 0; i < swapped.size(); i += 2) {
        std::swap(swapped[i], swapped[i + 1]);
    }
    for (const std::string& last : {std::string(), out}) {
        SCOPED_TRACE("chosen last: " + last);
        std::filesystem::remove(out + "/" + kResultName);
        FakeWindow host;
        host.path = src + "/rom.bin";
        host.outDir = out;
        host.lastDir = last;
        std::vector<std::string> parked;
        host.beforeChoice = [&] { parked = parkedDirectories(); };
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, out.c_str(), IN_CREATE | IN_MOVED_TO), 0);
        runWindowJob(host.path, host);
        std::vector<std::string> appeared;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                appeared.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        EXPECT_EQ(parked, std::vector<std::string>{last.empty() ? src : out});
        EXPECT_EQ(appeared, std::vector<std::string>{kResultName});
        EXPECT_EQ(readFile(out + "/" + kResultName), swapped);
    }
}

} // namespace
} // namespace morvane::run
