// fixsum on a large image in memory that does not grow with it: the child's peak resident size
// (wait4) stays under a bound far below the image's size, for the check alone and for the copy
// with the field fixed, so a run that held the image in memory would fail.

#include "cli_posix_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace morvane::testing_support {
namespace {

constexpr std::uint64_t kImageBytes = std::uint64_t{256} << 20;
// Far below the image, and well above what the run needs: its chunk buffers and the program.
constexpr long kPeakBoundKiB = 48 << 10;

// morvane-cli's exit code and peak resident size in KiB, its standard output discarded.
std::pair<int, long> runMeasured(const Args& args, const TempDir& dir) {
    FILE* nothing = std::fopen("/dev/null", "w");
    EXPECT_NE(nothing, nullptr);
    const pid_t pid = startCli(args, fileno(nothing), dir / "err");
    std::fclose(nothing);
    int status = 0;
    rusage usage{};
    EXPECT_EQ(::wait4(pid, &status, 0, &usage), pid);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

TEST(FixsumMemory, ALargeImageIsReadInChunks) {
#if MORVANE_SANITIZE
    GTEST_SKIP() << "the sanitizer's shadow memory is no measure of the run's";
#endif
    const TempDir dir;
    const std::string path = dir / "big.md";
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(0x100);
        out << "SEGA MEGA DRIVE ";
        out.seekp(0x18E);
        out.put('\x12').put('\x34'); // a wrong checksum: the zeros after 0x200 sum to 0
    }
    std::filesystem::resize_file(path, kImageBytes); // sparse: no disk space taken

    const auto [checked, checkPeak] = runMeasured({"fixsum", "--check", "--quiet", path}, dir);
    EXPECT_EQ(checked, 1) << slurp(dir / "err");
    EXPECT_LT(checkPeak, kPeakBoundKiB) << "peak resident KiB of --check";

    const auto [fixed, fixPeak] = runMeasured({"fixsum", "--quiet", "-o", "-", path}, dir);
    EXPECT_EQ(fixed, 0) << slurp(dir / "err");
    EXPECT_LT(fixPeak, kPeakBoundKiB) << "peak resident KiB of the fix";
}

} // namespace
} // namespace morvane::testing_support
