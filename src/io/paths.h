#pragma once

#include <string>
#include <string_view>

namespace morvane {

// How paths divide: on Windows a backslash, a slash and a drive's colon all end a directory
// part and a backslash joins; elsewhere only the slash does both. Everything that splits or
// joins a path uses these.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr std::string_view kPathSeparators = "\\/:";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kPathSeparators = "/";
#endif

// Everything after the last separator (the whole path when it has none).
std::string_view fileNamePart(std::string_view path);

// Everything before the last separator: "." when there is none, the root for "/name" (and on
// Windows "C:\" for "C:\name" and "C:." for "C:name", the current directory of drive C:), so
// that joining it, a separator and the file name part names the same file again.
std::string directoryPart(std::string_view path);

} // namespace morvane
