#pragma once

#include <string>
#include <string_view>

namespace morvane::cli {

// The names the standard streams go by in messages; "-" on the command line.
inline constexpr std::string_view kStandardInputName = "standard input";
inline constexpr std::string_view kStandardOutputName = "standard output";
// A source or result path as messages name it: "standard input" or "standard output" for "-".
std::string sourceName(const std::string& path);
std::string resultName(const std::string& path);

} // namespace morvane::cli
