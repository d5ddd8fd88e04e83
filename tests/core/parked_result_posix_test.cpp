// A result written before its directory is known, then published: moved on the same file system,
// copied to another one, under the safe writer's checks and mode rules.

#include "io/parked_result.h"
#include "io/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {
namespace {

using namespace testing_support;

mode_t permissionsOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

dev_t deviceOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

// A directory on the tmpfs of /dev/shm, removed at the end.
class ShmDir {
  public:
    ShmDir() : path_("/dev/shm/morvane-test-" + std::to_string(::getpid())) {
        std::filesystem::create_directory(path_);
    }
    ~ShmDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ShmDir(const ShmDir&) = delete;
    ShmDir& operator=(const ShmDir&) = delete;
    const std::string& str() const { return path_; }

  private:
    std::string path_;
};

// The user's own earlier result lends its mode, on the same file system and across one; the
// parked file leaves nothing behind where it waited.
TEST(ParkedResult, PublishesWithTheModeOfTheResultItReplaces) {
    TempDir park;
    TempDir sameFs;
    std::vector<std::string> targets{sameFs.str()};
    std::optional<ShmDir> otherFs;
    if (deviceOf("/dev/shm") != 0 && deviceOf("/dev/shm") != deviceOf(park.str())) {
        otherFs.emplace();
        targets.push_back(otherFs->str());
    }
    const Bytes bytes = randomBytes((std::size_t{33} << 20) + 6, 5); // past the buffered lead
    for (const std::string& target : targets) {
        const std::string path = target + "/r.100";
        writeFile(path, {1, 2, 3});
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ParkedResult parked(park.str());
        parked.write(bytes);
        std::uint64_t lastDone = 0;
        parked.publish(path, std::nullopt, [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, bytes.size());
            lastDone = done;
        });
        EXPECT_EQ(readFile(path), bytes) << target;
        EXPECT_EQ(permissionsOf(path), 0640u) << target;
        EXPECT_EQ(entries(target), std::vector<std::string>{"r.100"}) << target;
        // Only a copy reports progress, and then to the end.
        EXPECT_EQ(lastDone, target == sameFs.str() ? 0 : bytes.size()) << target;
    }
    EXPECT_TRUE(entries(park.str()).empty());
}

// The checks of the result's name come first: a result that is the source itself is refused and
// nothing is left, neither where the result waited nor beside the source.
TEST(ParkedResult, RefusesToReplaceItsSource) {
    TempDir dir;
    const std::string source = dir / "a.100";
    writeFile(source, {1, 2, 3, 4});
    const FileIdentity identity =
        platform::status(platform::openForReading(source, true), source).identity;
    {
        ParkedResult parked(dir.str());
        parked.write(Bytes{9, 9, 9, 9});
        EXPECT_EQ(errorOf([&] { parked.publish(source, identity); }), "File access denied");
    }
    EXPECT_EQ(readFile(source), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"a.100"});
}

} // namespace
} // namespace morvane
