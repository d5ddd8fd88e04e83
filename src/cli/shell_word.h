#pragma once

#include <string>

namespace morvane::cli {

// A path as a word of the user's shell, quoted only when it needs to be, so that a printed
// command can be pasted as it is.
std::string shellWord(const std::string& path);

} // namespace morvane::cli
