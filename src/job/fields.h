#pragma once

// The window's hex fields: the digits a user may type, and the normal forms a field takes when
// it is left. The command line takes the same digit limits for its operands.

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

// The normal forms a hex field takes when it is left. `size` is the source file's size as
// measured when it was chosen.
namespace field {

// The most hex digits a user may type: into the Logic operand, and into the other fields
// (Replace's operands and the block bounds). The command line takes the same.
inline constexpr int kOperandTypedLength = 4;
inline constexpr int kValueTypedLength = 8;

// Minimum digits of the Logic operand and of Replace's operands in word and long mode.
inline constexpr int kWordDigits = 4;
inline constexpr int kLongDigits = 8;
// Block bounds are kept on multiples of this many bytes.
inline constexpr std::uint64_t kBoundAlignment = 4;

// An operand: "0" for the value 0, else the value with at least `minDigits` digits.
std::string operandText(std::string_view text, int minDigits);

// The block bounds are unsigned byte offsets of up to 64 bits, so that files of any size can be
// worked on whole; their texts read as parseHexOffset reads them, bad text as 0. A user types
// at most kValueTypedLength digits, but the program writes sizes and bounds of any length.

// Begin: clamped to size − 4 (0 for a file shorter than 4 bytes), then aligned down to a
// multiple of 4.
std::uint64_t boundedBegin(std::uint64_t begin, std::uint64_t size);
std::string beginText(std::string_view text, std::uint64_t size);

// End: aligned down to a multiple of 4, raised to Begin + 4 when at or below Begin, then
// clamped to the size. Begin is read from its field as it stands.
std::uint64_t boundedEnd(std::uint64_t begin, std::uint64_t end, std::uint64_t size);
std::string endText(std::string_view beginText, std::string_view text, std::uint64_t size);

} // namespace field

} // namespace morvane
