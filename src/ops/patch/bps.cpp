/*
 * Reads the header of a BPS patch, applies its actions, and measures how far back they copy from
 * the result. readBpsFacts comes first: it fills the PatchFacts whose bodyBegin and bodyEnd fence
 * the action list that the other two functions walk with a PatchCursor. applyBps checks an action
 * against the source and target sizes before it feeds source, patch or earlier result bytes to an
 * OutStream, and tests length and CRC-32 at the end. Copy offsets are relative to where the last
 * copy of that kind ended, so actions must be decoded in order.
 */
#include "ops/patch/formats.h"
#include "ops/patch/patch_error.h"

#include <algorithm>

namespace morvane::ops::patch {

namespace {

constexpr std::uint64_t kMagicBytes = 4;
// Source bytes copied in pieces this large are read straight into the piece, past the block cache.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::uint64_t kMaxMetadataBytes = std::uint64_t{1} << 20; // kept for the report

// The values are the low two bits of an action word, so they are fixed by the format.
enum Action : std::uint8_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

const char* actionName(std::uint8_t action) {
    // Indexed without a check: the caller masks the action with 3 first.
    static const char* const names[] = {"SourceRead", "TargetRead", "SourceCopy", "TargetCopy"};
    return names[action];
}

// A relative offset: abs(d) << 1 | (d < 0), applied to `cursor`; false when it leaves 0..2^63.
bool moveBy(std::uint64_t encoded, std::uint64_t& cursor) {
    // With the cursor at 10, encoded 7 is distance 3 with the sign bit set and gives 7; encoded 6
    // gives 13.
    const std::uint64_t distance = encoded >> 1;
    if (encoded & 1) {
        // Tested before subtracting, because the unsigned cursor would wrap; on this failure it
        // keeps its old value.
        if (distance > cursor) {
            return false;
        }
        cursor -= distance;
    } else {
        if (__builtin_add_overflow(cursor, distance, &cursor)) {
            return false;
        }
    }
    return true;
}

} // namespace

PatchFacts readBpsFacts(const ByteReader& patch, Format format) {
    PatchFacts facts;
    facts.format = format;
    // Runs before the cursor is made, which takes bodyEnd as its limit. The 3 matches the three
    // header numbers, which take at least one byte each.
    readCrcFooter(patch, facts, kMagicBytes + 3);
    PatchCursor cursor(patch, kMagicBytes, facts.bodyEnd);
    facts.sourceSize = cursor.number("the source size");
    facts.targetSize = cursor.number("the target size");
    const std::uint64_t metadataAt = cursor.offset();
    const std::uint64_t metadataBytes = cursor.number("the metadata size");
    // The claimed size is held against the bytes that remain, and a failure is reported at the
    // size field itself.
    if (metadataBytes > cursor.left()) {
        cursor.truncated(metadataAt, "the metadata");
    }
    // At most 1 MiB is kept, whatever the patch claims; the skip below passes over the rest so
    // that bodyBegin still lands on the first action.
    std::vector<std::uint8_t> metadata(
        static_cast<std::size_t>(std::min(metadataBytes, kMaxMetadataBytes)));
    cursor.bytes(metadata, "the metadata");
    cursor.skip(metadataBytes - metadata.size(), "the metadata");
    facts.metadata.assign(metadata.begin(), metadata.end());
    facts.bodyBegin = cursor.offset();
    return facts;
}

ApplyResult applyBps(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                     ByteOut* sink, const ApplyOptions& options) {
    // Dereferenced unchecked, like targetCrc below: both must hold a value when this is called.
    const std::uint64_t targetSize = *facts.targetSize;
    BlockCache input(source);
    OutStream out(sink, options.historyBytes, options.far, options.compare);
    ApplyResult result;
    std::uint64_t sourceRelative = 0;
    std::uint64_t targetRelative = 0;
    std::vector<std::uint8_t> piece(kPieceBytes);
    // Does no range check of its own; the two cases that call it have already proved that the
    // range lies inside the source.
    const auto copySource = [&](std::uint64_t from, std::uint64_t length) {
        while (length > 0) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, kPieceBytes));
            input.read(from, std::span(piece).first(take));
            out.put(std::span(piece).first(take));
            from += take;
            length -= take;
        }
    };
    PatchCursor cursor(patch, facts.bodyBegin, facts.bodyEnd);
    while (!cursor.atEnd()) {
        const std::uint64_t at = cursor.offset();
        // The low two bits pick the action and the rest is the length minus one: word 13 is binary
        // 1101, a TargetRead of 4 bytes. A length is therefore at least 1.
        const std::uint64_t word = cursor.number("an action");
        const std::uint8_t action = word & 3;
        const std::uint64_t length = (word >> 2) + 1;
        const std::uint64_t output = out.written();
        const auto fault = [&](const std::string& text) -> PatchError {
            return PatchError(PatchError::Fault::OutOfBounds, at,
                              std::string(actionName(action)) + " " + text);
        };
        // Earlier actions passed this same test, so output never exceeds targetSize and the
        // subtraction can't wrap. It also keeps output + length below from overflowing.
        if (length > targetSize - output) {
            throw fault("of " + bytesText(length) + " at " + hexOffset(output) +
                        " writes past the target's " + bytesText(targetSize));
        }
        switch (action) {
        case SourceRead:
            if (output + length > source.size()) {
                throw fault("at " + hexOffset(output) + " for " + bytesText(length) +
                            " leaves the " + bytesText(source.size()) + " source");
            }
            copySource(output, length);
            break;
        case TargetRead:
            // stream would catch this too, but would report the offset after the action word
            // instead of the action's own.
            if (length > cursor.left()) {
                cursor.truncated(at, ("a TargetRead of " + bytesText(length)).c_str());
            }
            cursor.stream(length, "a TargetRead",
                          [&](std::span<const std::uint8_t> bytes) { out.put(bytes); });
            break;
        case SourceCopy: {
            const std::uint64_t encoded = cursor.number("a SourceCopy's offset");
            // The order matters: the cursor must be known to be within the source before it is
            // subtracted from the source size.
            if (!moveBy(encoded, sourceRelative) || sourceRelative > source.size() ||
                length > source.size() - sourceRelative) {
                throw fault("from " +
                            ((encoded & 1) && (encoded >> 1) > sourceRelative
                                 ? std::string("before 0")
                                 : hexOffset(sourceRelative)) +
                            " for " + bytesText(length) + " leaves the " +
                            bytesText(source.size()) + " source");
            }
            copySource(sourceRelative, length);
            // The next SourceCopy counts from the end of this one: after 20 bytes from 100, an
            // encoded 0 means 120.
            sourceRelative += length;
            break;
        }
        case TargetCopy: {
            const std::uint64_t encoded = cursor.number("a TargetCopy's offset");
            // Only the start has to be already written. The length may run past output, in which
            // case the copy repeats its own bytes. A start below output also gives copyBack the
            // nonzero distance it needs.
            if (!moveBy(encoded, targetRelative) || targetRelative >= output) {
                throw fault("from " + hexOffset(targetRelative) + ", only " + hexOffset(output) +
                            " bytes written");
            }
            out.copyBack(targetRelative, length);
            targetRelative += length;
            break;
        }
        }
        ++result.actions;
    }
    // Hands on the bytes still held, which also completes the list of changes taken below.
    out.finish();
    // Only a short result can get here, since no action may write past the target.
    if (out.written() != targetSize) {
        throw PatchError(PatchError::Fault::OutOfBounds, facts.bodyEnd,
                         "actions end at " + hexOffset(out.written()) + " bytes; the target is " +
                             hexOffset(targetSize));
    }
    result.bytes = out.written();
    result.crc32 = out.crc32();
    result.changes = std::move(out.changes());
    result.grown = targetSize > source.size() ? targetSize - source.size() : 0;
    // The sum is known only after the sink, if there is one, has received the whole result, so its
    // contents don't count as good until this function returns.
    if (result.crc32 != *facts.targetCrc) {
        throw PatchError(PatchError::Fault::TargetMismatch, std::nullopt,
                         "result CRC-32 " + crcText(result.crc32) + ", the patch promises " +
                             crcText(*facts.targetCrc) + "; nothing written");
    }
    return result;
}

} // namespace morvane::ops::patch

namespace morvane::ops::patch {

// Walks the actions without producing output and returns the largest distance between the write
// position and a TargetCopy's start. A history at least this large lets readBack serve such copies
// from its ring. All ones means a bad copy offset or an output length past 64 bits; a truncated
// patch throws.
std::uint64_t bpsReachBack(const PatchFacts& facts, const ByteReader& patch) {
    PatchCursor cursor(patch, facts.bodyBegin, facts.bodyEnd);
    std::uint64_t output = 0;
    std::uint64_t targetRelative = 0;
    std::uint64_t farthest = 0;
    while (!cursor.atEnd()) {
        const std::uint64_t word = cursor.number("an action");
        const std::uint64_t length = (word >> 2) + 1;
        switch (word & 3) {
        case TargetRead:
            cursor.skip(length, "a TargetRead");
            break;
        case SourceCopy:
            // The value is not needed, but it must be consumed or it would be read as the next
            // action.
            cursor.number("a SourceCopy's offset");
            break;
        case TargetCopy: {
            if (!moveBy(cursor.number("a TargetCopy's offset"), targetRelative) ||
                targetRelative >= output) {
                return ~std::uint64_t{0}; // the apply names the fault
            }
            // Measured at the start of the copy, where it is settled: reading and writing advance
            // together. With 1000 bytes out, a copy from 200 reaches back 800.
            farthest = std::max(farthest, output - targetRelative);
            targetRelative += length;
            break;
        }
        default:
            break;
        }
        if (__builtin_add_overflow(output, length, &output)) {
            return ~std::uint64_t{0};
        }
    }
    return farthest;
}

} // namespace morvane::ops::patch
