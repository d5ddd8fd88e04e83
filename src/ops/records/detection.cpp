#include "ops/records/detection.h"

#include "ops/records/decoder.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace morvane::ops {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A record format needs this many valid records at the start (one when it is the end record,
// or when it is the whole file).
constexpr std::size_t kRecordsToSee = 2;

bool isTextByte(std::uint8_t b) {
    return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\r' || b == '\n';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

class NoSink final : public HexRecordSink {
  public:
    void data(std::uint64_t, std::span<const std::uint8_t>, std::uint64_t) override {}
};

// Whether `lines` read as the start of a file in `format`, by the reader's own checks.
bool startsAs(ImageFormat format, const std::vector<std::string>& lines, bool wholeFile) {
    // Checksums are not asked for: a wrong one is the reader's error to report with its line,
    // not a reason to take a record file for a binary and convert its text.
    HexDecoder decoder(format, {.ignoreChecksums = true});
    NoSink sink;
    try {
        for (const std::string& line : lines) {
            const std::string text = line + "\n";
            decoder.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, sink);
        }
    } catch (const HexError&) {
        return false;
    }
    const HexReadFacts& facts = decoder.facts();
    switch (format) {
    case ImageFormat::TiTxt:
        // An @address line, then a line of data.
        return lines.size() == kRecordsToSee && facts.dataRecords == 1;
    default:
        return facts.records == kRecordsToSee ||
               (facts.records == 1 && (facts.ended || (wholeFile && lines.size() == 1)));
    }
}

} // namespace

ImageFormat detectFormat(std::span<const std::uint8_t> probe, bool whole) {
    if (probe.size() >= kByteOrderMark.size() &&
        std::equal(
            kByteOrderMark.begin(), kByteOrderMark.end(), probe.begin(),
            [](char mark, std::uint8_t b) { return static_cast<std::uint8_t>(mark) == b; })) {
        probe = probe.subspan(kByteOrderMark.size());
    }
    if (probe.empty() || !std::all_of(probe.begin(), probe.end(), isTextByte)) {
        return ImageFormat::Binary;
    }
    // The first non-blank lines, each complete: the probe's last line counts only when the
    // probe is the whole file.
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (lines.size() < kRecordsToSee && pos < probe.size()) {
        std::size_t end = pos;
        while (end < probe.size() && probe[end] != '\n' && probe[end] != '\r') {
            ++end;
        }
        if (end == probe.size() && !whole) {
            break;
        }
        std::string line(probe.begin() + static_cast<std::ptrdiff_t>(pos),
                         probe.begin() + static_cast<std::ptrdiff_t>(end));
        if (!std::all_of(line.begin(), line.end(), isBlank)) {
            lines.push_back(std::move(line));
        }
        pos = end + 1;
    }
    if (lines.empty()) {
        return ImageFormat::Binary;
    }
    const auto first = lines.front().find_first_not_of(" \t");
    const char lead = lines.front()[first];
    const ImageFormat candidate = lead == ':'   ? ImageFormat::IntelHex
                                  : lead == 'S' ? ImageFormat::SRecord
                                  : lead == '@' ? ImageFormat::TiTxt
                                                : ImageFormat::Binary;
    if (candidate != ImageFormat::Binary && startsAs(candidate, lines, whole)) {
        return candidate;
    }
    return ImageFormat::Binary;
}

} // namespace morvane::ops
