#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// The size of the directory entry at `path` (a symlink followed), or nothing when there is
// none. A block device measures as the size of its contents; other entries that are not
// regular files (directories, FIFOs, character devices) have size 0. Nothing is read and
// nothing waits.
std::optional<std::uint64_t> probeFileSize(const std::string& path);

// True when `path` names an existing entry that is not a directory.
bool namesFile(const std::string& path);

// The number in the warning for a size that is not a multiple of 4: 2 for odd sizes, 4 for
// even ones; 0 when the size is a multiple of 4 and no warning is due.
int sizeWarningNumber(std::uint64_t size);

// "The file size is not a multiple of N!"
std::string sizeWarningText(int number);

// The hint of the End field: "File size: " + the size in hex + "(hex)".
std::string fileSizeHint(std::uint64_t size);

} // namespace morvane
