#include "io/aligned_buffer.h"
#include "io/paths.h"
#include "io/result_file.h"
#include "io/source_file.h"
#include "job/errors.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <utility>

namespace morvane {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

std::string openError(const std::string& path) {
    return errorOf([&] { SourceFile::open(path); });
}

std::string writeError(const std::string& path, const Bytes& bytes) {
    return errorOf([&] { writeResult(path, bytes); });
}

TEST(SourceFile, FailsWithTheFileErrorTexts) {
    TempDir dir;
    writeFile(dir / "file", {1, 2});
    fs::create_directory(dir / "sub");
    EXPECT_EQ(openError(dir / "missing"), "File not found");
    EXPECT_EQ(openError(dir / "nodir/file"), "Invalid filename");
    EXPECT_EQ(openError(dir / "file/below"), "Invalid filename");
    EXPECT_EQ(openError(dir / "sub"), "File access denied");
}

TEST(ResultPath, JoinsDirectoryNamePartAndCode) {
    struct PathCase {
        const char* source;
        const char* target;
        std::uint16_t code;
        const char* result;
    };
    for (const PathCase& c : {PathCase{"rom.bin", "out", 0x503, "out/rom.bin.503"},
                              PathCase{"image", "out", 0x101, "out/image.101"},
                              PathCase{"rom.bin.503", "out", 0x000, "out/rom.bin.503.000"}}) {
        std::string expected = c.result;
        std::replace(expected.begin(), expected.end(), '/', kPathSeparator);
        EXPECT_EQ(resultPath(c.source, c.target, c.code), expected);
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

// Sizes around the write calls, the started write-back and the change to unbuffered writes
// after the first 32 MiB (where the file system allows them): less than one call, a call and a
// word, past the first write-back, past the change with an unaligned tail. Written whole and in
// pieces that keep no alignment, and from an aligned buffer in aligned chunks, as the streaming
// run hands them over.
TEST(ResultFile, KeepsEveryByteWhateverTheWriteSizes) {
    TempDir dir;
    constexpr std::size_t kChunk = std::size_t{4} << 20;
    for (const std::size_t size : {std::size_t{2}, (std::size_t{64} << 10) + 2,
                                   (std::size_t{17} << 20) + 6, (std::size_t{33} << 20) + 6}) {
        const Bytes bytes = randomBytes(size, static_cast<unsigned>(size));
        const AlignedBuffer aligned(size, platform::kDirectAlignment);
        std::copy(bytes.begin(), bytes.end(), aligned.data());
        const std::span<const std::uint8_t> fromAligned(aligned.data(), size);
        for (const auto& [from, piece] :
             {std::pair{std::span<const std::uint8_t>(bytes), size},
              std::pair{std::span<const std::uint8_t>(bytes), std::size_t{1000}},
              std::pair{std::span<const std::uint8_t>(bytes), (std::size_t{3} << 20) + 2},
              std::pair{fromAligned, kChunk}}) {
            const std::string path = dir / "r.100";
            ResultFile file(path);
            for (std::size_t at = 0; at < size; at += piece) {
                file.write(from.subspan(at, std::min(piece, size - at)));
            }
            file.commit();
            EXPECT_EQ(readFile(path), bytes) << size << " in pieces of " << piece
                                             << (from.data() == aligned.data() ? ", aligned" : "");
        }
    }
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"r.100"});
}

TEST(ResultFile, NothingIsVisibleUntilCommitAndNothingStaysWithout) {
    TempDir dir;
    const std::string path = dir / "r.100";
    const Bytes earlier = {5, 6};
    writeFile(path, earlier);
    {
        ResultFile file(path);
        file.write(randomBytes(3 << 20, 4));
        EXPECT_EQ(readFile(path), earlier);
    }
    EXPECT_EQ(readFile(path), earlier);
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"r.100"});
}

TEST(ResultFile, BegunAgainKeepsOnlyWhatCameAfter) {
    TempDir dir;
    const std::string path = dir / "r.100";
    // Past the part written through the cache, so that a restart also leaves unbuffered writes.
    for (const std::size_t first : {std::size_t{0}, std::size_t{5}, std::size_t{40} << 20}) {
        ResultFile file(path);
        file.write(randomBytes(first, 1));
        EXPECT_TRUE(file.restart());
        const Bytes kept = randomBytes((std::size_t{33} << 20) + 3, 2);
        file.write(kept);
        file.commit();
        EXPECT_EQ(readFile(path), kept) << first;
        EXPECT_FALSE(file.restart()); // committed: its bytes are out
    }
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"r.100"});
}

TEST(ResultFile, RefusesBeforeWritingAnything) {
    TempDir dir;
    fs::create_directory(dir / "taken.100");
    writeFile(dir / "src", {1, 2});
    fs::create_hard_link(dir / "src", dir / "src.100"); // the result is the source itself
    const FileIdentity source = SourceFile::open(dir / "src").identity();
    // A name one byte over the usual limit of 255.
    const std::string longName = std::string(252, 'n') + ".100";
    struct Case {
        std::string path;
        std::optional<FileIdentity> source;
        const char* text;
    };
    for (const Case& c : {Case{dir / "missing/r.100", {}, "Invalid filename"},
                          Case{dir / "taken.100", {}, "File access denied"},
                          Case{dir / "src.100", source, "File access denied"},
                          Case{dir / longName, {}, "Invalid filename"}}) {
        EXPECT_EQ(errorOf([&] { ResultFile file(c.path, c.source); }), c.text) << c.path;
    }
    EXPECT_EQ(readFile(dir / "src"), (Bytes{1, 2}));
    EXPECT_EQ(entries(dir.str()), (std::vector<std::string>{"src", "src.100", "taken.100"}));
    EXPECT_EQ(writeError(dir / "missing/r.100", {1, 2}), "Invalid filename");
}

} // namespace
} // namespace morvane
