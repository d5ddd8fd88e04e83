#pragma once

// Each format's reader and applier, behind the one table of patch_format.cpp.

#include "ops/patch/patch_format.h"

namespace morvane::ops::patch {

PatchFacts readIpsFacts(const ByteReader& patch, Format format);
ApplyResult applyIps(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                     ByteOut* sink, const ApplyOptions& options);
PatchFacts readUpsFacts(const ByteReader& patch, Format format);
ApplyResult applyUps(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                     ByteOut* sink, const ApplyOptions& options);
PatchFacts readBpsFacts(const ByteReader& patch, Format format);
ApplyResult applyBps(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                     ByteOut* sink, const ApplyOptions& options);
PatchFacts readPpfFacts(const ByteReader& patch, Format format);
ApplyResult applyPpf(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                     ByteOut* sink, const ApplyOptions& options);
PatchFacts readVcdiffFacts(const ByteReader& patch, Format format);
ApplyResult applyVcdiff(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                        ByteOut* sink, const ApplyOptions& options);

// How far back into the result the patch reads (BPS's TargetCopy, VCDIFF's target segments).
std::uint64_t bpsReachBack(const PatchFacts& facts, const ByteReader& patch);
std::uint64_t vcdiffReachBack(const PatchFacts& facts, const ByteReader& patch);

// BPS's and UPS's footer: the three CRC-32s, and the patch's own checked.
void readCrcFooter(const ByteReader& patch, PatchFacts& facts, std::uint64_t minimumSize);

} // namespace morvane::ops::patch
