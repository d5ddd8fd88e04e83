#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The platform's path separator and the two halves of a path it divides. A Windows build
// would add '\\' and ':' here; everything that splits a path uses these.
inline constexpr char kPathSeparator = '/';

// Everything after the last separator (the whole path when it has none).
std::string_view fileNamePart(std::string_view path);

// Everything before the last separator: "." when there is none, the root for "/name".
std::string directoryPart(std::string_view path);

} // namespace morvane
