/*
 * Builds the text of a PatchError from whichever parts are known, and formats the offsets and CRCs
 * that messages show.
 */
#include "ops/patch/patch_error.h"

#include <cstdio>

namespace morvane::ops::patch {

namespace {
std::string wording(const std::optional<std::uint64_t>& offset, const std::string& detail,
                    const std::string& path) {
    std::string text;
    if (!path.empty()) {
        text += path + ": ";
    }
    if (offset) {
        text += "offset " + hexOffset(*offset) + ": ";
    }
    return text + detail;
}
} // namespace

// The base is initialised first, so the message is built before `detail` and `path` are moved
// from. The bare detail is kept too, which lets at() build a fresh message with a path and no
// doubled prefix.
PatchError::PatchError(Fault fault, std::optional<std::uint64_t> offset, std::string detail,
                       std::string path)
    : JobError(wording(offset, detail, path)), fault(fault), offset(offset),
      detail(std::move(detail)), path(std::move(path)) {}

std::string hexOffset(std::uint64_t value) {
    // Room for 0x, 16 digits and the final NUL, 19 bytes in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string crcText(std::uint32_t crc) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}

} // namespace morvane::ops::patch
