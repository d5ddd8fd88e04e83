#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane {

// An error that ends a run; what() is the text the user sees.
class JobError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The text a progress bar gives when asked for a maximum below its minimum.
std::string rangeErrorText(std::string_view className);

// The block is empty or inverted (End at or below Begin). Its text is what the window's bar
// reports for the negative maximum such a block asks of it.
class EmptyBlockError : public JobError {
  public:
    EmptyBlockError();
};

// A source of 0 bytes given to the streaming run, which has no block to work on.
class EmptySourceError : public JobError {
  public:
    EmptySourceError();
};

// The texts of file errors.
namespace error_text {
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kInvalidFilename = "Invalid filename";
inline constexpr std::string_view kTooManyOpenFiles = "Too many open files";
inline constexpr std::string_view kAccessDenied = "File access denied";
inline constexpr std::string_view kReadBeyondEnd = "Read beyond end of file";
inline constexpr std::string_view kDiskFull = "Disk full";
inline constexpr std::string_view kOutOfMemory = "Out of memory";
inline constexpr std::string_view kUnableToCreateDirectory = "Unable to create directory";
inline constexpr std::string_view kEmptySource = "The file is empty";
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

// The user-facing text of the native error `code` (errno, or GetLastError on Windows) met
// while doing `action` on `path`.
std::string fileErrorText(int code, FileAction action, const std::string& path);

[[noreturn]] void throwFileError(int code, FileAction action, const std::string& path);

} // namespace morvane
