#include "io/file_probe.h"

#include "io/platform.h"
#include "job/errors.h"
#include "job/hex_text.h"

namespace morvane {

namespace {
constexpr std::uint64_t kWarnModulus = 4;
}

std::optional<std::uint64_t> probeFileSize(const std::string& path) {
    const std::optional<FileStatus> entry = platform::targetStatus(path);
    if (!entry) {
        return std::nullopt;
    }
    if (entry->kind == FileKind::BlockDevice) {
        // A device entry records no size; the open device knows where its end lies. An open
        // that fails (no permission) leaves the size unknown, as 0.
        try {
            const platform::File device = platform::openForReading(path, false);
            return platform::status(device, path).size;
        } catch (const JobError&) {
            return 0;
        }
    }
    return entry->kind == FileKind::Regular ? entry->size : 0;
}

bool namesFile(const std::string& path) {
    const std::optional<FileStatus> entry = platform::targetStatus(path);
    return entry && entry->kind != FileKind::Directory;
}

int sizeWarningNumber(std::uint64_t size) {
    const auto r = static_cast<int>(size % kWarnModulus);
    return r == 0 ? 0 : r - (r & 1) * r + 2;
}

std::string sizeWarningText(int number) {
    return "The file size is not a multiple of " + std::to_string(number) + "!";
}

std::string fileSizeHint(std::uint64_t size) {
    return "File size: " + hexTextForm(size) + "(hex)";
}

} // namespace morvane
