/*
 * Recognises a patch by its first bytes and dispatches to the reader and applier of its format
 * through one table. readFacts detects the format and lets that row's reader fill a PatchFacts;
 * applyPatch later picks the row by the format stored there, without detecting again. The facts
 * must therefore come from the same patch that is being applied.
 */
#include "ops/patch/patch_format.h"

#include "ops/patch/formats.h"
#include "ops/patch/patch_error.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace morvane::ops::patch {

namespace {

using ReadFacts = PatchFacts (*)(const ByteReader&, Format);
using Apply = ApplyResult (*)(const PatchFacts&, const ByteReader&, const ByteReader&, ByteOut*,
                              const ApplyOptions&);

struct FormatEntry {
    Format format;
    std::string_view id;
    // Compared at its full length. A magic that ends in a zero byte needs the sv suffix in the
    // table, as a plain literal would stop before the zero and match too much.
    std::string_view magic;
    ReadFacts read;
    Apply apply;
};

using namespace std::string_view_literals;

// The one table: detection (longest magic first where one begins another), reading, applying.
constexpr std::array<FormatEntry, 8> kFormats{{
    {Format::Ips32, "ips32", "IPS32", readIpsFacts, applyIps},
    {Format::Ips, "ips", "PATCH", readIpsFacts, applyIps},
    {Format::Ups, "ups", "UPS1", readUpsFacts, applyUps},
    {Format::Bps, "bps", "BPS1", readBpsFacts, applyBps},
    {Format::Ppf1, "ppf1", "PPF10\x00"sv, readPpfFacts, applyPpf},
    {Format::Ppf2, "ppf2", "PPF20\x01", readPpfFacts, applyPpf},
    {Format::Ppf3, "ppf3", "PPF30\x02", readPpfFacts, applyPpf},
    {Format::Vcdiff, "vcdiff", "\xD6\xC3\xC4\x00"sv, readVcdiffFacts, applyVcdiff},
}};

// The search result is dereferenced without a test for the end, so each Format value needs a row
// in kFormats.
const FormatEntry& entryOf(Format format) {
    return *std::find_if(kFormats.begin(), kFormats.end(),
                         [&](const FormatEntry& entry) { return entry.format == format; });
}

// Also the number of bytes detection reads, so it must not fall below the longest magic, now 6
// bytes.
constexpr std::size_t kShownBytes = 8;

} // namespace

std::string_view formatId(Format format) {
    return entryOf(format).id;
}

Format detectFormat(const ByteReader& patch) {
    std::array<std::uint8_t, kShownBytes> head{};
    const std::size_t have =
        static_cast<std::size_t>(std::min<std::uint64_t>(patch.size(), head.size()));
    // A patch shorter than that is read as far as it goes; an empty one gives an empty view, which
    // matches no magic and falls through to the throw.
    patch.readAt(0, std::span(head).first(have));
    const std::string_view start(reinterpret_cast<const char*>(head.data()), have);
    for (const FormatEntry& entry : kFormats) {
        if (start.starts_with(entry.magic)) {
            return entry.format;
        }
    }
    std::string shown;
    for (std::size_t k = 0; k < have; ++k) {
        // A space, two digits and the NUL; the first byte goes without the space.
        char text[4];
        std::snprintf(text, sizeof text, "%s%02X", k ? " " : "", head[k]);
        shown += text;
    }
    throw PatchError(PatchError::Fault::NotAPatch, std::nullopt,
                     have ? "not a patch (starts " + shown +
                                "); IPS, IPS32, UPS, BPS, PPF and VCDIFF are read"
                          : std::string("not a patch (the file is empty)"));
}

PatchFacts readFacts(const ByteReader& patch) {
    const Format format = detectFormat(patch);
    return entryOf(format).read(patch, format);
}

// A source size alone does not count, and IPS facts carry neither field, so IPS gives false.
// VCDIFF gives true by its format, whatever the facts hold.
bool carriesSourceCheck(const PatchFacts& facts) {
    return facts.sourceCrc.has_value() || facts.blockCheckAt.has_value() ||
           facts.format == Format::Vcdiff;
}

std::uint64_t farthestReadBack(const PatchFacts& facts, const ByteReader& patch) {
    switch (facts.format) {
    case Format::Bps:
        return bpsReachBack(facts, patch);
    case Format::Vcdiff:
        return vcdiffReachBack(facts, patch);
    // A new format that copies from its own output needs a case above, or it would be reported as
    // never reading back.
    default:
        return 0;
    }
}

ApplyResult applyPatch(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                       ByteOut* sink, const ApplyOptions& options) {
    return entryOf(facts.format).apply(facts, patch, source, sink, options);
}

} // namespace morvane::ops::patch
