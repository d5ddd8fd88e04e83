#pragma once

#include <string>

namespace morvane::cli {

// `path` as one word of this system's shell: as it is when it holds nothing the shell would
// take apart, else quoted.
std::string shellWord(const std::string& path);

} // namespace morvane::cli
