#include "io/paths.h"

namespace morvane {
namespace {

// A drive letter's colon ("C:"), where the platform has drives.
constexpr char kDriveSeparator = ':';
constexpr bool kHasDrives = kPathSeparators.find(kDriveSeparator) != std::string_view::npos;

} // namespace

std::string_view fileNamePart(std::string_view path) {
    const auto last = path.find_last_of(kPathSeparators);
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::string directoryPart(std::string_view path) {
    const auto last = path.find_last_of(kPathSeparators);
    if (last == std::string_view::npos) {
        return ".";
    }
    if (kHasDrives && path[last] == kDriveSeparator) {
        // "C:name": the drive's current directory, which "C:" alone would not stay once joined.
        return std::string(path.substr(0, last + 1)) + ".";
    }
    if (last == 0 || (kHasDrives && path[last - 1] == kDriveSeparator)) {
        return std::string(path.substr(0, last + 1)); // a root: "/", "\" or "C:\"
    }
    return std::string(path.substr(0, last));
}

} // namespace morvane
