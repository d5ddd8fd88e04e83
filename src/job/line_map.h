#pragma once

// The terms of the lines job: which address and data lines of a board reach which pins of its
// chip, read from the two ways people write them, checked, and turned into bit permutations.
//
// A permutation is kept as MAME's bitswap does its work: bit k of the result is bit from[k] of
// the argument. For data lines the argument is the stored value; for address lines it is the
// offset of a result byte in its aligned 2^n-byte block, and the result is the offset it is
// read from. The list form is the same permutation written from the top bit down.

#include "job/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

inline constexpr unsigned kByteDataLines = 8;
inline constexpr unsigned kWordDataLines = 16;
inline constexpr unsigned kMaxAddressLines = 32;

enum class LineKind { Data, Address };

// How the lines were written: a list in MAME's order, a wiring table of BOARD=CHIP pairs, or
// one pair of lines to exchange.
enum class LineForm { List, Wiring, Swap };

// The two directions: a dump read from the chip becomes what the board's CPU sees, or an
// image as the CPU sees it becomes the bytes to burn.
enum class LineDirection { FromChip, ToChip };

// What the user gave, as typed.
struct LineRequest {
    unsigned dataLines = kByteDataLines;    // 8 or 16
    std::optional<std::string> dataList;    // "7,6,5,4,3,2,0,1", "15-8,7-0"
    std::optional<std::string> addressList; // "16,15,14,…,0,1"
    std::vector<std::string> wirings;       // each "A1=A13,A13=A1,D0=D7,…"
    std::vector<std::string> swaps;         // each "A14,A15" or "D0,D1", applied in order
};

// The permutations, from the chip to the board; empty where the lines stay straight.
struct LineMap {
    unsigned dataLines = kByteDataLines;
    std::vector<unsigned> data;    // dataLines entries, or none
    std::vector<unsigned> address; // n entries (1 ≤ n ≤ 32), or none

    bool operator==(const LineMap&) const = default;
};

// Why a request cannot be run, and which facts each fault names.
enum class LineFault {
    BadEntry,   // text: an entry that is not a line number, a range or a pair of lines
    Count,      // count entries given, expected wanted (0 for address lists: 1 to 32)
    OutOfRange, // line is beyond the expected lines of its kind
    Repeated,   // the lines in twice appear more than once and those in missing never
    BlockSize,  // expected lines make blocks of 2^expected bytes; blockBytes is no multiple
    BoardTwice, // board line `line` is named twice, to chip pins first and second
    PinTwice,   // chip pin `line` is reached from board lines first and second
    MixedKinds, // text pairs an address line with a data line
    MixedForms, // a list and wiring pairs (or swaps) both give the kind's lines
    SameLine,   // text: a swap of a line with itself
    OddWords,   // 16 data lines, and blockBytes is not a whole number of words
};

// The facts of one fault; those the fault names are set, the others stay zero or empty.
struct LineFacts {
    LineFault fault = LineFault::BadEntry;
    LineForm form = LineForm::List;
    LineKind kind = LineKind::Data;
    std::string text;
    std::uint64_t count = 0;
    unsigned expected = 0;
    unsigned line = 0;
    unsigned first = 0;
    unsigned second = 0;
    std::vector<unsigned> twice;
    std::vector<unsigned> missing;
    std::uint64_t blockBytes = 0;
};

// what() states the facts in words without naming any option; a face adds where they were
// typed and how to write them.
class LineError : public JobError {
  public:
    explicit LineError(LineFacts facts);
    const LineFacts& facts() const { return facts_; }

  private:
    LineFacts facts_;
};

// Reads and checks a request; throws LineError.
LineMap readLineMap(const LineRequest& request);

// The inverse permutation: apply(inverse(from), apply(from, x)) == x.
std::vector<unsigned> inversePermutation(const std::vector<unsigned>& from);
LineMap inverse(const LineMap& map);

// A permutation in MAME's list order (the source of the top bit first), and back.
std::vector<unsigned> listOrder(const std::vector<unsigned>& from);

// Bit k of the result is bit from[k] of value.
std::uint64_t applyPermutation(const std::vector<unsigned>& from, std::uint64_t value);

// Throws LineError unless a block of blockBytes bytes is whole words (OddWords, with 16 data
// lines) and whole 2^n-byte blocks of the address permutation (BlockSize).
void checkLineBlock(const LineMap& map, std::uint64_t blockBytes);

} // namespace morvane
