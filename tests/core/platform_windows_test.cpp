// The Windows platform layer: error codes, binary 64-bit reads, UTF-8 and long paths, the
// hidden temporary and the replacing rename.

#include "io/file_error.h"
#include "io/platform.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <winioctl.h>

namespace morvane {
namespace {

using namespace windows_testing;

std::string errorOf(const auto& body) {
    try {
        body();
    } catch (const JobError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(WindowsErrors, CodesMapToTheUserTexts) {
    struct Case {
        int code;
        FileAction action;
        const char* text;
    };
    for (const Case& c : {
             Case{2, FileAction::Open, "File not found"},
             Case{3, FileAction::Open, "Invalid filename"},
             Case{3, FileAction::Create, "Invalid filename"},
             Case{4, FileAction::Open, "Too many open files"},
             Case{5, FileAction::Open, "File access denied"},
             Case{5, FileAction::Create, "File access denied"},
             Case{39, FileAction::Write, "Disk full"},
             Case{112, FileAction::Write, "Disk full"},
             Case{112, FileAction::Create, "Disk full"},
             Case{112, FileAction::Read, "I/O error 112"},
             Case{39, FileAction::Open, "I/O error 39"},
             Case{32, FileAction::Create, "I/O error 32"},
             Case{123, FileAction::Open, "I/O error 123"},
             Case{1, FileAction::Read, "I/O error 1"},
         }) {
        EXPECT_EQ(fileErrorText(c.code, c.action, "C:\\x\\rom.bin"), c.text) << c.code;
    }
}

class WindowsPlatform : public testing::Test {
  protected:
    TempDir dir;
};

TEST_F(WindowsPlatform, ReadsBytesAsTheyAreAndSizesPast4GiB) {
    // A sparse file of 5 GiB: bytes that text mode would change at the start, a marker past 4 GiB.
    constexpr std::uint64_t kMarkerAt = std::uint64_t{5} << 30;
    const Bytes start = {0x0A, 0x1A, 0x0D, 0x0A, 0x00, 0x1A, 0xFF, 0x0A};
    const Bytes marker = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const std::string path = dir / "big.bin";
    {
        const Handle file(::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file.valid());
        DWORD unused = 0;
        // Where the file system has no sparse files the test still runs, at the cost of disk.
        ::DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
        DWORD put = 0;
        ASSERT_TRUE(::WriteFile(file.get(), start.data(), 8, &put, nullptr));
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(kMarkerAt);
        ASSERT_TRUE(::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::WriteFile(file.get(), marker.data(), 6, &put, nullptr));
    }

    const platform::File file = platform::openForReading(path, true);
    const FileStatus status = platform::status(file, path);
    EXPECT_EQ(status.kind, FileKind::Regular);
    EXPECT_EQ(status.size, kMarkerAt + marker.size());

    Bytes head(4);
    ASSERT_EQ(platform::read(file, head, path), 4u);
    Bytes tail(16);
    ASSERT_EQ(platform::readAt(file, kMarkerAt, tail, path), marker.size());
    tail.resize(marker.size());
    EXPECT_EQ(tail, marker);
    // The positioned read leaves the sequential position where it was.
    Bytes next(4);
    ASSERT_EQ(platform::read(file, next, path), 4u);
    head.insert(head.end(), next.begin(), next.end());
    EXPECT_EQ(head, start);
    Bytes beyond(4);
    EXPECT_EQ(platform::readAt(file, kMarkerAt + 64, beyond, path), 0u);
}

TEST_F(WindowsPlatform, OpenFailuresGiveTheirTexts) {
    ::CreateDirectoryW(wide(dir / "sub").c_str(), nullptr);
    EXPECT_EQ(errorOf([&] { platform::openForReading(dir / "missing", true); }), "File not found");
    EXPECT_EQ(errorOf([&] { platform::openForReading(dir / "nodir\\x", true); }),
              "Invalid filename");
    EXPECT_EQ(errorOf([&] { platform::openForReading(dir / "sub", true); }), "File access denied");
}

TEST_F(WindowsPlatform, PathStatusNamesEntriesWithoutOpeningThemForReading) {
    writeFile(dir / "a", {1, 2, 3, 4, 5, 6});
    writeFile(dir / "b", {1, 2});
    ::CreateDirectoryW(wide(dir / "sub").c_str(), nullptr);
    EXPECT_FALSE(platform::pathStatus(dir / "missing").has_value());
    EXPECT_FALSE(platform::pathStatus(dir / "nodir\\x").has_value());
    EXPECT_EQ(platform::pathStatus(dir / "sub")->kind, FileKind::Directory);

    const auto a = platform::pathStatus(dir / "a");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->kind, FileKind::Regular);
    EXPECT_EQ(a->size, 6u);
    EXPECT_EQ(a->permissions, 0666u);
    // The same file by another spelling of its path, and another file.
    const platform::File opened = platform::openForReading(dir.str() + "/sub\\..\\a", true);
    EXPECT_EQ(platform::status(opened, "a").identity, a->identity);
    EXPECT_NE(platform::pathStatus(dir / "b")->identity, a->identity);

    ::SetFileAttributesW(wide(dir / "b").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(platform::pathStatus(dir / "b")->permissions, 0444u);
}

// A hidden temporary beside the result, renamed over an earlier (longer) result while still
// open; the result then shows like any file and nothing else is left.
void writeThroughTemporary(const std::string& directory, const std::string& result,
                           const Bytes& bytes) {
    platform::TemporaryFile temporary =
        platform::createTemporary(directory, platform::newFilePermissions(), result);
    ASSERT_FALSE(temporary.path.empty());
    const DWORD attributes = ::GetFileAttributesW(wide(temporary.path).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << temporary.path;
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    platform::writeAll(temporary.file, bytes, result);
    platform::flush(temporary.file, result);
    platform::replaceFile(temporary.path, result, result);
    EXPECT_EQ(temporary.file.close(), 0);
    EXPECT_EQ(::GetFileAttributesW(wide(result).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(WindowsPlatform, TemporaryReplacesTheResult) {
    const std::string result = dir / "rom.bin.100";
    writeFile(result, Bytes(100, 0xEE));
    writeThroughTemporary(dir.str(), result, {0x0A, 0x1A, 0x0D, 0x0A});
    EXPECT_EQ(readFile(result), (Bytes{0x0A, 0x1A, 0x0D, 0x0A}));
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{"rom.bin.100"});
}

TEST_F(WindowsPlatform, TemporaryRemovedWhileOpenLeavesNothing) {
    platform::TemporaryFile temporary =
        platform::createTemporary(dir.str(), platform::newFilePermissions(), dir / "x.100");
    platform::writeAll(temporary.file, Bytes{1, 2}, dir / "x.100");
    platform::removeFile(temporary.path);
    temporary.file.close();
    EXPECT_TRUE(entries(dir.str()).empty());
}

TEST_F(WindowsPlatform, Utf8AndLongPathsReachTheWideApi) {
    // A directory path of about 300 characters, past the classic limit of 260, with names
    // outside the ANSI code page.
    std::string deep = dir.str();
    while (deep.size() < 300) {
        deep += "\\\xE6\x97\xA5\xE6\x9C\xAC-" + std::string(40, 'd');
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + wide(deep)).c_str(), nullptr)) << deep;
    }
    const std::string result = deep + "\\r\xC3\xB6m.bin.100";
    writeThroughTemporary(deep, result, {1, 2, 3, 4});
    const platform::File file = platform::openForReading(result, true);
    EXPECT_EQ(platform::status(file, result).size, 4u);
    Bytes bytes(8);
    ASSERT_EQ(platform::read(file, bytes, result), 4u);
    EXPECT_EQ(platform::pathStatus(result)->kind, FileKind::Regular);
    EXPECT_GE(platform::nameLengthLimit(deep), 255u);
}

TEST_F(WindowsPlatform, TemporaryOfALongNonAsciiNameKeepsItsNameWhole) {
    // 70 characters of three bytes each: the temporary's name is cut, never inside a character.
    // (Short enough for a file system that counts 255 bytes, as wine's on Linux does.)
    std::string name;
    for (int i = 0; i < 70; ++i) {
        name += "\xE6\x97\xA5";
    }
    const std::string result = dir / (name + ".100");
    writeThroughTemporary(dir.str(), result, {1, 2});
    EXPECT_EQ(readFile(result), (Bytes{1, 2}));
    EXPECT_EQ(entries(dir.str()), std::vector<std::string>{name + ".100"});
}

TEST_F(WindowsPlatform, ReadOnlyBitFollowsTheWriteBits) {
    platform::TemporaryFile temporary =
        platform::createTemporary(dir.str(), platform::newFilePermissions(), dir / "x.100");
    platform::setPermissions(temporary.file, 0444, temporary.path);
    EXPECT_NE(::GetFileAttributesW(wide(temporary.path).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    platform::setPermissions(temporary.file, 0644, temporary.path);
    EXPECT_EQ(::GetFileAttributesW(wide(temporary.path).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    temporary.file.close();
    platform::removeFile(temporary.path);
}

} // namespace
} // namespace morvane
