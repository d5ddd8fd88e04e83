#include "cli/shell_word.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace morvane::cli {
namespace {

// Characters a shell takes as they are in a word. On Windows (cmd.exe, PowerShell) these are
// the backslash and a drive's colon too, and a name is quoted with double quotes, which a Windows
// name never holds; a POSIX shell gets single quotes, a quote inside as '\''.
#ifdef _WIN32
constexpr std::string_view kPlainPunctuation = "-_./\\:+=,@";
#else
constexpr std::string_view kPlainPunctuation = "-_./:+=,@%";
#endif

} // namespace

std::string shellWord(const std::string& path) {
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               kPlainPunctuation.find(c) != std::string_view::npos;
    });
    if (plain) {
        return path;
    }
#ifdef _WIN32
    return '"' + path + '"';
#else
    std::string quoted = "'";
    for (const char c : path) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
#endif
}

} // namespace morvane::cli
