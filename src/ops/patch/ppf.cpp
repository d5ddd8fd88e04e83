/*
 * Reads the three PPF versions into one set of facts and applies them as positioned writes. The
 * header decides where the records begin and end, whether a block check applies and whether undo
 * data follows each record's data. Applying first holds the source against those facts, then turns
 * the body into write records, widening the result as they require, and leaves the writing to
 * applyRecords.
 */
#include "ops/patch/formats.h"
#include "ops/patch/patch_error.h"
#include "ops/patch/positioned_writes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace morvane::ops::patch {

namespace {

constexpr std::uint64_t kDescriptionAt = 6;
constexpr std::size_t kDescriptionBytes = 50;
constexpr std::uint64_t kBlockCheckAt = 60;
constexpr std::size_t kBlockCheckBytes = 1024;
constexpr std::uint64_t kBinCheckAt = 0x9320; // where a BIN image's block check lies
constexpr std::uint64_t kGiCheckAt = 0x80A0;  // a GI image's
constexpr std::string_view kDizBegin = "@BEGIN_FILE_ID.DIZ";
constexpr std::string_view kDizEnd = "@END_FILE_ID.DIZ";
constexpr std::uint64_t kDizSearchBytes = std::uint64_t{64} << 10;

// Compares text at an offset. Text that would run past the patch's end counts as absent and is not
// read, so callers may probe near the end.
bool holdsAt(const ByteReader& patch, std::uint64_t at, std::string_view text) {
    if (at + text.size() > patch.size()) {
        return false;
    }
    std::string bytes(text.size(), '\0');
    patch.readAt(at, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return bytes == text;
}

// Where the records end: at the FILE_ID.DIZ trailer when there is one.
std::uint64_t recordsEnd(const ByteReader& patch, std::uint64_t begin, std::size_t lengthBytes) {
    const std::uint64_t size = patch.size();
    if (size < begin + kDizEnd.size() + lengthBytes ||
        !holdsAt(patch, size - lengthBytes - kDizEnd.size(), kDizEnd)) {
        return size;
    }
    const std::uint64_t low = size > kDizSearchBytes ? size - kDizSearchBytes : begin;
    // Walks backwards from the end marker, so the begin marker nearest to it wins. The
    // post-decrement tests the limit itself as the last offset. If no begin marker turns up, the
    // whole rest counts as records.
    for (std::uint64_t at = size - lengthBytes - kDizEnd.size(); at-- > std::max(low, begin);) {
        if (holdsAt(patch, at, kDizBegin)) {
            return at;
        }
    }
    return size;
}

} // namespace

PatchFacts readPpfFacts(const ByteReader& patch, Format format) {
    PatchFacts facts;
    facts.format = format;
    PatchCursor header(patch, 5, patch.size());
    header.byte("the header");
    std::string description(kDescriptionBytes, ' ');
    header.bytes(std::span(reinterpret_cast<std::uint8_t*>(description.data()), kDescriptionBytes),
                 "the description");
    // The explicit count of 2 makes the NUL part of the set to trim. For a description of nothing
    // but padding the search gives npos, and npos + 1 is 0, so the string ends up empty.
    description.erase(description.find_last_not_of(" \0", std::string::npos, 2) + 1);
    facts.description = description;
    std::size_t lengthBytes = 0;
    if (format == Format::Ppf1) {
        facts.bodyBegin = kDescriptionAt + kDescriptionBytes;
    } else if (format == Format::Ppf2) {
        facts.sourceSize = header.littleEndian(4, "the image size");
        facts.blockCheckAt = kBinCheckAt;
        lengthBytes = 4;
    } else {
        // Four bytes follow the description here: image type, block check flag, undo flag and one
        // that is read only to step over it. They end at 60, where the block check or the first
        // record starts.
        const std::uint8_t imageType = header.byte("the header");
        const bool blockCheck = header.byte("the header") != 0;
        facts.undoData = header.byte("the header") != 0;
        header.byte("the header");
        if (blockCheck) {
            facts.blockCheckAt = imageType == 1 ? kGiCheckAt : kBinCheckAt;
        }
        lengthBytes = 2;
    }
    // With a block check the records start at 60 + 1024 = 1084; without one, PPF3 records start at
    // 60 and PPF1 records at 56.
    if (facts.blockCheckAt) {
        facts.blockCheck.resize(kBlockCheckBytes);
        PatchCursor(patch, kBlockCheckAt, patch.size()).bytes(facts.blockCheck, "the block check");
        facts.bodyBegin = kBlockCheckAt + kBlockCheckBytes;
    } else if (format == Format::Ppf3) {
        facts.bodyBegin = kBlockCheckAt;
    }
    facts.bodyEnd = lengthBytes ? recordsEnd(patch, facts.bodyBegin, lengthBytes) : patch.size();
    return facts;
}

ApplyResult applyPpf(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                     ByteOut* sink, const ApplyOptions& options) {
    if (options.undo && !facts.undoData) {
        throw PatchError(PatchError::Fault::Unsupported, std::nullopt, "has no undo data");
    }
    if (facts.sourceSize && *facts.sourceSize != source.size()) {
        throw PatchError(PatchError::Fault::SourceMismatch, std::nullopt,
                         "the patch is for an image of " + bytesText(*facts.sourceSize) +
                             ", this one has " + bytesText(source.size()));
    }
    if (facts.blockCheckAt) {
        std::vector<std::uint8_t> held(kBlockCheckBytes, 0);
        if (*facts.blockCheckAt + kBlockCheckBytes <= source.size()) {
            source.readAt(*facts.blockCheckAt, held);
        }
        if (held != facts.blockCheck) {
            throw PatchError(PatchError::Fault::SourceMismatch, std::nullopt,
                             "the " + std::to_string(kBlockCheckBytes) + " bytes at " +
                                 hexOffset(*facts.blockCheckAt) +
                                 " differ from the patch's block check");
        }
    }
    const std::size_t offsetBytes = facts.format == Format::Ppf3 ? 8 : 4;
    PatchCursor cursor(patch, facts.bodyBegin, facts.bodyEnd);
    std::vector<WriteRecord> records;
    std::uint64_t size = source.size();
    while (!cursor.atEnd()) {
        const std::uint64_t at = cursor.offset();
        WriteRecord record;
        record.offset = cursor.littleEndian(offsetBytes, "a record's offset");
        record.length = cursor.byte("a record's size");
        // With undo data a record holds its new bytes and then as many old ones. A length of 10
        // takes 20 bytes, and undoing reads from 10 bytes further on.
        const std::uint64_t dataBytes = record.length * (facts.undoData ? 2 : 1);
        if (dataBytes > cursor.left()) {
            cursor.truncated(at, ("a record of " + bytesText(record.length)).c_str());
        }
        record.dataAt = cursor.offset() + (options.undo ? record.length : 0);
        cursor.skip(dataBytes, "a record");
        // Checked before the sum is formed, since a wrapped end would look small here and in
        // applyRecords, which adds the same two values without a test of its own.
        if (record.offset > ~std::uint64_t{0} - record.length) {
            throw PatchError(PatchError::Fault::OutOfBounds, at, "a record past 2^64");
        }
        // A record past the source's end grows the result; a gap before it is filled with zeros by
        // applyRecords.
        size = std::max(size, record.offset + record.length);
        records.push_back(record);
    }
    return applyRecords(records, patch, source, size, sink);
}

} // namespace morvane::ops::patch
