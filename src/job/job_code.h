#pragma once

#include <cstdint>
#include <string>

namespace morvane {

// Page index × 256 + option code; the result file's extension.
inline constexpr std::uint16_t jobCode(int pageIndex, int optionCode) {
    return static_cast<std::uint16_t>(pageIndex * 256 + optionCode);
}

inline constexpr int kJobCodeDigits = 3;

// The job code as the extension: upper-case hex, at least three digits ("503").
std::string jobCodeText(std::uint16_t code);

} // namespace morvane
