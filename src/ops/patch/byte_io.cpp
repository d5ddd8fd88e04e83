/*
 * Buffered input and output for applying patches. BlockCache serves small reads of an image from
 * one block, while PatchCursor decodes a bounded part of a patch from front to back and throws a
 * PatchError with an offset when the data runs out or a number is too large. OutStream takes the
 * result in order, sums it, notes where it differs from a comparison image and passes it to an
 * optional sink; with history it also keeps recent bytes in a ring so that copies can read them
 * back. Its finish must follow the last write, or the tail stays in the buffer.
 */
#include "ops/patch/byte_io.h"

#include "ops/checksums/plain_sums.h"
#include "ops/patch/patch_error.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace morvane::ops::patch {

namespace {
constexpr std::size_t kCursorBytes = std::size_t{64} << 10;
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
// Two flush pieces at least: one may be waiting for the sink while older bytes stay readable.
constexpr std::size_t kMinHistoryBytes = 2 * kFlushBytes;
// Ten groups of seven bits are enough for 64 bits.
constexpr std::size_t kMaxNumberBytes = 10;
} // namespace

// Allocates at least one byte, so a size of 0 still yields a real pointer, while size_ keeps the
// size asked for.
PageBuffer::PageBuffer(std::size_t size)
    : bytes_(static_cast<std::uint8_t*>(
          ::operator new[](std::max<std::size_t>(size, 1), std::align_val_t{kAlignment}))),
      size_(size) {}

// Memory from the aligned new must go back through the delete with the same alignment.
void PageBuffer::Free::operator()(std::uint8_t* bytes) const noexcept {
    ::operator delete[](bytes, std::align_val_t{kAlignment});
}

// No bounds check: offset plus length must lie within bytes_.
void MemoryReader::readAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
    if (into.empty()) {
        return;
    }
    std::memcpy(into.data(), bytes_.data() + offset, into.size());
}

// The block starts at the requested offset, not at a multiple of the block size. The offset must
// not exceed the reader's size, or the subtraction wraps.
void BlockCache::load(std::uint64_t offset) {
    block_.resize(kBlockBytes);
    begin_ = offset;
    filled_ = std::min<std::uint64_t>(kBlockBytes, reader_.size() - offset);
    reader_.readAt(begin_, std::span(block_).first(filled_));
}

void BlockCache::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (into.empty()) {
        return;
    }
    // Large reads bypass the block and leave it as it was. What remains is under half a block, so
    // after a load it fits, provided the range lies inside the reader.
    if (into.size() >= kBlockBytes / 2) {
        reader_.readAt(offset, into);
        return;
    }
    if (offset < begin_ || offset + into.size() > begin_ + filled_) {
        load(offset);
    }
    std::memcpy(into.data(), block_.data() + (offset - begin_), into.size());
}

// The end is clamped to the patch, so a limit that is too large can't cause reads past it.
PatchCursor::PatchCursor(const ByteReader& patch, std::uint64_t begin, std::uint64_t end)
    : patch_(patch), offset_(begin), end_(std::min(end, patch.size())) {}

// Doesn't return; callers go straight on after their length check and rely on the throw.
void PatchCursor::truncated(std::uint64_t at, const char* what) const {
    throw PatchError(PatchError::Fault::Truncated, at,
                     std::string("the patch ends inside ") + what + " (cut short?)");
}

// Starts the window at the current offset and stops it at end_, so nothing beyond the cursor's
// part is read. Callers make sure that bytes are left.
void PatchCursor::fill() {
    buffer_.resize(kCursorBytes);
    bufferBegin_ = offset_;
    bufferFill_ = static_cast<std::size_t>(std::min<std::uint64_t>(kCursorBytes, end_ - offset_));
    patch_.readAt(bufferBegin_, std::span(buffer_).first(bufferFill_));
}

std::uint8_t PatchCursor::byte(const char* what) {
    if (offset_ >= end_) {
        truncated(offset_, what);
    }
    if (offset_ < bufferBegin_ || offset_ >= bufferBegin_ + bufferFill_) {
        fill();
    }
    return buffer_[offset_++ - bufferBegin_];
}

// All or nothing: the length is checked before the offset moves.
void PatchCursor::bytes(std::span<std::uint8_t> into, const char* what) {
    if (into.empty()) {
        return;
    }
    if (into.size() > left()) {
        truncated(offset_, what);
    }
    // A range wholly in the buffer is copied from there; otherwise it is read directly and the
    // buffer stays, to be refilled when byte or stream finds the offset outside it.
    if (offset_ >= bufferBegin_ && offset_ + into.size() <= bufferBegin_ + bufferFill_) {
        std::memcpy(into.data(), buffer_.data() + (offset_ - bufferBegin_), into.size());
    } else {
        patch_.readAt(offset_, into);
    }
    offset_ += into.size();
}

// Checks the whole field first, so an error points at its start. Bytes 01 02 give 258; a count
// above 8 would shift the first bytes out.
std::uint64_t PatchCursor::bigEndian(std::size_t count, const char* what) {
    const std::uint64_t start = offset_;
    if (count > left()) {
        truncated(start, what);
    }
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        value = value << 8 | byte(what);
    }
    return value;
}

std::uint64_t PatchCursor::littleEndian(std::size_t count, const char* what) {
    if (count > left()) {
        truncated(offset_, what);
    }
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        // Bytes 01 02 give 513. The count must not exceed 8, as a shift of 64 or more is
        // undefined.
        value |= std::uint64_t{byte(what)} << (8 * k);
    }
    return value;
}

void PatchCursor::skip(std::uint64_t count, const char* what) {
    if (count > left()) {
        truncated(offset_, what);
    }
    // Only the offset moves; nothing is read until the next access.
    offset_ += count;
}

// Passes the bytes on in pieces of at most 64 KiB. Each span points into the cursor's buffer and
// is valid only during the call, since the next fill overwrites it.
void PatchCursor::stream(std::uint64_t count, const char* what,
                         const std::function<void(std::span<const std::uint8_t>)>& take) {
    if (count > left()) {
        truncated(offset_, what);
    }
    while (count > 0) {
        if (offset_ < bufferBegin_ || offset_ >= bufferBegin_ + bufferFill_) {
            fill();
        }
        const std::size_t at = static_cast<std::size_t>(offset_ - bufferBegin_);
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, bufferFill_ - at));
        take(std::span<const std::uint8_t>(buffer_.data() + at, piece));
        offset_ += piece;
        count -= piece;
    }
}

// Groups of seven bits, lowest first, with the high bit set on the last byte. Every byte that is
// not the last also adds the next place value, so no number has two spellings: FF is 127, and 00
// 80 is 0 + 128 + 0 = 128.
std::uint64_t PatchCursor::number(const char* what) {
    const std::uint64_t start = offset_;
    std::uint64_t data = 0;
    std::uint64_t shift = 1;
    for (std::size_t k = 0; k < kMaxNumberBytes; ++k) {
        const std::uint8_t x = byte(what);
        std::uint64_t part = 0;
        // Products and sums are checked, because the tenth byte's place value is 2^63 and leaves
        // room for a digit of at most 1.
        if (__builtin_mul_overflow(std::uint64_t{x & 0x7Fu}, shift, &part) ||
            __builtin_add_overflow(data, part, &data)) {
            break;
        }
        if (x & 0x80) {
            return data;
        }
        if (k + 1 == kMaxNumberBytes || __builtin_mul_overflow(shift, std::uint64_t{128}, &shift) ||
            __builtin_add_overflow(data, shift, &data)) {
            break;
        }
    }
    throw PatchError(PatchError::Fault::Malformed, start,
                     "number longer than 10 bytes or past 2^64 (damaged patch)");
}

// The reverse of number: highest group first, and the high bit means that more follows. 81 00
// gives 1 << 7 | 0 = 128.
std::uint64_t PatchCursor::vcdiffInteger(const char* what) {
    const std::uint64_t start = offset_;
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < kMaxNumberBytes; ++k) {
        const std::uint8_t x = byte(what);
        // If any of the top seven bits is in use, the next shift would lose it.
        if (value >> 57 != 0) {
            break;
        }
        value = value << 7 | (x & 0x7Fu);
        if (!(x & 0x80)) {
            return value;
        }
    }
    throw PatchError(PatchError::Fault::Malformed, start,
                     "integer longer than 64 bits (damaged patch)");
}

// With history, the ring is the requested size, at least 2 MiB, rounded up to whole MiB: 3000000
// becomes 3145728. Without it, ring_ is a plain 1 MiB gathering buffer. The sink and the
// comparison image may each be null.
OutStream::OutStream(ByteOut* sink, std::size_t historyBytes, FarReader far,
                     const ByteReader* compare)
    : sink_(sink), history_(historyBytes != kNoHistory),
      // Whole flush pieces, so that every piece handed on starts page-aligned.
      ring_(history_ ? (std::max(historyBytes, kMinHistoryBytes) + kFlushBytes - 1) / kFlushBytes *
                           kFlushBytes
                     : kFlushBytes),
      far_(std::move(far)), compare_(compare) {}

void OutStream::passOn(std::span<const std::uint8_t> bytes) {
    if (compare_) {
        // flushed_ is the result offset of these bytes, so it may advance only afterwards.
        noteChanges(flushed_, bytes);
    }
    if (sink_) {
        sink_->write(bytes);
    }
    flushed_ += bytes.size();
}

void OutStream::put(std::span<const std::uint8_t> bytes) {
    if (!history_) {
        // Gathered in the buffer from its start; a large piece goes on as it is.
        crc_ = libraryCrc32(crc_, bytes);
        const std::size_t held = static_cast<std::size_t>(written_ - flushed_);
        // If the new bytes don't fit behind the held ones, those go first: 700 KiB held and 400
        // KiB arriving exceed 1 MiB, so the buffer is emptied and the new bytes land at its start.
        // It also keeps the order when a large piece is passed on directly.
        if (held + bytes.size() > ring_.size()) {
            passOn(std::span(ring_).first(held));
        }
        written_ += bytes.size();
        if (bytes.size() >= ring_.size()) {
            passOn(bytes);
            return;
        }
        const std::size_t at = static_cast<std::size_t>(written_ - bytes.size() - flushed_);
        std::memcpy(ring_.data() + at, bytes.data(), bytes.size());
        return;
    }
    const std::size_t flushBytes = std::min(kFlushBytes, ring_.size() / 2);
    while (!bytes.empty()) {
        const std::size_t at = static_cast<std::size_t>(written_ % ring_.size());
        // A piece ends at the input's end, the ring's end or the flush mark, whichever is nearest.
        // It is never empty, because reaching the mark flushes at once.
        std::size_t piece =
            std::min({bytes.size(), ring_.size() - at,
                      static_cast<std::size_t>(flushBytes - (written_ - flushed_))});
        std::memcpy(ring_.data() + at, bytes.data(), piece);
        crc_ = libraryCrc32(crc_, bytes.first(piece));
        written_ += piece;
        bytes = bytes.subspan(piece);
        // Flushing here keeps waiting bytes to half the ring or less, so a write can't overwrite
        // any that the sink has not had. Flushed bytes stay readable until the ring comes round
        // again.
        if (written_ - flushed_ >= flushBytes) {
            flushTo(written_);
        }
    }
}

void OutStream::fill(std::uint8_t value, std::uint64_t count) {
    std::vector<std::uint8_t> run(static_cast<std::size_t>(std::min<std::uint64_t>(count, 65536)),
                                  value);
    while (count > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, run.size()));
        put(std::span(run).first(piece));
        count -= piece;
    }
}

// The range must end at or before written_. Bytes that have left the ring come from far_, the rest
// from the ring.
void OutStream::readBack(std::uint64_t from, std::span<std::uint8_t> into) {
    if (!history_) {
        throw PatchError(PatchError::Fault::Unsupported, std::nullopt,
                         "this format never reads its result back");
    }
    // With a 2 MiB ring and 5000000 bytes written, the oldest is 2902848. A read of 4000 bytes
    // from 2900000 takes 2848 through far_ and 1152 from the ring.
    const std::uint64_t oldest = written_ > ring_.size() ? written_ - ring_.size() : 0;
    if (from < oldest) {
        const std::size_t farPart =
            static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), oldest - from));
        if (!far_) {
            throw PatchError(PatchError::Fault::Unsupported, std::nullopt,
                             "a copy reads back " + std::to_string(written_ - from) +
                                 " bytes of the result, farther than this result can be read");
        }
        far_(from, into.first(farPart));
        from += farPart;
        into = into.subspan(farPart);
    }
    while (!into.empty()) {
        const std::size_t at = static_cast<std::size_t>(from % ring_.size());
        const std::size_t piece = std::min(into.size(), ring_.size() - at);
        std::memcpy(into.data(), ring_.data() + at, piece);
        from += piece;
        into = into.subspan(piece);
    }
}

// Needs from below written_: at distance 0 the period would be empty and the loop that lays it out
// would not end.
void OutStream::copyBack(std::uint64_t from, std::uint64_t length) {
    constexpr std::size_t kPiece = std::size_t{64} << 10;
    const std::uint64_t distance = written_ - from;
    std::vector<std::uint8_t> piece;
    if (distance < kPiece && distance < length) {
        // The copy repeats the last `distance` bytes: whole periods laid out again and again,
        // so that each piece starts in phase.
        std::vector<std::uint8_t> period(static_cast<std::size_t>(distance));
        readBack(from, period);
        // For distance 3 and length 10, abc grows to abcabcabcabc and the first 10 bytes are put.
        // Stopping only at whole periods may take the piece slightly past 64 KiB.
        while (piece.size() < kPiece && piece.size() < length) {
            piece.insert(piece.end(), period.begin(), period.end());
        }
        while (length > 0) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, piece.size()));
            put(std::span(piece).first(take));
            length -= take;
        }
        return;
    }
    // Pieces no longer than the distance never read bytes not yet written.
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece)));
    while (length > 0) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece));
        // Each put moves written_ as far as from moves, so the distance stays the same from piece
        // to piece.
        readBack(from, std::span(piece).first(take));
        put(std::span(piece).first(take));
        from += take;
        length -= take;
    }
}

void OutStream::flushTo(std::uint64_t end) {
    while (flushed_ < end) {
        const std::size_t at = static_cast<std::size_t>(flushed_ % ring_.size());
        // Cut at the ring's end, so a range that wraps goes out as two pieces in order.
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - flushed_, ring_.size() - at));
        const std::span<const std::uint8_t> bytes(ring_.data() + at, piece);
        if (compare_) {
            noteChanges(flushed_, bytes);
        }
        if (sink_) {
            sink_->write(bytes);
        }
        flushed_ += piece;
    }
}

// Passes on what is below a full piece. Without this call those bytes reach neither the sink nor
// the list of changes.
void OutStream::finish() {
    if (!history_) {
        passOn(std::span(ring_).first(static_cast<std::size_t>(written_ - flushed_)));
        return;
    }
    flushTo(written_);
}

void OutStream::noteChanges(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Result bytes beyond the comparison image have no counterpart and count as changed: with an
    // image of 100 bytes, a piece of 10 at offset 96 compares 4 and records 100 to 106.
    const std::uint64_t inside =
        offset < compare_->size() ? std::min<std::uint64_t>(bytes.size(), compare_->size() - offset)
                                  : 0;
    compareBuffer_.resize(static_cast<std::size_t>(inside));
    if (inside > 0) {
        compare_->readAt(offset, compareBuffer_);
    }
    std::size_t k = 0;
    while (k < inside) {
        if (bytes[k] == compareBuffer_[k]) {
            ++k;
            continue;
        }
        std::size_t end = k + 1;
        while (end < inside && bytes[end] != compareBuffer_[end]) {
            ++end;
        }
        // A run cut by a piece boundary becomes one range again, as addRange joins ranges that
        // touch.
        addRange(changes_, {offset + k, offset + end});
        k = end;
    }
    if (inside < bytes.size()) {
        addRange(changes_, {offset + inside, offset + bytes.size()});
    }
}

// Keeps the list sorted by begin, with no two ranges overlapping or touching. Ranges are
// half-open, so 0..4 and 4..8 become 0..8, and empty ones are dropped.
void addRange(std::vector<Span64>& ranges, Span64 range) {
    if (range.end <= range.begin) {
        return;
    }
    // The usual case, growing the last range. A range that begins before the last one is left to
    // the slow path, since it may reach earlier ranges too.
    if (!ranges.empty() && ranges.back().end >= range.begin && ranges.back().begin <= range.begin) {
        ranges.back().end = std::max(ranges.back().end, range.end);
        return;
    }
    // Not joined above, so a later begin means a gap after the last range and a plain append keeps
    // the order.
    if (ranges.empty() || ranges.back().begin < range.begin) {
        ranges.push_back(range);
        return;
    }
    // Out of order (records of IPS may come in any order): insert and merge neighbours.
    auto at = std::lower_bound(ranges.begin(), ranges.end(), range,
                               [](const Span64& a, const Span64& b) { return a.begin < b.begin; });
    at = ranges.insert(at, range);
    // One step back is enough, as the ranges before it were already apart.
    if (at != ranges.begin() && std::prev(at)->end >= at->begin) {
        --at;
        at->end = std::max(at->end, std::next(at)->end);
        ranges.erase(std::next(at));
    }
    // The grown range may swallow several followers. Adding 3..11 to 0..4, 10..12, 20..22 gives
    // 0..11, then 0..12, and stops at 20. Erasing behind `at` leaves that iterator valid.
    while (std::next(at) != ranges.end() && std::next(at)->begin <= at->end) {
        at->end = std::max(at->end, std::next(at)->end);
        ranges.erase(std::next(at));
    }
}

// Needs begin no greater than end, and end within the reader. An empty range gives 0.
std::uint32_t crc32Of(const ByteReader& reader, std::uint64_t begin, std::uint64_t end) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, kPiece)));
    std::uint32_t crc = 0;
    while (begin < end) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, kPiece));
        reader.readAt(begin, std::span(buffer).first(piece));
        // The sum so far seeds the next piece, so the result doesn't depend on the piece size.
        crc = libraryCrc32(crc, std::span(buffer).first(piece));
        begin += piece;
    }
    return crc;
}

} // namespace morvane::ops::patch
