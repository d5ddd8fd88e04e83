// A large record file with its records in reverse order, laid out by morvane-cli in memory that
// does not grow with the image: the child's peak resident size (wait4) stays under a bound below
// the image's own size, so a reader that held the image (or most of it) in memory would fail.

#include "cli_posix_support.h"
#include "ops/records/digits.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace morvane::testing_support {
namespace {

constexpr std::uint64_t kImageBytes = std::uint64_t{64} << 20;
// Below the image (64 MiB), and well above what the reader needs: its chunk buffers, record
// windows and the program itself come to about 20 MiB.
constexpr long kPeakBoundKiB = 48 << 10;
constexpr std::size_t kRecordBytes = 16;
constexpr std::uint64_t kWindow = 0x10000;

std::uint8_t patternAt(std::uint64_t address) {
    return static_cast<std::uint8_t>(address ^ (address >> 8) ^ (address >> 16) ^ 0x5A);
}

// One Intel record: its length, offset and type, the data and the checksum.
void appendRecord(std::string& text, std::uint8_t type, std::uint16_t offset,
                  std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 4 + 255 + 1> bytes{};
    bytes[0] = static_cast<std::uint8_t>(data.size());
    bytes[1] = static_cast<std::uint8_t>(offset >> 8);
    bytes[2] = static_cast<std::uint8_t>(offset);
    bytes[3] = type;
    std::copy(data.begin(), data.end(), bytes.begin() + 4);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 4 + data.size(); ++i) {
        sum += bytes[i];
    }
    bytes[4 + data.size()] = static_cast<std::uint8_t>(-sum);
    const std::size_t count = 5 + data.size();
    const std::size_t at = text.size();
    text.resize(at + 1 + 2 * count + 2);
    text[at] = ':';
    ops::encodeHexDigits(std::span(bytes).first(count), text.data() + at + 1);
    text[text.size() - 2] = '\r';
    text[text.size() - 1] = '\n';
}

// The pattern as Intel HEX, highest record first, written a piece at a time.
void writeReversedHex(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string text;
    std::array<std::uint8_t, kRecordBytes> data{};
    for (std::uint64_t window = kImageBytes; window > 0;) {
        window -= kWindow;
        const std::array<std::uint8_t, 2> upper{static_cast<std::uint8_t>(window >> 24),
                                                static_cast<std::uint8_t>(window >> 16)};
        appendRecord(text, 4, 0, upper);
        for (std::uint64_t offset = kWindow; offset > 0;) {
            offset -= kRecordBytes;
            for (std::size_t i = 0; i < kRecordBytes; ++i) {
                data[i] = patternAt(window + offset + i);
            }
            appendRecord(text, 0, static_cast<std::uint16_t>(offset), data);
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
    }
    appendRecord(text, 1, 0, {});
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(out.good());
}

TEST(HexMemory, ReversedRecordsOfALargeImageStayInBoundedMemory) {
#if MORVANE_SANITIZE
    GTEST_SKIP() << "the sanitizer's shadow memory is no measure of the reader's";
#endif
    const TempDir dir;
    const std::string hexPath = dir / "reversed.hex";
    const std::string binPath = dir / "image.bin";
    writeReversedHex(hexPath);

    FILE* nothing = std::fopen("/dev/null", "w");
    ASSERT_NE(nothing, nullptr);
    const pid_t pid = startCli({"convert", "--to", "bin", "--quiet", "-o", binPath, hexPath},
                               fileno(nothing), dir / "err");
    std::fclose(nothing);
    ASSERT_GT(pid, 0);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir / "err");
    EXPECT_LT(usage.ru_maxrss, kPeakBoundKiB) << "peak resident KiB";

    // And the image is the pattern, every byte.
    std::ifstream in(binPath, std::ios::binary);
    std::vector<char> piece(std::size_t{1} << 20);
    std::uint64_t address = 0;
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i, ++address) {
            if (static_cast<std::uint8_t>(piece[i]) != patternAt(address)) {
                FAIL() << "byte at 0x" << std::hex << address;
            }
        }
    }
    EXPECT_EQ(address, kImageBytes);
}

} // namespace
} // namespace morvane::testing_support
