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

#include <filesystem>

namespace morvane {

// A UTF-8 path as the standard library's path, and back (the library's native text is UTF-16
// on Windows, so a narrow string would go through the ANSI code page).
std::filesystem::path toFsPath(std::string_view path);
std::string fromFsPath(const std::filesystem::path& path);

// One spelling for every path that leads to the same entry (links and "." and ".." resolved as
// far as the path exists, a link to an entry that does not exist yet followed too); empty when
// the path cannot be resolved.
std::string sameFileKey(const std::string& path);

// One spelling of a result's path: its directory resolved, its own name as given (a symlink
// there is replaced by a result, not followed); empty when the directory cannot be resolved.
std::string resultKey(const std::string& path);

} // namespace morvane
