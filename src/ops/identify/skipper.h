#pragma once

// Header skippers: rules that find the data block a DAT's hashes cover inside a file with a
// copier or emulator header (the clrmamepro detector XML a DAT names, and built-in rules for the
// common headers). Rules are tried in order; the first whose tests all pass gives the block.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvane::ops::identify {

// What a rule does to the block: nothing, bits of each byte reversed, the bytes of each 16-bit
// word swapped, or the bytes of each 32-bit group reversed.
enum class SkipOperation : std::uint8_t { None, Bitswap, Byteswap, Wordswap };

// An offset from the file's start, or (fromEnd) that many bytes before its end.
struct SkipOffset {
    std::uint64_t bytes = 0;
    bool fromEnd = false;
    std::optional<std::uint64_t> in(std::uint64_t fileSize) const;
};

struct SkipTest {
    enum class Kind : std::uint8_t { Data, Or, Xor, And, File };
    enum class Compare : std::uint8_t { Equal, Less, Greater };
    Kind kind = Kind::Data;
    SkipOffset offset;
    std::vector<std::uint8_t> mask;  // Or, Xor, And
    std::vector<std::uint8_t> value; // Data, Or, Xor, And
    bool result = true;              // the outcome the test asks for
    // File: the size compared with, or a power of two, or (modulo not 0) the remainder of the
    // size by `modulo` (a built-in rule's test: a copier's 512-byte header before whole KiB).
    std::uint64_t size = 0;
    bool powerOfTwo = false;
    std::uint64_t modulo = 0;
    Compare compare = Compare::Equal;
};

struct SkipRule {
    SkipOffset start;
    SkipOffset end{0, true}; // EOF
    SkipOperation operation = SkipOperation::None;
    std::vector<SkipTest> tests;
};

struct Detector {
    std::string name;
    std::vector<SkipRule> rules;
};

// The block a detector found: [begin, end) of the file, and the operation on it.
struct SkipResult {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    SkipOperation operation = SkipOperation::None;
    std::string detector;
};

// Fills `into` from the file at `offset`; false when the file does not hold all of it.
using ByteReader = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

// The block of the first rule whose tests all pass, or nothing (the whole file is hashed). A
// test that would read outside the file fails; a block that is empty, lies outside the file or
// does not fit its operation's unit gives nothing.
std::optional<SkipResult> detect(const Detector& detector, std::uint64_t fileSize,
                                 const ByteReader& read);

// The headers known without a DAT's skipper: iNES, FDS, Atari 7800, Lynx, and the SNES copiers
// (FIG, SMC, Super UFO, Game Doctor).
const std::vector<Detector>& builtInDetectors();

} // namespace morvane::ops::identify
