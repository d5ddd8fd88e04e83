#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvane::cli {

// The candidate closest to a mistyped `word` (by edits: insert, delete, change, swap of two
// neighbours), else the only candidate that begins with `word`; nothing when none is close
// enough to be what the user meant.
std::optional<std::string> closestMatch(std::string_view word,
                                        std::span<const std::string> candidates);

} // namespace morvane::cli
