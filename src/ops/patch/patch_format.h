#pragma once

// The patch formats read here, told apart by their content, and what a patch says about its
// source and target before the ROM is read.

#include "ops/patch/byte_io.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::ops::patch {

enum class Format { Ips, Ips32, Ups, Bps, Ppf1, Ppf2, Ppf3, Vcdiff };

// "ips", "ips32", "ups", "bps", "ppf1", "ppf2", "ppf3", "vcdiff".
std::string_view formatId(Format format);

// The format from the patch's first bytes; PatchError::NotAPatch naming them otherwise.
Format detectFormat(const ByteReader& patch);

// VCDIFF's secondary compressors (xdelta3's numbers).
enum class Secondary : std::uint8_t { None = 0, Djw = 1, Lzma = 2, Fgk = 16 };

struct PatchFacts {
    Format format = Format::Ips;
    // BPS and UPS: both sizes and CRCs; PPF2: the source size; VCDIFF: none.
    std::optional<std::uint64_t> sourceSize;
    std::optional<std::uint32_t> sourceCrc;
    std::optional<std::uint64_t> targetSize;
    std::optional<std::uint32_t> targetCrc;
    std::uint32_t patchCrc = 0; // BPS and UPS, checked
    std::string metadata;       // BPS
    std::string description;    // PPF
    // PPF2/3's block check: 1024 bytes that the source holds at `blockCheckAt`.
    std::optional<std::uint64_t> blockCheckAt;
    std::vector<std::uint8_t> blockCheck;
    bool undoData = false; // PPF3
    std::string appHeader; // VCDIFF (xdelta3's)
    Secondary secondary = Secondary::None;
    std::uint64_t bodyBegin = 0; // where the records, hunks, actions or windows start
    std::uint64_t bodyEnd = 0;   // and end (before a footer or trailer)
};

// Reads the header (and the footer's CRCs), checking the patch's own CRC-32 (BPS, UPS).
PatchFacts readFacts(const ByteReader& patch);

// Whether the format has a source check of its own (a size and CRC-32, or PPF's block check).
bool carriesSourceCheck(const PatchFacts& facts);

struct ApplyOptions {
    bool reverse = false; // UPS: target back to source
    bool undo = false;    // PPF3: write the undo bytes
    std::size_t historyBytes = OutStream::kDefaultHistoryBytes;
    FarReader far;                       // the result's older bytes
    const ByteReader* compare = nullptr; // collect the ranges that differ from it
    std::uint64_t maxWindowBytes = std::uint64_t{64} << 20; // VCDIFF
};

struct ApplyResult {
    std::uint64_t bytes = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t actions = 0; // records, hunks, actions or instructions
    // The ranges the patch wrote (records, XOR runs) or, with ApplyOptions::compare, changed.
    std::vector<Span64> changes;
    std::uint64_t grown = 0; // bytes past the source's end
    std::uint64_t windows = 0;
    bool adler32 = false; // VCDIFF windows checked with xdelta3's Adler-32
};

// How many bytes back from the end of what is written the patch reads at most (0 for formats
// that never read the result); a fault reads as the largest value and is named by the apply.
std::uint64_t farthestReadBack(const PatchFacts& facts, const ByteReader& patch);

// Applies the patch to `source` into `sink` (none: a dry run), checking what the format
// promises of the result (BPS and UPS: its size and CRC-32; VCDIFF: every window's Adler-32).
// The source's own check is the caller's (the repair search chooses the source).
ApplyResult applyPatch(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                       ByteOut* sink, const ApplyOptions& options = {});

} // namespace morvane::ops::patch
