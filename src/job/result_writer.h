#pragma once

#include "job/paths.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace morvane {

// targetDir + separator + the source's name part + "." + the job code as three hex digits.
// The separator is added even when targetDir already ends in one.
std::string resultPath(std::string_view sourcePath, std::string_view targetDir,
                       std::uint16_t jobCode);

// Writes `bytes` as the file at `path`, replacing an earlier file of that name. The data goes
// to a temporary file in the same directory, is flushed to disk and then renamed over the
// name, so a failed write leaves no partial file and keeps an earlier result intact. An
// existing file without write permission is refused ("File access denied"), also for root.
void writeResult(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace morvane
