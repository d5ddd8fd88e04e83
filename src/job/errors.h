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
} // namespace error_text

// What a file operation was doing when it failed; a few errno values mean different things
// for reading and writing.
enum class FileAction { Open, Read, Create, Write };

// The user-facing text of errno `err` met while doing `action` on `path`.
std::string fileErrorText(int err, FileAction action, const std::string& path);

[[noreturn]] void throwFileError(int err, FileAction action, const std::string& path);

} // namespace morvane
