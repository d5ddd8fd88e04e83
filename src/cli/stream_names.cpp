#include "cli/stream_names.h"

namespace morvane::cli {

std::string sourceName(const std::string& path) {
    return path == "-" ? std::string(kStandardInputName) : path;
}

std::string resultName(const std::string& path) {
    return path == "-" ? std::string(kStandardOutputName) : path;
}

} // namespace morvane::cli
