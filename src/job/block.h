#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvane {

// The unit the seven word operations count in: a 16-bit word, big-endian.
inline constexpr std::uint64_t kWordBytes = 2;

// A part of a source in bytes: [begin, end), end nothing for the source's end (any size).
struct ByteRange {
    std::uint64_t begin = 0;
    std::optional<std::uint64_t> end;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The words a job works on: first inclusive, end exclusive, as word indexes into the image.
struct Block {
    std::size_t first = 0;
    std::size_t end = 0;

    std::size_t size() const { return end - first; }
    friend bool operator==(const Block&, const Block&) = default;
};

// The words of `range` in a source of `wordCount` words: an odd offset falls back to the word
// that contains it, End (nothing: the source's end) is held to the words loaded. An empty or
// inverted block throws EmptyBlockError.
Block blockOfRange(const ByteRange& range, std::size_t wordCount);

// The block of a run from the Begin and End texts, read as byte offsets (text that is no
// offset reads as 0), as blockOfRange takes them.
Block blockFromTexts(std::string_view beginText, std::string_view endText, std::size_t wordCount);

} // namespace morvane
