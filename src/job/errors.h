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

// Texts of errors that are not about one file (those are in io/file_error.h).
namespace error_text {
inline constexpr std::string_view kOutOfMemory = "Out of memory";
inline constexpr std::string_view kEmptySource = "The file is empty";
} // namespace error_text

} // namespace morvane
