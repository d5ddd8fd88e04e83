#pragma once

// Formats that only overwrite (IPS, IPS32, PPF): records, each a run of bytes written at an
// offset, applied in file order so that a later record wins. The result is produced front to
// back: each chunk of the source with the records over it laid on top, so the records may
// come in any order and the result never needs to be held.

#include "ops/patch/byte_io.h"
#include "ops/patch/patch_format.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::ops::patch {

struct WriteRecord {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t dataAt = 0;         // the bytes' offset in the patch
    std::optional<std::uint8_t> fill; // an RLE record's value instead
};

// Writes the source (00 past its end) with `records` over it, `size` bytes in all.
ApplyResult applyRecords(std::span<const WriteRecord> records, const ByteReader& patch,
                         const ByteReader& source, std::uint64_t size, ByteOut* sink);

} // namespace morvane::ops::patch
