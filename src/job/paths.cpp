#include "job/paths.h"

namespace morvane {

std::string_view fileNamePart(std::string_view path) {
    const auto slash = path.rfind(kPathSeparator);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string directoryPart(std::string_view path) {
    const auto slash = path.rfind(kPathSeparator);
    if (slash == std::string_view::npos) {
        return ".";
    }
    return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

} // namespace morvane
