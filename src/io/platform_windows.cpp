// The platform layer on Windows: wide (UTF-16) Win32 calls behind the UTF-8 interface of
// platform.h. Files are handles, so there is no text mode to translate bytes, sizes and offsets
// are 64-bit throughout, and no handle is inherited by child processes.

#include "io/platform.h"

#include "io/paths.h"
#include "io/temporary_registry.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <optional>
#include <random>
#include <set>

// The C runtime's (msvcrt) wide counterpart of the argv it hands to main; its result is owned
// by the runtime.
struct CrtStartupInfo {
    int newMode;
};
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                                      int expandWildcards, CrtStartupInfo* startup);

namespace morvane::platform {
namespace {

// Windows error codes with a text of their own; any other is "I/O error N".
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorTooManyOpenFiles = 4;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorHandleDiskFull = 39;
constexpr int kErrorDiskFull = 112;
constexpr int kErrorCantResolveFilename = 1921; // a loop of links
// A write to a pipe whose reader has gone: ERROR_NO_DATA (the pipe is being closed),
// ERROR_BROKEN_PIPE (it has been), ERROR_PIPE_NOT_CONNECTED (no process at its other end; what
// wine gives when the reader is a POSIX process that has exited).
constexpr int kErrorBrokenPipe = 109;
constexpr int kErrorNoData = 232;
constexpr int kErrorPipeNotConnected = 233;
// The exit status of a process ended by Ctrl-C, as Windows gives it.
constexpr UINT kControlCExit = 0xC000013A;

// Bytes handed to one ReadFile or WriteFile, whose counts are 32-bit.
constexpr DWORD kMaxTransferBytes = DWORD{1} << 30;
// Below this length a path goes to the API as it is; longer ones are made absolute and get the
// "\\?\" prefix, which lifts the limit of MAX_PATH characters (less room for a 8.3 name, as
// CreateDirectory needs).
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;
constexpr std::uint32_t kReadOnlyPermissions = 0444;
constexpr std::uint32_t kReadWritePermissions = 0666;
constexpr std::uint32_t kAnyWriteBit = 0222;
// The longest file name Windows file systems accept, in UTF-16 characters.
constexpr std::size_t kNameLimit = 255;
constexpr int kTemporaryNameAttempts = 100;
// Room left in a temporary's name for its suffix.
constexpr std::size_t kTemporaryStemLength = 200;
// The bytes that continue a UTF-8 character: 10xxxxxx.
constexpr unsigned char kUtf8ContinuationMask = 0xC0;
constexpr unsigned char kUtf8ContinuationBits = 0x80;
// Windows shells hand "*.bin" to the program as typed; the runtime expands it to the matching
// names, as a POSIX shell does before the program starts (a pattern matching nothing stays).
constexpr int kExpandWildcards = 1;

HANDLE handleOf(const File& file) {
    return reinterpret_cast<HANDLE>(file.native());
}

[[noreturn]] void fail(FileAction action, const std::string& path) {
    throwFileError(static_cast<int>(::GetLastError()), action, path);
}

std::wstring widen(std::string_view text, FileAction action, const std::string& errorPath) {
    if (text.empty()) {
        return {};
    }
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        fail(action, errorPath);
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                          length, nullptr, nullptr);
    return text;
}

// The UTF-16 form of a UTF-8 path for the wide API, long paths included.
std::wstring apiPath(const std::string& path, FileAction action) {
    std::wstring wide = widen(path, action, path);
    if (wide.size() < kPlainPathLimit || wide.starts_with(L"\\\\?\\")) {
        return wide;
    }
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        fail(action, path);
    }
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        fail(action, path);
    }
    full.resize(length);
    if (full.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2); // \\server\share\... as \\?\UNC\server\share\...
    }
    return L"\\\\?\\" + full;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// `isLink`: the entry is a link (symlink, junction) opened as itself.
FileStatus diskFileStatus(const BY_HANDLE_FILE_INFORMATION& info, bool isLink) {
    FileStatus result;
    const DWORD attributes = info.dwFileAttributes;
    if (isLink) {
        result.kind = FileKind::Symlink;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.kind = FileKind::Directory;
    } else {
        result.kind = FileKind::Regular;
        result.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    }
    result.identity = identityOf(info);
    result.permissions =
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? kReadOnlyPermissions : kReadWritePermissions;
    // Windows keeps no permission bits that a replacement would have to inherit from an owner.
    result.ownedByUser = true;
    return result;
}

// The attributes, size and identity of an open file. Some handles refuse the classic call (a
// file that wine hands over as standard input); the information classes then give the same.
bool describe(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    if (::GetFileInformationByHandle(handle, &info)) {
        return true;
    }
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    FILE_ID_INFO id{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
        !::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        return false;
    }
    std::uint64_t index = 0;
    std::memcpy(&index, id.FileId.Identifier, sizeof index); // the part NTFS uses
    const auto size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    info = {};
    info.dwFileAttributes = basic.FileAttributes;
    info.dwVolumeSerialNumber = static_cast<DWORD>(id.VolumeSerialNumber);
    info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info.nFileSizeLow = static_cast<DWORD>(size);
    info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info.nFileIndexLow = static_cast<DWORD>(index);
    return true;
}

std::uint64_t currentPosition(HANDLE handle, const std::string& path) {
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        fail(FileAction::Read, path);
    }
    return static_cast<std::uint64_t>(position.QuadPart);
}

// The device a path names when the system maps it to one (NUL, CON, COM1, ...: GetFullPathName
// turns them into \\.\NAME), upper-cased; nothing for a path of the file system.
std::optional<std::wstring> deviceName(const std::string& path) {
    std::wstring wide;
    try {
        wide = widen(path, FileAction::Open, path);
    } catch (const JobError&) {
        return std::nullopt;
    }
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return std::nullopt;
    }
    full.resize(length);
    constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
    if (!full.starts_with(kDevicePrefix)) {
        return std::nullopt;
    }
    std::wstring name = full.substr(kDevicePrefix.size());
    for (wchar_t& c : name) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    return name;
}

// The devices that take a stream of bytes: the bit bucket, the console, serial and printer
// ports, and named pipes. Other device paths (disks, volumes) are never written.
bool streamDevice(const std::wstring& name) {
    static constexpr std::wstring_view kStreams[] = {L"NUL", L"CON", L"CONOUT$", L"AUX", L"PRN"};
    if (std::find(std::begin(kStreams), std::end(kStreams), name) != std::end(kStreams) ||
        name.starts_with(L"PIPE\\")) {
        return true;
    }
    // COM1-9, LPT1-9.
    return name.size() == 4 && (name.starts_with(L"COM") || name.starts_with(L"LPT")) &&
           name[3] >= L'1' && name[3] <= L'9';
}

File duplicateStandard(DWORD which) {
    const HANDLE standard = ::GetStdHandle(which);
    HANDLE copy = nullptr;
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), standard, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        fail(which == STD_INPUT_HANDLE ? FileAction::Read : FileAction::Write,
             which == STD_INPUT_HANDLE ? "-" : "(standard output)");
    }
    return File(reinterpret_cast<std::intptr_t>(copy));
}

} // namespace

File::~File() {
    close();
}

File::File(File&& other) noexcept : native_(other.native_) {
    other.native_ = kClosed;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        native_ = other.native_;
        other.native_ = kClosed;
    }
    return *this;
}

int File::close() noexcept {
    if (native_ == kClosed) {
        return 0;
    }
    const bool closed = ::CloseHandle(reinterpret_cast<HANDLE>(native_)) != 0;
    native_ = kClosed;
    return closed ? 0 : static_cast<int>(::GetLastError());
}

File openForReading(const std::string& path, bool /*waitForWriter: opens never wait here*/) {
    // Shared for reading, writing and deleting, so other programs go on using the file. A
    // directory fails here with "access denied", as it should.
    const HANDLE handle = ::CreateFileW(apiPath(path, FileAction::Open).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(FileAction::Open, path);
    }
    return File(reinterpret_cast<std::intptr_t>(handle));
}

FileStatus status(const File& file, const std::string& path) {
    const HANDLE handle = handleOf(file);
    ::SetLastError(ERROR_SUCCESS);
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != ERROR_SUCCESS) {
        fail(FileAction::Open, path);
    }
    if (type != FILE_TYPE_DISK) {
        FileStatus stream;
        stream.kind =
            type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR ? FileKind::Stream : FileKind::Other;
        return stream;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!describe(handle, info)) {
        fail(FileAction::Open, path);
    }
    FileStatus result = diskFileStatus(info, false); // opened through any link
    if (result.kind == FileKind::Regular) {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(handle, &size)) {
            fail(FileAction::Open, path);
        }
        result.size = static_cast<std::uint64_t>(size.QuadPart);
    }
    return result;
}

bool sizeIsReliable(const File& /*file*/, const FileStatus& /*status*/) noexcept {
    // Windows has no files whose reported size differs from what they hold.
    return true;
}

std::optional<FileStatus> pathStatus(const std::string& path) {
    if (const std::optional<std::wstring> device = deviceName(path)) {
        // A device is no entry of a directory: nothing to open for its attributes.
        FileStatus status;
        status.kind = streamDevice(*device) ? FileKind::Stream : FileKind::Other;
        return status;
    }
    // No access is asked for, only the entry's attributes; a reparse point (symlink, junction)
    // is opened itself rather than followed.
    const HANDLE handle = ::CreateFileW(
        apiPath(path, FileAction::Open).c_str(), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        throwFileError(static_cast<int>(error), FileAction::Open, path);
    }
    const File entry(reinterpret_cast<std::intptr_t>(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!describe(handle, info)) {
        fail(FileAction::Open, path);
    }
    // Other reparse points (deduplicated or cloud files) are files like any other.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool isLink =
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        IsReparseTagNameSurrogate(tag.ReparseTag);
    return diskFileStatus(info, isLink);
}

std::optional<FileStatus> targetStatus(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::wstring wide;
    try {
        wide = apiPath(path, FileAction::Open);
    } catch (const JobError&) {
        return std::nullopt;
    }
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const File entry(reinterpret_cast<std::intptr_t>(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!describe(handle, info)) {
        return std::nullopt;
    }
    return diskFileStatus(info, false);
}

std::size_t read(const File& file, std::span<std::uint8_t> into, const std::string& path) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), kMaxTransferBytes));
    if (!::ReadFile(handleOf(file), into.data(), want, &got, nullptr)) {
        const DWORD error = ::GetLastError();
        // The writer of a pipe has closed it: the end of the input.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            return 0;
        }
        throwFileError(static_cast<int>(error), FileAction::Read, path);
    }
    return got;
}

std::size_t readAt(const File& file, std::uint64_t offset, std::span<std::uint8_t> into,
                   const std::string& path) {
    // A positioned read on a synchronous handle moves its position; put it back, so that
    // sequential reads go on where they were.
    const HANDLE handle = handleOf(file);
    const std::uint64_t position = currentPosition(handle, path);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), kMaxTransferBytes));
    if (!::ReadFile(handle, into.data(), want, &got, &at)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_HANDLE_EOF) {
            throwFileError(static_cast<int>(error), FileAction::Read, path);
        }
        got = 0;
    }
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(position);
    if (!::SetFilePointerEx(handle, back, nullptr, FILE_BEGIN)) {
        fail(FileAction::Read, path);
    }
    return got;
}

void writeAll(const File& file, std::span<const std::uint8_t> bytes, const std::string& path) {
    while (!bytes.empty()) {
        DWORD put = 0;
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxTransferBytes));
        if (!::WriteFile(handleOf(file), bytes.data(), want, &put, nullptr)) {
            fail(FileAction::Write, path);
        }
        if (put == 0) {
            throwFault(FileFault::DiskFull, path);
        }
        bytes = bytes.subspan(put);
    }
}

void writeAllAt(const File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes,
                const std::string& path) {
    // As readAt: a positioned write moves a synchronous handle's position; put it back.
    const HANDLE handle = handleOf(file);
    const std::uint64_t position = currentPosition(handle, path);
    while (!bytes.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD put = 0;
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxTransferBytes));
        if (!::WriteFile(handle, bytes.data(), want, &put, &at)) {
            fail(FileAction::Write, path);
        }
        if (put == 0) {
            throw JobError(std::string(error_text::kDiskFull));
        }
        bytes = bytes.subspan(put);
        offset += put;
    }
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(position);
    if (!::SetFilePointerEx(handle, back, nullptr, FILE_BEGIN)) {
        fail(FileAction::Write, path);
    }
}

void flush(const File& file, const std::string& path) {
    // Pipes and the console keep nothing to flush.
    if (::GetFileType(handleOf(file)) == FILE_TYPE_DISK && !::FlushFileBuffers(handleOf(file))) {
        fail(FileAction::Write, path);
    }
}

bool enableDirectWrites(const File& /*file*/, std::uint64_t /*offset*/) noexcept {
    // Unbuffered writes are chosen when a file is opened on Windows; results stay buffered.
    return false;
}

std::size_t writeUnbuffered(const File& file, std::span<const std::uint8_t> bytes,
                            const std::string& path) {
    // Never reached: direct writes are never enabled here.
    writeAll(file, bytes, path);
    return bytes.size();
}

void disableDirectWrites(const File& /*file*/) noexcept {}

void reserveSpace(const File& /*file*/, std::uint64_t /*size*/) noexcept {
    // Written out of order, the file grows as it is written.
}

void setSize(const File& file, std::uint64_t size, const std::string& path) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end)) {
        fail(FileAction::Write, path);
    }
}

bool flushFileSystem(const File& /*file*/) {
    // Flushing a whole volume takes administrator rights; the caller flushes each file.
    return false;
}

bool honoursFileSystemFlush(std::int64_t /*fileSystemType*/) noexcept {
    return false;
}

void flushDirectory(const std::string& /*directory*/) {
    // A rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns.
}

void setPermissions(const File& file, std::uint32_t permissions, const std::string& path) {
    // Windows has one permission bit of its own: read-only, for a file without write bits.
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handleOf(file), FileBasicInfo, &basic, sizeof basic)) {
        fail(FileAction::Write, path);
    }
    const DWORD readOnly = (permissions & kAnyWriteBit) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
    if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == readOnly) {
        return;
    }
    basic.FileAttributes = (basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) | readOnly;
    if (basic.FileAttributes == 0) {
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    if (!::SetFileInformationByHandle(handleOf(file), FileBasicInfo, &basic, sizeof basic)) {
        fail(FileAction::Write, path);
    }
}

void startWriteBack(const File& /*file*/, std::uint64_t /*offset*/,
                    std::uint64_t /*length*/) noexcept {
    // Windows has no call that starts the write-back of a range; its lazy writer and the final
    // flush write it.
}

void prefetch(const File& /*file*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) noexcept {
    // No call reads a range of a file ahead into the cache; its reads serve as they come.
}

bool mostlyUncached(const File& /*file*/, std::uint64_t /*offset*/,
                    std::uint64_t /*length*/) noexcept {
    // No call tells which parts of a file are in the cache.
    return false;
}

std::optional<std::size_t> readUnbufferedAt(const File& /*file*/, std::uint64_t /*offset*/,
                                            std::span<std::uint8_t> /*into*/,
                                            const std::string& /*path*/) {
    // Unbuffered reads are chosen when a file is opened, not per read; never asked for here.
    return std::nullopt;
}

TemporaryFile createTemporary(const std::string& directory, std::uint32_t /*permissions*/,
                              const std::string& errorPath) {
    // A hidden file beside the result. Deleting is shared, so the writer may rename or remove it
    // while it is still open. Its read-only bit, if any, is set once it is written.
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    std::string_view name = fileNamePart(errorPath);
    if (name.size() > kTemporaryStemLength) {
        // Cut on a character boundary, so the name stays UTF-8.
        std::size_t cut = kTemporaryStemLength;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & kUtf8ContinuationMask) ==
                              kUtf8ContinuationBits) {
            --cut;
        }
        name = name.substr(0, cut);
    }
    const std::string stem = directory + kPathSeparator + "." + std::string(name) + ".tmp" +
                             std::to_string(::GetCurrentProcessId()) + "-";
    File file;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string path = stem + std::to_string(seed()) + "-" + std::to_string(counter++);
        const std::wstring wide = apiPath(path, FileAction::Create);
        // Created and recorded in one step, for the cleanup on Ctrl-C.
        const DWORD error = TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
            const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                                CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                return ::GetLastError();
            }
            paths.insert(path);
            file = File(reinterpret_cast<std::intptr_t>(handle));
            return DWORD{ERROR_SUCCESS};
        });
        if (error == ERROR_SUCCESS) {
            return {std::move(file), std::move(path)};
        }
        if (error != ERROR_FILE_EXISTS) {
            throwFileError(static_cast<int>(error), FileAction::Create, errorPath);
        }
    }
    throwFileError(ERROR_FILE_EXISTS, FileAction::Create, errorPath);
}

void nameTemporary(TemporaryFile& /*temporary*/, const std::string& /*directory*/,
                   const std::string& /*errorPath*/) {
    // Temporaries here always have a name.
}

namespace {

// Moves the temporary `from` to `to`, replacing an entry there or not: ERROR_SUCCESS or the
// error (ERROR_ALREADY_EXISTS or ERROR_FILE_EXISTS for an entry that stays).
DWORD moveTemporary(const std::string& from, const std::string& to, bool replace,
                    const std::string& errorPath) {
    // A hidden temporary becomes a result that shows like any other file, before it takes the
    // result's name, so the result never appears hidden.
    const std::wstring source = apiPath(from, FileAction::Create);
    const std::wstring target = apiPath(to, FileAction::Create);
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
        const DWORD shown = attributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN};
        if (!::SetFileAttributesW(source.c_str(), shown == 0 ? FILE_ATTRIBUTE_NORMAL : shown)) {
            fail(FileAction::Create, errorPath);
        }
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
        if (!::MoveFileExW(source.c_str(), target.c_str(), flags)) {
            return ::GetLastError();
        }
        paths.erase(from);
        return DWORD{ERROR_SUCCESS};
    });
}

} // namespace

void replaceFile(const std::string& from, const std::string& to, const std::string& errorPath) {
    if (const DWORD error = moveTemporary(from, to, true, errorPath); error != ERROR_SUCCESS) {
        throwFileError(static_cast<int>(error), FileAction::Create, errorPath);
    }
}

bool publishTemporary(TemporaryFile& temporary, const std::string& /*directory*/,
                      const std::string& to, ExistingEntry existing, const std::string& errorPath) {
    if (const int err = temporary.file.close(); err != 0) {
        throwFileError(err, FileAction::Write, errorPath);
    }
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name in the same step.
    const DWORD error =
        moveTemporary(temporary.path, to, existing == ExistingEntry::Replace, errorPath);
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        if (existing == ExistingEntry::Keep) {
            removeFile(temporary.path);
            temporary.path.clear();
            return false;
        }
    }
    if (error != ERROR_SUCCESS) {
        throwFileError(static_cast<int>(error), FileAction::Create, errorPath);
    }
    temporary.path.clear();
    return true;
}

void removeFile(const std::string& path) noexcept {
    try {
        const std::wstring wide = apiPath(path, FileAction::Create);
        TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
            ::DeleteFileW(wide.c_str());
            paths.erase(path);
        });
    } catch (...) {
        // Nothing to remove under a name that cannot be converted.
    }
}

AsideEntry setAside(const std::string& path, const std::string& directory,
                    const std::string& errorPath) {
    static std::atomic<unsigned> counter{0};
    const std::wstring wide = apiPath(path, FileAction::Create);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string hidden = directory + kPathSeparator + ".morvane-" +
                             std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(counter++) + ".old";
        const std::wstring wideHidden = apiPath(hidden, FileAction::Create);
        DWORD error = TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
            if (!::CreateHardLinkW(wideHidden.c_str(), wide.c_str(), nullptr)) {
                return ::GetLastError();
            }
            paths.insert(hidden);
            return DWORD{ERROR_SUCCESS};
        });
        if (error == ERROR_SUCCESS) {
            return {std::move(hidden), true};
        }
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            // No hard links here (FAT, a network share): the entry itself moves aside.
            if (::MoveFileExW(wide.c_str(), wideHidden.c_str(), MOVEFILE_WRITE_THROUGH)) {
                return {std::move(hidden), false};
            }
            error = ::GetLastError();
        }
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            throwFileError(static_cast<int>(error), FileAction::Create, errorPath);
        }
    }
    throwFileError(ERROR_FILE_EXISTS, FileAction::Create, errorPath);
}

void putBack(const AsideEntry& aside, const std::string& path, const std::string& errorPath) {
    const std::wstring from = apiPath(aside.path, FileAction::Create);
    const std::wstring to = apiPath(path, FileAction::Create);
    const DWORD error = TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
        if (!::MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return ::GetLastError();
        }
        paths.erase(aside.path);
        return DWORD{ERROR_SUCCESS};
    });
    if (error != ERROR_SUCCESS) {
        throwFileError(static_cast<int>(error), FileAction::Create, errorPath);
    }
}

bool moveTemporary(TemporaryFile& temporary, const std::string& directory,
                   const std::string& /*errorPath*/) {
    // The temporary keeps its hidden name; without MOVEFILE_COPY_ALLOWED a move to another
    // volume fails, and so does one over an existing entry.
    // The new name is recorded in the same step, for the cleanup on a console control event.
    std::string path = directory + kPathSeparator + std::string(fileNamePart(temporary.path));
    try {
        const bool moved = TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
            if (!::MoveFileExW(apiPath(temporary.path, FileAction::Create).c_str(),
                               apiPath(path, FileAction::Create).c_str(), MOVEFILE_WRITE_THROUGH)) {
                return false;
            }
            paths.erase(temporary.path);
            paths.insert(path);
            return true;
        });
        if (!moved) {
            return false; // the caller copies and meets any real fault of the directory there
        }
    } catch (const JobError&) {
        return false;
    }
    temporary.path = std::move(path);
    return true;
}

bool takeAccessOf(const File& model, const File& file, const std::string& errorPath) {
    // The read-only attribute is all of the permissions the program sets here.
    setPermissions(file, status(model, errorPath).permissions, errorPath);
    return true;
}

bool linksInto(const File& /*file*/, const File& /*other*/) noexcept {
    return false; // no unnamed files here
}

bool holdsWaitingResults(const std::string& /*directory*/) noexcept {
    return true;
}

void copyFileData(const File& from, const File& to, std::uint64_t length,
                  const std::function<void(std::uint64_t)>& progress,
                  const std::string& errorPath) {
    constexpr std::size_t kCopyBufferBytes = std::size_t{1} << 20;
    constexpr std::uint64_t kCopyPieceBytes = std::uint64_t{16} << 20;
    std::vector<std::uint8_t> buffer(kCopyBufferBytes);
    std::uint64_t done = 0;
    std::uint64_t reported = 0;
    while (done < length) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - done, buffer.size()));
        const std::size_t got = readAt(from, done, {buffer.data(), want}, errorPath);
        if (got == 0) {
            throwFault(FileFault::ReadBeyondEnd, errorPath);
        }
        writeAll(to, {buffer.data(), got}, errorPath);
        done += got;
        if (progress && (done - reported >= kCopyPieceBytes || done == length)) {
            reported = done;
            progress(done);
        }
    }
}

namespace {

// The console's code page and modes as the program found them (read at the first call), put
// back when it ends.
struct ConsoleState {
    UINT codePage = ::GetConsoleOutputCP();
    DWORD outputMode = 0;
    DWORD errorMode = 0;
    bool hasOutput = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &outputMode) != 0;
    bool hasError = ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &errorMode) != 0;
};
const ConsoleState& originalConsole() {
    static const ConsoleState original;
    return original;
}

// Puts the console back as the program found it; nothing changes where it was never changed.
void restoreConsole() {
    const ConsoleState& original = originalConsole();
    if (original.codePage == 0) {
        return; // no console
    }
    ::SetConsoleOutputCP(original.codePage);
    if (original.hasOutput) {
        ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), original.outputMode);
    }
    if (original.hasError) {
        ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), original.errorMode);
    }
}

// Removes every named temporary for good, then ends the process with `status`. A temporary
// still open is deleted when its handle closes, as the process ends (it was opened with
// FILE_SHARE_DELETE).
[[noreturn]] void removeTemporariesAndExit(UINT status) {
    TemporaryRegistry::instance().removeAllForGood([](const std::string& path) {
        try {
            ::DeleteFileW(apiPath(path, FileAction::Create).c_str());
        } catch (...) {
            // A name that cannot be converted was never created.
        }
    });
    // ExitProcess runs no atexit handler: the console is put back here.
    restoreConsole();
    ::ExitProcess(status);
}

BOOL WINAPI removeTemporariesAndEnd(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    // Runs on a thread of its own.
    removeTemporariesAndExit(kControlCExit);
}

} // namespace

void removeTemporariesOnTermination() {
    ::SetConsoleCtrlHandler(removeTemporariesAndEnd, TRUE);
}

void holdClosedPipeSignal() {
    // No such signal: a write to a closed pipe fails with ERROR_NO_DATA or ERROR_BROKEN_PIPE.
}

bool meansClosedPipe(int code) noexcept {
    return code == kErrorNoData || code == kErrorBrokenPipe || code == kErrorPipeNotConnected;
}

void endForClosedPipe() {
    removeTemporariesAndExit(static_cast<UINT>(kClosedPipeStatus));
}

File openStreamForWriting(const std::string& path) {
    const std::optional<std::wstring> device = deviceName(path);
    // The console takes writes through its output buffer's name.
    const std::wstring wide = !device             ? apiPath(path, FileAction::Create)
                              : *device == L"CON" ? std::wstring(L"CONOUT$")
                                                  : L"\\\\.\\" + *device;
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(FileAction::Create, path);
    }
    File file(reinterpret_cast<std::intptr_t>(handle));
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
        throwFault(FileFault::AccessDenied, path);
    }
    return file;
}

std::optional<int> ownDescriptorNamed(const std::string& /*path*/) {
    return std::nullopt; // no /dev or /proc: a path is always a file's
}

DescriptorAccess descriptorAccess(int /*number*/) {
    return DescriptorAccess::Closed;
}

File duplicateDescriptor(int /*number*/, const std::string& path) {
    throwFault(FileFault::AccessDenied, path);
}

std::uint32_t newFilePermissions() {
    return kReadWritePermissions;
}

std::size_t nameLengthLimit(const std::string& /*directory*/) {
    // NTFS, exFAT, FAT with long names and ReFS all take 255 characters; asking the volume needs
    // read access to its device, which an ordinary user may lack.
    return kNameLimit;
}

std::size_t fileNameLength(std::string_view name) {
    // Names that are no valid UTF-8 fail at the API with their own error; count their bytes.
    const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                            static_cast<int>(name.size()), nullptr, 0);
    return units > 0 ? static_cast<std::size_t>(units) : name.size();
}

std::uint64_t physicalMemory() {
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    return ::GlobalMemoryStatusEx(&memory) ? memory.ullTotalPhys
                                           : std::numeric_limits<std::uint64_t>::max();
}

void adviseHugePages(std::uint8_t* /*data*/, std::size_t /*size*/) noexcept {
    // Large pages on Windows need a privilege and memory reserved for them; ordinary pages serve.
}

File standardInput() {
    return duplicateStandard(STD_INPUT_HANDLE);
}

File standardOutput() {
    return duplicateStandard(STD_OUTPUT_HANDLE);
}

File standardError() {
    return duplicateStandard(STD_ERROR_HANDLE);
}

bool isTerminal(StdStream stream) {
    static constexpr DWORD kHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(kHandles[static_cast<int>(stream)]), &mode) != 0;
}

std::optional<int> terminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) {
        return std::nullopt;
    }
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    // argv holds the arguments in the ANSI code page, which cannot hold every name; the wide
    // command line can. The C runtime splits it by the rules it splits argv by (those of
    // CommandLineToArgvW), without loading shell32 and the window libraries behind it.
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    CrtStartupInfo startup{};
    if (__wgetmainargs(&count, &wide, &environment, kExpandWildcards, &startup) < 0 ||
        wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(narrow(wide[i]));
    }
    return arguments;
}

bool prepareConsole() {
    // UTF-8 text shows as such; the escape codes of the progress line work where the console
    // can interpret them (Windows 10 and later). The console belongs to the shell that started
    // the program, so its code page and modes are put back at exit.
    const ConsoleState& original = originalConsole();
    if (original.codePage == 0) {
        return true; // no console: output goes to files or pipes as it is
    }
    ::SetConsoleOutputCP(CP_UTF8);
    constexpr DWORD kWanted = ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (original.hasOutput) {
        ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), original.outputMode | kWanted);
    }
    // Consoles before Windows 10 refuse the mode; the progress line then falls back to a plain
    // carriage return.
    const bool escapes = !original.hasError || ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE),
                                                                original.errorMode | kWanted) != 0;
    std::atexit(restoreConsole);
    return escapes;
}

FileFault classifyError(int code, FileAction action, const std::string& /*path*/) {
    const bool writing = action == FileAction::Create || action == FileAction::Write;
    switch (code) {
    case kErrorFileNotFound:
        return FileFault::NotFound;
    case kErrorPathNotFound:
        return FileFault::InvalidName;
    case kErrorTooManyOpenFiles:
        return FileFault::TooManyOpen;
    case kErrorAccessDenied:
        return FileFault::AccessDenied;
    case kErrorCantResolveFilename:
        return FileFault::TooManyLinks;
    case kErrorHandleDiskFull:
    case kErrorDiskFull:
        return writing ? FileFault::DiskFull : FileFault::Other;
    default:
        return FileFault::Other;
    }
}

std::string systemErrorText(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return {};
    }
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    // The message ends in a full stop and a line end.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    return narrow(text);
}

} // namespace morvane::platform
