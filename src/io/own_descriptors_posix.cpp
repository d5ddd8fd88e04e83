// The names of the process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) on Linux
// and other POSIX systems.

#include "io/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace morvane::platform {
namespace {

namespace fs = std::filesystem;

// Links followed at most from the path given, as the kernel's own limit for one lookup.
constexpr int kMaxLinkHops = 40;

struct StandardName {
    std::string_view name;
    int number;
};
constexpr std::array<StandardName, 3> kStandardNames = {{
    {"stdin", STDIN_FILENO},
    {"stdout", STDOUT_FILENO},
    {"stderr", STDERR_FILENO},
}};

std::optional<int> decimal(std::string_view text) {
    int value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Whether a component of /proc names this process: "self", "thread-self" or its own id.
bool namesThisProcess(std::string_view component) {
    if (component == "self" || component == "thread-self") {
        return true;
    }
    const std::optional<int> id = decimal(component);
    return id && *id == static_cast<int>(::getpid());
}

// The descriptor an absolute, normalised path names by its spelling alone.
std::optional<int> descriptorSpelled(const fs::path& path) {
    std::vector<std::string> parts;
    for (const fs::path& part : path) {
        parts.push_back(part.string());
    }
    if (parts.size() < 3 || parts[0] != "/") {
        return std::nullopt;
    }
    if (parts[1] == "dev") {
        if (parts.size() == 3) {
            for (const StandardName& standard : kStandardNames) {
                if (parts[2] == standard.name) {
                    return standard.number;
                }
            }
            return std::nullopt;
        }
        if (parts.size() == 4 && parts[2] == "fd") {
            return decimal(parts[3]);
        }
        return std::nullopt;
    }
    if (parts[1] != "proc" || !namesThisProcess(parts[2])) {
        return std::nullopt;
    }
    // /proc/P/fd/N, or /proc/P/task/T/fd/N: a thread of this process shares its descriptors.
    if (parts.size() == 5 && parts[3] == "fd") {
        return decimal(parts[4]);
    }
    if (parts.size() == 7 && parts[3] == "task" && decimal(parts[4]) && parts[5] == "fd") {
        return decimal(parts[6]);
    }
    return std::nullopt;
}

// Whether a file name can be the last part of a descriptor's name.
bool mayNameDescriptor(std::string_view name) {
    for (const StandardName& standard : kStandardNames) {
        if (name == standard.name) {
            return true;
        }
    }
    return decimal(name).has_value();
}

// `path` with its directory resolved (links, "..", the working directory); nothing when the
// directory cannot be resolved.
std::optional<fs::path> withRealDirectory(const fs::path& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(path.parent_path().c_str(), nullptr), &std::free);
    if (!real) {
        return std::nullopt;
    }
    return fs::path(real.get()) / path.filename();
}

} // namespace

std::optional<int> ownDescriptorNamed(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    // Kept as spelled for the lookups, where ".." after a link is the kernel's to resolve; only
    // the spelling checked is normalised.
    fs::path current = fs::absolute(fs::path(path), error);
    if (error) {
        return std::nullopt;
    }
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        if (const std::optional<int> number = descriptorSpelled(current.lexically_normal())) {
            return number;
        }
        // A name reached through linked directories (/dev/fd leads to /proc/self/fd, which
        // resolves to /proc/PID/fd).
        if (mayNameDescriptor(current.filename().string())) {
            if (const std::optional<fs::path> real = withRealDirectory(current)) {
                if (const std::optional<int> number = descriptorSpelled(*real)) {
                    return number;
                }
            }
        }
        // Anything but a readable link ends the search.
        const fs::path next = fs::read_symlink(current, error);
        if (error || next.empty()) {
            return std::nullopt;
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return std::nullopt;
}

DescriptorAccess descriptorAccess(int number) {
    const int flags = ::fcntl(number, F_GETFL);
    if (flags < 0) {
        return DescriptorAccess::Closed;
    }
    return (flags & O_ACCMODE) == O_RDONLY ? DescriptorAccess::ReadOnly
                                           : DescriptorAccess::Writable;
}

File duplicateDescriptor(int number, const std::string& path) {
    File file(::fcntl(number, F_DUPFD_CLOEXEC, 0));
    if (!file.isOpen()) {
        throwFileError(errno, FileAction::Open, path);
    }
    return file;
}

} // namespace morvane::platform
