#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane {

// An error that ends a run; what() is the text the user sees.
class JobError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The block is empty or inverted (its end at or below its begin, or its begin at or past the
// source's end). Each face words it: the window as its bar's range error, the command line with
// its flags.
class EmptyBlockError : public JobError {
  public:
    explicit EmptyBlockError(std::optional<std::size_t> source = std::nullopt);

    std::optional<std::size_t> source; // which of a run's several sources, when it is known
};

// A source of 0 bytes given to the streaming run, which has no block to work on.
class EmptySourceError : public JobError {
  public:
    explicit EmptySourceError(std::optional<std::size_t> source = std::nullopt);

    std::optional<std::size_t> source; // which of a run's several sources, when it is known
};

// Sizes of a chip set that do not go together, as facts in bytes; what() words them in the job's
// terms, and a face that took them from its own fields (flags) may word them with those.
class ChipSetError : public JobError {
  public:
    enum class Fault {
        NotWholeBusWords,    // the image's `bytes` are not whole bus words of `ways` x `width`
        ChipNotWholeWidth,   // chips of `bytes` are not whole groups of `width`
        ImageLargerThanSize, // the image (`bytes`, unknown for a stream) exceeds `size`
        SizeNotMultiple,     // `size` is not a multiple of the repeated image's `bytes`
    };
    static ChipSetError notWholeBusWords(std::uint64_t bytes, std::size_t ways, std::size_t width);
    static ChipSetError chipNotWholeWidth(std::uint64_t bytes, std::size_t width);
    static ChipSetError imageLargerThanSize(std::optional<std::uint64_t> bytes, std::uint64_t size);
    static ChipSetError sizeNotMultiple(std::uint64_t bytes, std::uint64_t size);

    Fault fault;
    std::optional<std::uint64_t> bytes;
    std::uint64_t size = 0;
    std::size_t ways = 0;
    std::size_t width = 0;

  private:
    ChipSetError(Fault fault, std::optional<std::uint64_t> bytes, std::uint64_t size,
                 std::size_t ways, std::size_t width, const std::string& text);
};

// "1 byte", "9 bytes".
std::string bytesText(std::uint64_t count);

// Texts of errors that are not about one file (those are in io/file_error.h).
namespace error_text {
inline constexpr std::string_view kOutOfMemory = "Out of memory";
inline constexpr std::string_view kEmptySource = "The file is empty";
} // namespace error_text

} // namespace morvane
