/*
 * Cuts a file name in two at its last dot, both halves being views into the caller's text.
 */
#include "job/file_name.h"

namespace morvane {
namespace {

// Where the extension's dot is, or npos.
std::size_t extensionDot(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == 0 ? std::string_view::npos : dot;
}

} // namespace

std::string_view nameExtension(std::string_view name) {
    const std::size_t dot = extensionDot(name);
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string_view nameStem(std::string_view name) {
    // With no extension the count is npos, which keeps the whole name.
    return name.substr(0, extensionDot(name));
}

} // namespace morvane
