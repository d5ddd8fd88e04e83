/*
 * Writes a patch by comparing two images: createPatch picks the format's writer and sends all
 * output through one PatchWriter, which buffers it and keeps a running CRC-32 and byte count.
 * createIps emits run-length or literal records for the changed stretches, createUps emits XOR
 * runs, and BPS gets its header and footer here and its actions from createBpsLinear or
 * createBpsDelta. The order at the end matters: the CRCs of the two images go before the patch's
 * own, and finish() must follow the last byte.
 */
#include "ops/patch/patch_create.h"

#include "ops/checksums/plain_sums.h"
#include "ops/patch/patch_error.h"

#include <algorithm>

namespace morvane::ops::patch {

namespace {

constexpr std::size_t kWriterBufferBytes = std::size_t{64} << 10;
constexpr std::uint64_t kMaxRecordBytes = 0xFFFF;
// With 3-byte offsets a record's header takes 5 bytes, so carrying up to 5 unchanged bytes costs
// no more than starting another record.
constexpr std::uint64_t kMergeGap = 5;    // unchanged bytes a record carries on through
// With a 3-byte offset an RLE record takes 8 bytes, and resuming literal data after it another 5
// for a header, so a run of 13 only breaks even.
constexpr std::uint64_t kRleMin = 13;     // a run longer than this is worth an RLE record
// With nothing to resume after the run, only the RLE record's own 8 bytes count.
constexpr std::uint64_t kRleAtEndMin = 8; // at a record's end, longer than this
constexpr std::uint8_t kIpsMagic[] = {'P', 'A', 'T', 'C', 'H'};
constexpr std::uint8_t kIps32Magic[] = {'I', 'P', 'S', '3', '2'};
constexpr std::uint8_t kUpsMagic[] = {'U', 'P', 'S', '1'};

// Both images read front to back (with a look ahead), a byte at a time.
struct Pair {
    BlockCache original;
    BlockCache modified;
    std::uint64_t originalSize;
    std::uint64_t modifiedSize;
    Pair(const ByteReader& a, const ByteReader& b)
        : original(a), modified(b), originalSize(a.size()), modifiedSize(b.size()) {}
    // Bytes past the original's end count as changed, so growth is written out as records even
    // where it is zeros.
    bool differs(std::uint64_t p) { return p >= originalSize || original.at(p) != modified.at(p); }
    // The first position from `p` where MODIFIED differs, or its size.
    std::uint64_t nextDifference(std::uint64_t p) {
        while (p < modifiedSize && !differs(p)) {
            ++p;
        }
        return p;
    }
    // How many bytes from `p` equal MODIFIED's byte at p, at most `cap`.
    std::uint64_t run(std::uint64_t p, std::uint64_t cap) {
        // This byte is read unconditionally, so `p` must lie inside MODIFIED; the result is at
        // least 1.
        const std::uint8_t value = modified.at(p);
        std::uint64_t end = p + 1;
        const std::uint64_t stop = std::min(modifiedSize, p + cap);
        while (end < stop && modified.at(end) == value) {
            ++end;
        }
        return end - p;
    }
};

CreateResult createIps(const ByteReader& original, const ByteReader& modified, PatchWriter& writer,
                       bool ips32) {
    const std::uint64_t reach = ips32 ? kIps32Reach : kIpsReach;
    const std::size_t offsetBytes = ips32 ? 4 : 3;
    const std::uint64_t marker = ips32 ? 0x45454F46 : 0x454F46;
    // The new size goes into an offset-sized field after the marker, so IPS can truncate to
    // 0xFFFFFF at most.
    if (modified.size() < original.size() && modified.size() >= reach) {
        throw PatchError(PatchError::Fault::TooLarge, std::nullopt,
                         "a truncation to " + bytesText(modified.size()) +
                             " does not fit the format's size field");
    }
    CreateResult result;
    writer.bytes(ips32 ? std::span<const std::uint8_t>(kIps32Magic)
                       : std::span<const std::uint8_t>(kIpsMagic));
    Pair pair(original, modified);
    std::vector<std::uint8_t> data;
    std::uint64_t p = 0;
    for (;;) {
        p = pair.nextDifference(p);
        if (p >= modified.size()) {
            break;
        }
        std::uint64_t start = p;
        const bool atMarker = start == marker;
        if (atMarker) {
            --start; // a record there would read as the end: start one byte early
        }
        // A larger image is fine as long as every change starts within the offsets' reach.
        if (start >= reach) {
            // Earlier records may have reached the sink by now, so what it holds after this throw
            // is not a finished patch.
            throw PatchError(PatchError::Fault::TooLarge, std::nullopt,
                             "a change at " + hexOffset(start) + " lies past " +
                                 (ips32 ? std::string("IPS32's reach of 4 GiB")
                                        : std::string("IPS's reach of 16 MiB (0xFFFFFF); "
                                                      "--format ips32 reaches 4 GiB")));
        }
        // With the start moved back, the byte there need not match the run that follows, so such a
        // record is literal.
        if (!atMarker) {
            const std::uint64_t run = pair.run(start, kMaxRecordBytes);
            const std::uint64_t after = pair.nextDifference(start + run);
            // The run closes its record when no change is left, or when the next one is too far
            // off for a literal record to carry on to.
            const bool endsRecord = after >= modified.size() || after - (start + run) > kMergeGap;
            if (run > kRleMin || (run > kRleAtEndMin && endsRecord)) {
                writer.bigEndian(start, offsetBytes);
                writer.bigEndian(0, 2);
                writer.bigEndian(run, 2);
                writer.byte(modified.size() ? pair.modified.at(start) : 0);
                ++result.records;
                p = start + run;
                continue;
            }
        }
        // `end` stays just past the last changed byte while `q` scouts ahead, so unchanged bytes
        // at the tail are not written. Lone changes at 0x10 and 0x16 give one record of 7 bytes;
        // at 0x10 and 0x17, with 6 unchanged bytes between them, two records of 1 byte.
        std::uint64_t end = p + 1;
        std::uint64_t q = p + 1;
        while (q < modified.size() && q - start < kMaxRecordBytes) {
            if (pair.differs(q)) {
                if (pair.run(q, kRleMin + 1) > kRleMin) {
                    break; // an RLE record does better from here
                }
                end = ++q;
                continue;
            }
            std::uint64_t gap = 0;
            while (q + gap < modified.size() && gap <= kMergeGap && !pair.differs(q + gap)) {
                ++gap;
            }
            if (gap > kMergeGap || q + gap >= modified.size()) {
                break;
            }
            q += gap;
        }
        end = std::min(end, start + kMaxRecordBytes);
        writer.bigEndian(start, offsetBytes);
        writer.bigEndian(end - start, 2);
        data.resize(static_cast<std::size_t>(end - start));
        pair.modified.read(start, data);
        writer.bytes(data);
        ++result.records;
        p = end;
    }
    writer.bigEndian(marker, offsetBytes);
    // Only a shorter result needs this field; growth is already in the records.
    if (modified.size() < original.size()) {
        writer.bigEndian(modified.size(), offsetBytes);
    }
    return result;
}

CreateResult createUps(const ByteReader& original, const ByteReader& modified,
                       PatchWriter& writer) {
    CreateResult result;
    writer.bytes(kUpsMagic);
    writer.number(original.size());
    writer.number(modified.size());
    BlockCache a(original);
    BlockCache b(modified);
    // Over the longer of the two, so that the patch also turns MODIFIED back into ORIGINAL.
    const std::uint64_t size = std::max(original.size(), modified.size());
    // The shorter image reads as zeros past its end, so the XOR there is the longer one's own
    // byte. Appended zeros leave no hunk and show only in the header's sizes.
    const auto xorAt = [&](std::uint64_t p) -> std::uint8_t {
        const std::uint8_t x = p < original.size() ? a.at(p) : 0;
        const std::uint8_t y = p < modified.size() ? b.at(p) : 0;
        return static_cast<std::uint8_t>(x ^ y);
    };
    std::uint64_t last = 0;
    std::uint64_t p = 0;
    std::vector<std::uint8_t> run;
    while (p < size) {
        if (xorAt(p) == 0) {
            ++p;
            continue;
        }
        // Distances count from just after the previous terminator. Changes at 5, 6 and 10 give the
        // numbers 5 and 2: the first terminator stands for byte 7, so `last` becomes 8.
        writer.number(p - last);
        run.clear();
        while (p < size) {
            const std::uint8_t x = xorAt(p);
            if (x == 0) {
                break;
            }
            run.push_back(x);
            ++p;
        }
        writer.bytes(run);
        // No XOR byte inside a run is 0, which is what lets a 0 end it.
        writer.byte(0);
        ++p; // the terminator stands for this byte
        last = p;
        ++result.records;
    }
    writer.littleEndian(crc32Of(original, 0, original.size()), 4);
    writer.littleEndian(crc32Of(modified, 0, modified.size()), 4);
    return result;
}

} // namespace

void PatchWriter::bytes(std::span<const std::uint8_t> data) {
    // Updated as bytes are accepted, not when they are flushed, so crc32() and written() are
    // current while data still sits in the buffer.
    crc_ = libraryCrc32(crc_, data);
    written_ += data.size();
    buffer_.insert(buffer_.end(), data.begin(), data.end());
    if (buffer_.size() >= kWriterBufferBytes) {
        flush();
    }
}

void PatchWriter::flush() {
    if (!buffer_.empty()) {
        out_.write(buffer_);
        buffer_.clear();
    }
}

// The destructor does not flush, so without this call the buffered tail would not reach `out_`.
void PatchWriter::finish() {
    flush();
}

// Writes the low `count` bytes, highest first: 0x1234 in 3 bytes is 00 12 34. Anything above them
// is dropped, so callers must keep values in range.
void PatchWriter::bigEndian(std::uint64_t value, std::size_t count) {
    for (std::size_t k = count; k-- > 0;) {
        byte(static_cast<std::uint8_t>(value >> (8 * k)));
    }
}

void PatchWriter::littleEndian(std::uint64_t value, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        byte(static_cast<std::uint8_t>(value >> (8 * k)));
    }
}

// Seven bits a byte, lowest first, with the top bit set on the last byte. Taking 1 off the
// remainder before each further byte gives every value a single encoding: 127 is FF and 128 is 00
// 80, as two-byte numbers start where one-byte ones end.
std::vector<std::uint8_t> encodeNumber(std::uint64_t value) {
    std::vector<std::uint8_t> out;
    for (;;) {
        const std::uint8_t x = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(0x80 | x);
            return out;
        }
        out.push_back(x);
        --value;
    }
}

void PatchWriter::number(std::uint64_t value) {
    const auto encoded = encodeNumber(value);
    bytes(encoded);
}

CreateResult createPatch(const ByteReader& original, const ByteReader& modified, ByteOut& out,
                         const CreateOptions& options) {
    PatchWriter writer(out);
    CreateResult result;
    switch (options.format) {
    case CreateFormat::Ips:
    case CreateFormat::Ips32:
        result = createIps(original, modified, writer, options.format == CreateFormat::Ips32);
        break;
    case CreateFormat::Ups:
        result = createUps(original, modified, writer);
        break;
    case CreateFormat::Bps: {
        static constexpr std::uint8_t kBpsMagic[] = {'B', 'P', 'S', '1'};
        writer.bytes(kBpsMagic);
        writer.number(original.size());
        writer.number(modified.size());
        writer.number(options.metadata.size());
        writer.bytes(std::span(reinterpret_cast<const std::uint8_t*>(options.metadata.data()),
                               options.metadata.size()));
        result = options.mode == BpsMode::Linear
                     ? createBpsLinear(original, modified, writer)
                     : createBpsDelta(original, modified, writer, options.mode == BpsMode::Best);
        writer.littleEndian(crc32Of(original, 0, original.size()), 4);
        writer.littleEndian(crc32Of(modified, 0, modified.size()), 4);
        break;
    }
    }
    if (options.format == CreateFormat::Ups || options.format == CreateFormat::Bps) {
        // The CRC is read before its own bytes are added, so this field covers all that precedes
        // it, the two image CRCs included, but not itself.
        writer.littleEndian(writer.crc32(), 4);
    }
    writer.finish();
    result.bytes = writer.written();
    result.crc32 = writer.crc32();
    return result;
}

} // namespace morvane::ops::patch
