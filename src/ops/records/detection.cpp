#include "ops/records/detection.h"

#include <algorithm>
#include <string_view>

namespace morvane::ops {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isTextByte(std::uint8_t b) {
    return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\r' || b == '\n';
}
bool isSpace(std::uint8_t b) {
    return b == ' ' || b == '\t' || b == '\r' || b == '\n';
}
bool isDigit(std::uint8_t b) {
    return b >= '0' && b <= '9';
}

} // namespace

ImageFormat detectFormat(std::span<const std::uint8_t> probe) {
    if (probe.size() >= kByteOrderMark.size() &&
        std::equal(
            kByteOrderMark.begin(), kByteOrderMark.end(), probe.begin(),
            [](char mark, std::uint8_t b) { return static_cast<std::uint8_t>(mark) == b; })) {
        probe = probe.subspan(kByteOrderMark.size());
    }
    if (!std::all_of(probe.begin(), probe.end(), isTextByte)) {
        return ImageFormat::Binary;
    }
    // Text that leads with a record's mark is taken as records, valid or not: whether they are
    // is the reader's to say, at the line and column of the first fault. A damaged record file
    // taken for a binary would be converted, split or summed as its text.
    const auto lead = std::find_if_not(probe.begin(), probe.end(), isSpace);
    if (lead == probe.end()) {
        return ImageFormat::Binary;
    }
    switch (*lead) {
    case ':':
        return ImageFormat::IntelHex;
    case '@':
        return ImageFormat::TiTxt;
    case 'S':
        return lead + 1 != probe.end() && isDigit(lead[1]) ? ImageFormat::SRecord
                                                           : ImageFormat::Binary;
    default:
        return ImageFormat::Binary;
    }
}

} // namespace morvane::ops
