/*
 * Applies UPS patches, which store the XOR of two files, so one routine turns either file into the
 * other. The footer's checksums are read and the patch's own CRC verified before the sizes and
 * hunks are parsed. Applying alternates between copying unchanged stretches and XORing runs, with
 * one position that counts through both files and may pass the end of the shorter.
 */
#include "ops/patch/formats.h"
#include "ops/patch/patch_error.h"

#include <algorithm>

namespace morvane::ops::patch {

namespace {
constexpr std::uint64_t kFooterBytes = 12;
constexpr std::uint64_t kMagicBytes = 4;
// Unchanged stretches are copied in pieces this large: read straight into the piece, past the
// block cache, and handed on whole.
constexpr std::uint64_t kCopyBytes = std::uint64_t{1} << 20;
// A long XOR run is put out in batches of this size, so memory use does not follow the run's
// length.
constexpr std::size_t kXorBatchBytes = std::size_t{64} << 10;
} // namespace

// Takes the three little-endian CRCs from the last 12 bytes. The patch's own CRC covers everything
// before itself, the other two included, hence the size less 4. The body ends where the footer
// begins.
void readCrcFooter(const ByteReader& patch, PatchFacts& facts, std::uint64_t minimumSize) {
    if (patch.size() < minimumSize + kFooterBytes) {
        throw PatchError(PatchError::Fault::Truncated, patch.size(),
                         "the patch ends before its checksums (cut short?)");
    }
    PatchCursor footer(patch, patch.size() - kFooterBytes, patch.size());
    facts.sourceCrc = static_cast<std::uint32_t>(footer.littleEndian(4, "the checksums"));
    facts.targetCrc = static_cast<std::uint32_t>(footer.littleEndian(4, "the checksums"));
    facts.patchCrc = static_cast<std::uint32_t>(footer.littleEndian(4, "the checksums"));
    const std::uint32_t actual = crc32Of(patch, 0, patch.size() - 4);
    if (actual != facts.patchCrc) {
        throw PatchError(PatchError::Fault::PatchCrc, patch.size() - 4,
                         "patch CRC-32 is " + crcText(actual) + ", the patch says " +
                             crcText(facts.patchCrc) + ": the file is damaged; download it again");
    }
    facts.bodyEnd = patch.size() - kFooterBytes;
}

PatchFacts readUpsFacts(const ByteReader& patch, Format format) {
    PatchFacts facts;
    facts.format = format;
    // The two bytes are the least the two sizes can take, one each, so the smallest patch accepted
    // is 4 + 2 + 12 = 18 bytes.
    readCrcFooter(patch, facts, kMagicBytes + 2);
    PatchCursor cursor(patch, kMagicBytes, facts.bodyEnd);
    facts.sourceSize = cursor.number("the source size");
    facts.targetSize = cursor.number("the target size");
    facts.bodyBegin = cursor.offset();
    return facts;
}

ApplyResult applyUps(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                     ByteOut* sink, const ApplyOptions& options) {
    // XOR is its own inverse, so reversing only swaps which size and which CRC the result must
    // have.
    const std::uint64_t outSize = options.reverse ? *facts.sourceSize : *facts.targetSize;
    const std::uint32_t wanted = options.reverse ? *facts.sourceCrc : *facts.targetCrc;
    BlockCache input(source);
    OutStream out(sink, OutStream::kNoHistory);
    ApplyResult result;
    std::uint64_t position = 0;
    std::vector<std::uint8_t> piece;
    // Copies input bytes (00 past its end) up to `end`, cut at the result's size.
    const auto copyTo = [&](std::uint64_t end) {
        const std::uint64_t stop = std::min(end, outSize);
        while (position < stop) {
            if (position >= source.size()) {
                out.fill(0, stop - position);
                position = stop;
                break;
            }
            const std::size_t take = static_cast<std::size_t>(
                std::min<std::uint64_t>({stop, source.size(), position + kCopyBytes}) - position);
            piece.resize(take);
            input.read(position, piece);
            out.put(piece);
            position += take;
        }
        // Moves on to end even when the copy was cut at outSize; otherwise later hunks would be
        // placed too early.
        position = std::max(position, end);
    };
    PatchCursor cursor(patch, facts.bodyBegin, facts.bodyEnd);
    while (!cursor.atEnd()) {
        const std::uint64_t hunkAt = cursor.offset();
        const std::uint64_t skip = cursor.number("a hunk's skip");
        // Bounds a single skip before it is added to the position.
        if (skip > outSize + source.size()) {
            throw PatchError(PatchError::Fault::OutOfBounds, hunkAt,
                             "a hunk skips to " + hexOffset(position + skip) +
                                 ", past the end of both files");
        }
        copyTo(position + skip);
        const std::uint64_t runBegin = position;
        // copyTo uses the same buffer, so its last piece must be dropped before the run is
        // collected.
        piece.clear();
        for (;;) {
            const std::uint8_t x = cursor.byte("a hunk");
            if (x == 0) {
                break;
            }
            // Source 10 20 30 40 with skip 1 and run 05 00: 10 is copied, 20 becomes 25, the
            // terminator copies 30 and the final copyTo adds 40.
            const std::uint8_t in = position < source.size() ? input.at(position) : 0;
            // Past the result's end the run is still read to its terminator, but its bytes are not
            // kept. This happens when the result is the shorter file.
            if (position < outSize) {
                piece.push_back(static_cast<std::uint8_t>(in ^ x));
                if (piece.size() >= kXorBatchBytes) {
                    out.put(piece);
                    piece.clear();
                }
            }
            ++position;
        }
        out.put(piece);
        // Both ends are clamped, so a run wholly past the result gives an empty range.
        addRange(result.changes, {std::min(runBegin, outSize), std::min(position, outSize)});
        copyTo(position + 1); // the terminator stands for one unchanged byte
        ++result.actions;
    }
    copyTo(outSize);
    out.finish();
    result.bytes = out.written();
    result.crc32 = out.crc32();
    result.grown = outSize > source.size() ? outSize - source.size() : 0;
    // The CRC covers the whole result, so it can be compared only after the last byte has gone
    // out.
    if (result.crc32 != wanted) {
        throw PatchError(PatchError::Fault::TargetMismatch, std::nullopt,
                         "result CRC-32 " + crcText(result.crc32) + ", the patch promises " +
                             crcText(wanted) + "; nothing written");
    }
    return result;
}

} // namespace morvane::ops::patch
