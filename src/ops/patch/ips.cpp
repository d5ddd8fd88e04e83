/*
 * Turns an IPS or IPS32 patch into a list of positioned writes and hands them to applyRecords with
 * the size of the result. Both entry points parse through readBody: readIpsFacts for its throws
 * alone, applyIps again for the records. The list keeps offsets into the patch for literal data,
 * so the patch reader is passed on with it.
 */
#include "ops/patch/formats.h"
#include "ops/patch/patch_error.h"
#include "ops/patch/positioned_writes.h"

#include <algorithm>

namespace morvane::ops::patch {

namespace {

constexpr std::uint64_t kMagicBytes = 5;

// What differs between the two formats: the width of an offset, and the marker that stands where
// the next record's offset would.
struct IpsShape {
    std::size_t offsetBytes;
    std::uint64_t endMarker;
    std::size_t endBytes;
};

IpsShape shapeOf(Format format) {
    return format == Format::Ips32 ? IpsShape{4, 0x45454F46, 4} : IpsShape{3, 0x454F46, 3};
}

struct IpsBody {
    std::vector<WriteRecord> records;
    std::optional<std::uint64_t> truncateTo;
};

IpsBody readBody(const ByteReader& patch, Format format) {
    const IpsShape shape = shapeOf(format);
    PatchCursor cursor(patch, kMagicBytes, patch.size());
    IpsBody body;
    for (;;) {
        // The marker is as wide as an offset, so this test also covers the offset read below.
        if (cursor.left() < shape.endBytes) {
            throw PatchError(PatchError::Fault::Truncated, cursor.offset(),
                             "no EOF marker; the patch looks truncated");
        }
        const std::uint64_t at = cursor.offset();
        const std::uint64_t offset = cursor.bigEndian(shape.offsetBytes, "a record's offset");
        if (offset == shape.endMarker) {
            break;
        }
        WriteRecord record;
        record.offset = offset;
        record.length = cursor.bigEndian(2, "a record's size");
        // A size of 0 announces an RLE record: after the offset 00 00 10, the bytes 00 00, 00 20,
        // FF write 0x20 bytes of FF at 0x10.
        if (record.length == 0) {
            record.length = cursor.bigEndian(2, "an RLE record");
            if (record.length == 0) {
                throw PatchError(PatchError::Fault::Malformed, at, "RLE record of length 0");
            }
            record.fill = cursor.byte("an RLE record");
        } else {
            record.dataAt = cursor.offset();
            if (record.length > cursor.left()) {
                cursor.truncated(at, ("a record of " + bytesText(record.length)).c_str());
            }
            cursor.skip(record.length, "a record");
        }
        body.records.push_back(record);
    }
    // One offset-sized field may follow the marker, 3 bytes for IPS and 4 for IPS32; any other
    // remainder is malformed.
    if (cursor.left() == shape.offsetBytes) {
        body.truncateTo = cursor.bigEndian(shape.offsetBytes, "the truncation size");
    } else if (!cursor.atEnd()) {
        throw PatchError(PatchError::Fault::Malformed, cursor.offset(),
                         bytesText(cursor.left()) + " after the EOF marker");
    }
    return body;
}

} // namespace

PatchFacts readIpsFacts(const ByteReader& patch, Format format) {
    PatchFacts facts;
    facts.format = format;
    facts.bodyBegin = kMagicBytes;
    facts.bodyEnd = patch.size();
    readBody(patch, format); // every record checked before the ROM is read
    return facts;
}

ApplyResult applyIps(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                     ByteOut* sink, const ApplyOptions&) {
    const IpsBody body = readBody(patch, facts.format);
    std::uint64_t size = source.size();
    for (const WriteRecord& record : body.records) {
        // Records may grow the image: one at 0x1F0 of 0x20 bytes turns a 0x200-byte source into
        // 0x210.
        size = std::max(size, record.offset + record.length);
    }
    // The truncation size replaces the computed one, so it has to come after the loop.
    if (body.truncateTo) {
        size = *body.truncateTo;
    }
    return applyRecords(body.records, patch, source, size, sink);
}

} // namespace morvane::ops::patch
