#pragma once

#include "job/errors.h"

#include <string>
#include <string_view>

namespace morvane {

// The texts of file errors.
namespace error_text {
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kInvalidFilename = "Invalid filename";
inline constexpr std::string_view kTooManyOpenFiles = "Too many open files";
inline constexpr std::string_view kAccessDenied = "File access denied";
inline constexpr std::string_view kReadBeyondEnd = "Read beyond end of file";
inline constexpr std::string_view kDiskFull = "Disk full";
inline constexpr std::string_view kUnableToCreateDirectory = "Unable to create directory";
inline constexpr std::string_view kTooManyLinks = "Too many levels of symbolic links";
} // namespace error_text

// What a file operation was doing when it failed; a few errno values mean different things
// for reading and writing.
enum class FileAction { Open, Read, Create, Write };

// What a native error code means to the user; each platform file maps its own codes
// (platform::classifyError), and fileErrorText turns the fault into the one shared text.
enum class FileFault {
    NotFound,      // "File not found"
    InvalidName,   // "Invalid filename"
    TooManyOpen,   // "Too many open files"
    AccessDenied,  // "File access denied"
    ReadBeyondEnd, // "Read beyond end of file"
    DiskFull,      // "Disk full"
    TooManyLinks,  // "Too many levels of symbolic links" (a loop of links)
    Other,         // "I/O error N"
};

// A file operation that failed: the fault it means, the native code (errno, or GetLastError
// on Windows; 0 where the fault was found without one) and the path it was about. what() is
// the user's text of the fault, so a face that only shows it needs nothing else; callers that
// decide something branch on `fault`, never on the text.
class FileError : public JobError {
  public:
    FileError(FileFault fault, int code, std::string path);
    FileFault fault;
    int code;
    std::string path;
};

// The user's text of a fault; `code` words FileFault::Other ("I/O error 5").
std::string faultText(FileFault fault, int code);
// The same with the system's words for FileFault::Other ("Input/output error"), where it has
// them: for a face that names no numbers.
std::string faultWords(FileFault fault, int code);

// The user-facing text of the native error `code` met while doing `action` on `path`.
std::string fileErrorText(int code, FileAction action, const std::string& path);

// Throws the FileError of the native error `code` met while doing `action` on `path`.
[[noreturn]] void throwFileError(int code, FileAction action, const std::string& path);

// Throws a FileError for a fault found without a native code.
[[noreturn]] void throwFault(FileFault fault, const std::string& path);

} // namespace morvane
