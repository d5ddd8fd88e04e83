#pragma once

// Hex text and numbers: the fields' digits, byte offsets, the command line's hex arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// The value of a hex field: one to eight significant hex digits in either case, read as a
// 32-bit pattern (eight digits with the top bit set give a negative number). Empty text, a
// blank, a sign, any other character, or more than eight significant digits read as 0.
std::int32_t hexTextValue(std::string_view text);

// The value of one hex digit (either case), or -1.
int hexTextDigit(char c);

// True when `text` is a hex number that hexTextValue reads as written (not the 0 of bad text).
bool isHexText(std::string_view text);

// A byte offset as hex text: one to sixteen significant hex digits in either case, read as an
// unsigned 64-bit number. Nothing for any other text (empty, a blank, a sign, more digits).
std::optional<std::uint64_t> parseHexOffset(std::string_view text);

// A hex number as the command line takes it: an optional "0x" or "0X" prefix, then one to
// `maxDigits` (at most 16) significant hex digits. Nothing for any other text.
std::optional<std::uint64_t> parseHexArgument(std::string_view text, int maxDigits);

// Upper-case hex digits, zero-padded on the left to at least `minDigits`, never cut; at least
// one digit. Pass a negative 32-bit value as std::uint32_t to get its eight digits.
std::string hexTextForm(std::uint64_t value, int minDigits = 0);

// True for the characters a hex field lets the user type: backspace and hex digits.
bool isHexFieldKey(char32_t character);

} // namespace morvane
