/*
 * Builds the patched image in one forward pass. An index sorted by offset feeds a list of the
 * records that reach into the current 1 MiB chunk, and that list is kept in file order, so
 * overlaps resolve as if the records were written one after another. Each chunk is filled from the
 * source, overlaid and put out before the next one begins.
 */
#include "ops/patch/positioned_writes.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace morvane::ops::patch {

namespace {
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
}

ApplyResult applyRecords(std::span<const WriteRecord> records, const ByteReader& patch,
                         const ByteReader& source, std::uint64_t size, ByteOut* sink) {
    ApplyResult result;
    result.actions = records.size();
    std::vector<std::size_t> byOffset(records.size());
    std::iota(byOffset.begin(), byOffset.end(), std::size_t{0});
    // Sorts indices and leaves the records in place, because an index is also the record's rank in
    // file order, which the active list needs again below.
    std::stable_sort(byOffset.begin(), byOffset.end(), [&](std::size_t a, std::size_t b) {
        return records[a].offset < records[b].offset;
    });
    OutStream out(sink, OutStream::kNoHistory);
    PageBuffer chunk(kChunkBytes);
    std::vector<std::size_t> active; // records that may reach into the chunk, in file order
    std::size_t next = 0;
    for (std::uint64_t begin = 0; begin < size; begin += kChunkBytes) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, size - begin));
        const std::uint64_t end = begin + length;
        const std::uint64_t fromSource =
            begin < source.size() ? std::min<std::uint64_t>(length, source.size() - begin) : 0;
        if (fromSource > 0) {
            source.readAt(begin, std::span(chunk).first(fromSource));
        }
        // The buffer still holds the previous chunk, so what lies past the source's end must be
        // cleared. With a size of 10 and a 6-byte source, bytes 6 to 9 become 0.
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(fromSource),
                  chunk.begin() + static_cast<std::ptrdiff_t>(length), std::uint8_t{0});
        std::erase_if(
            active, [&](std::size_t k) { return records[k].offset + records[k].length <= begin; });
        bool added = false;
        while (next < byOffset.size() && records[byOffset[next]].offset < end) {
            active.push_back(byOffset[next++]);
            added = true;
        }
        if (added) {
            // Restores file order after arrivals by offset: record 0 at offset 50 and record 1 at
            // offset 10 arrive as 1, 0, yet record 1 must be laid down last.
            std::sort(active.begin(), active.end());
        }
        for (const std::size_t k : active) {
            const WriteRecord& record = records[k];
            const std::uint64_t from = std::max(record.offset, begin);
            const std::uint64_t to = std::min(record.offset + record.length, end);
            if (from >= to) {
                continue;
            }
            std::uint8_t* at = chunk.data() + (from - begin);
            if (record.fill) {
                std::memset(at, *record.fill, static_cast<std::size_t>(to - from));
            } else {
                // A record that crosses a chunk border resumes at the matching data byte, hence
                // the added from - record.offset.
                patch.readAt(record.dataAt + (from - record.offset),
                             std::span(at, static_cast<std::size_t>(to - from)));
            }
        }
        out.put(std::span(chunk).first(length));
    }
    out.finish();
    for (const WriteRecord& record : records) {
        addRange(result.changes, {record.offset, std::min(record.offset + record.length, size)});
    }
    result.bytes = size;
    result.crc32 = out.crc32();
    result.grown = size > source.size() ? size - source.size() : 0;
    return result;
}

} // namespace morvane::ops::patch
