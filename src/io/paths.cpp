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

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Links followed in a row before a path counts as unresolvable, as the system itself counts.
constexpr int kLinkHops = 40;

} // namespace

fs::path toFsPath(std::string_view path) {
    return fs::path(std::u8string(path.begin(), path.end()));
}

std::string fromFsPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string sameFileKey(const std::string& path) {
    std::error_code error;
    fs::path resolved = toFsPath(path);
    // A link to an entry that does not exist yet (a result still waiting) is followed here:
    // weakly_canonical would keep the link's own name.
    for (int hop = 0; hop < kLinkHops && fs::is_symlink(fs::symlink_status(resolved, error));
         ++hop) {
        const fs::path target = fs::read_symlink(resolved, error);
        if (error) {
            return {};
        }
        resolved = target.is_absolute() ? target : resolved.parent_path() / target;
    }
    resolved = fs::weakly_canonical(resolved, error);
    return error ? std::string() : fromFsPath(resolved);
}

std::string resultKey(const std::string& path) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(toFsPath(directoryPart(path)), error);
    if (error) {
        return {};
    }
    return fromFsPath(resolved) + kPathSeparator + std::string(fileNamePart(path));
}

} // namespace morvane
