/*
 * Turns the text of Intel HEX, S-record or TI-TXT files into addressed data for a sink, checking
 * digits, lengths and checksums on the way. Text takes one of two routes: feed() splits chunks
 * into lines and handles them in order, while readLines() decodes a piece on its own and apply()
 * later adds what earlier lines determine. Both routes share a split into parse(), which reads one
 * line into buffer_, and place(), which uses and updates the running state: address base, counts,
 * end line. A parsed record points into buffer_, so it must be placed or copied before the next
 * parse. finish() must follow the last chunk, because it reads an unterminated last line and makes
 * the checks on the whole file.
 */
#include "ops/records/decoder.h"

#include "ops/records/digits.h"

#include <algorithm>
#include <cstring>

namespace morvane::ops {
namespace {

// No record line is this long: an Intel record takes at most 521 characters, an S-record 514.
// Anything longer (a binary read as text, say) is refused rather than gathered without bound.
constexpr std::size_t kMaxLineChars = 4096;
// One past the highest address, so the checks compare with > and data may end exactly here: 16
// bytes at 0xFFFFFFF0 fit, 17 do not.
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
constexpr std::uint64_t kSegment = 0x10000;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The values are the type byte of the record itself and also index kIntelFixedLength, so the two
// must stay in step.
enum IntelType : std::uint8_t {
    kData = 0,
    kEndOfFile = 1,
    kSegmentAddress = 2,
    kStartSegment = 3,
    kLinearAddress = 4,
    kStartLinear = 5,
};

// The bytes an Intel record of each type other than data must hold.
constexpr std::array<std::uint8_t, 6> kIntelFixedLength{0, 0, 2, 4, 2, 4};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Shifts in one byte at a time, first byte highest: 12 34 gives 0x1234. More than eight bytes
// would push the first ones out of the value.
std::uint64_t bigEndianValue(const std::uint8_t* bytes, unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Strips the blanks around a line.
void trimBlanks(const char*& begin, const char*& end) {
    while (begin < end && isBlank(*begin)) {
        ++begin;
    }
    while (end > begin && isBlank(end[-1])) {
        --end;
    }
}

// TI-TXT lines as records.
enum TiType : std::uint8_t { kTiData, kTiAddress, kTiEnd };

// S-record address bytes by type S0..S9 (0: S4, reserved).
constexpr std::array<unsigned, 10> kSrecAddressBytes{2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

} // namespace

HexDecoder::HexDecoder(ImageFormat format, HexReadOptions options)
    : format_(format), options_(options) {}

RecordKind HexDecoder::kind() const {
    switch (format_) {
    case ImageFormat::SRecord:
        return RecordKind::SRecord;
    case ImageFormat::TiTxt:
        return RecordKind::TiTxt;
    default:
        return RecordKind::IntelHex;
    }
}

// Sets the kind here so that callers fill in only what is particular to their fault. It does not
// return, which lets the checks in the callers run on without an else.
void HexDecoder::fail(HexFacts facts) const {
    facts.kind = kind();
    throw HexError(facts);
}

// Keeps the unfinished tail of a chunk in carry_ and otherwise decodes straight from the chunk, so
// only lines cut by a chunk border are copied.
void HexDecoder::feed(std::span<const std::uint8_t> chunk, HexRecordSink& sink) {
    const char* text = reinterpret_cast<const char*>(chunk.data());
    std::size_t size = chunk.size();
    if (!carry_.empty()) {
        // Complete the carried line with this chunk's text up to its first line feed.
        const auto* lf = static_cast<const char*>(std::memchr(text, '\n', size));
        const std::size_t take = lf ? static_cast<std::size_t>(lf - text) + 1 : size;
        carry_.append(text, take);
        const std::size_t used = process(carry_.data(), carry_.size(), false, sink);
        // With a line feed taken, the whole carry has been used and is now empty. Without one,
        // process() may still have used lines ended by a lone CR, and the rest stays carried.
        carry_.erase(0, used);
        text += take;
        size -= take;
    }
    // The carry is still filled only if the chunk had no line feed, and then all of the chunk was
    // appended above, so skipping this step loses no text.
    if (carry_.empty()) {
        const std::size_t used = process(text, size, false, sink);
        carry_.assign(text + used, size - used);
    }
    // Checked after each chunk, so a text without line ends stops here instead of growing carry_
    // with the whole file.
    if (carry_.size() > kMaxLineChars) {
        fail({.fault = HexFault::LineTooLong, .line = line_, .count = kMaxLineChars});
    }
}

void HexDecoder::finish(HexRecordSink& sink) {
    process(carry_.data(), carry_.size(), true, sink);
    carry_.clear();
    // An S-record file may end without S7/S8/S9; facts_.ended then stays false for the caller to
    // see. For the other formats this check comes before the one for data, so an empty file
    // reports the missing end first unless allowTruncated is set.
    if (!facts_.ended && format_ != ImageFormat::SRecord && !options_.allowTruncated) {
        fail({.fault = HexFault::NoEndOfFile});
    }
    if (facts_.dataBytes == 0) {
        fail({.fault = HexFault::NoData});
    }
}

// Handles the complete lines of the text and returns how many characters it used; the caller must
// keep the rest and offer it again with more text. With `final` set, the rest counts as a line
// too.
std::size_t HexDecoder::process(const char* text, std::size_t size, bool final,
                                HexRecordSink& sink) {
    std::size_t pos = 0;
    while (pos < size) {
        const auto* lf = static_cast<const char*>(std::memchr(text + pos, '\n', size - pos));
        if (lf == nullptr) {
            if (final) {
                handleText(text + pos, text + size, sink);
                return size;
            }
            // Lines ended by a lone CR are complete up to the last CR that is not the chunk's
            // last character (that one may be the first half of a CR LF).
            for (std::size_t i = size - 1; i > pos; --i) {
                if (text[i - 1] == '\r') {
                    handleText(text + pos, text + i - 1, sink);
                    ++line_;
                    return i;
                }
            }
            return pos;
        }
        const char* end = lf;
        if (end > text + pos && end[-1] == '\r') {
            --end;
        }
        handleText(text + pos, end, sink);
        ++line_;
        pos = static_cast<std::size_t>(lf - text) + 1;
    }
    return pos;
}

// The retry is sound only as long as parse() changes nothing but buffer_ and sum_ before it
// throws: a record already placed would otherwise be delivered twice.
void HexDecoder::handleText(const char* begin, const char* end, HexRecordSink& sink) {
    // A lone CR inside ends a line too. It is no hex digit, so a line holding one fails before
    // anything of it is used; only then is it looked for, to keep the common case to one scan.
    try {
        handleLine(begin, end, sink);
        return;
    } catch (const HexError&) {
        if (std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)) == nullptr) {
            throw;
        }
    }
    // Each piece is handled under its own line number. The last piece has no CR of its own, so its
    // line end is left for the caller to count.
    while (const auto* cr = static_cast<const char*>(
               std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)))) {
        handleLine(begin, cr, sink);
        ++line_;
        begin = cr + 1;
    }
    handleLine(begin, end, sink);
}

// `line` stays at the start of the line while `begin` moves past the blanks, so that reported
// columns include the indentation. A byte order mark moves both and is not counted.
void HexDecoder::handleLine(const char* line, const char* end, HexRecordSink& sink) {
    const char* begin = line;
    if (line_ == 1 && static_cast<std::size_t>(end - begin) >= kByteOrderMark.size() &&
        std::memcmp(begin, kByteOrderMark.data(), kByteOrderMark.size()) == 0) {
        begin += kByteOrderMark.size();
        line = begin;
    }
    trimBlanks(begin, end);
    // Blank lines leave before admit(), so they are accepted even after the end record.
    if (begin == end) {
        return;
    }
    // The limit also keeps decoding inside buffer_: 4096 characters make at most 2048 byte pairs,
    // which is its size.
    if (static_cast<std::size_t>(end - begin) > kMaxLineChars) {
        fail({.fault = HexFault::LineTooLong, .line = line_, .count = kMaxLineChars});
    }
    admit();
    place(parse(line, begin, end, true), sink);
}

void HexDecoder::admit() const {
    // Lines are numbered from 1, so 0 means no end was read. S7/S8/S9 do not set endLine_, and
    // S-record lines after them are still taken.
    if (endLine_ != 0) {
        fail({.fault = HexFault::DataAfterEnd, .line = line_, .otherLine = endLine_});
    }
}

HexDecoder::Record HexDecoder::parse(const char* line, const char* begin, const char* end,
                                     bool stateKnown) {
    switch (format_) {
    case ImageFormat::SRecord:
        return srecRecord(line, begin, end);
    case ImageFormat::TiTxt:
        return tiRecord(line, begin, end, stateKnown);
    default:
        return intelRecord(line, begin, end);
    }
}

void HexDecoder::place(const Record& record, HexRecordSink& sink) {
    switch (format_) {
    case ImageFormat::SRecord:
        placeSrec(record, sink);
        break;
    case ImageFormat::TiTxt:
        placeTi(record, sink);
        break;
    default:
        placeIntel(record, sink);
        break;
    }
}

// Leaves line_, the counts and the addresses untouched, so pieces can be read without knowing what
// comes before them. The line number in a fault thrown here would be meaningless, which is why
// faults become false. A lone CR inside a line also ends up as false, as there is no splitting on
// this route.
bool HexDecoder::readLines(std::span<std::uint8_t> text, bool fileStart, HexLines& lines) {
    lines.records.clear();
    lines.bytes = text.data();
    char* const chars = reinterpret_cast<char*>(text.data());
    const std::size_t size = text.size();
    if (fileStart && size >= kByteOrderMark.size() &&
        std::memcmp(chars, kByteOrderMark.data(), kByteOrderMark.size()) == 0) {
        return false;
    }
    std::size_t pos = 0;
    std::size_t written = 0;
    std::uint32_t index = 0;
    try {
        while (pos < size) {
            const auto* lf = static_cast<const char*>(std::memchr(chars + pos, '\n', size - pos));
            const char* line = chars + pos;
            const char* begin = line;
            const char* end = lf != nullptr ? lf : chars + size;
            if (end > begin && end[-1] == '\r') {
                --end;
            }
            trimBlanks(begin, end);
            if (begin != end) {
                if (static_cast<std::size_t>(end - begin) > kMaxLineChars) {
                    return false;
                }
                // Passing false skips the TI-TXT check for a preceding address; placeTi() makes it
                // when the lines are applied.
                const Record record = parse(line, begin, end, false);
                if (!lines.records.empty() && continues(lines.records.back(), record, index)) {
                    ++lines.records.back().count;
                } else {
                    // The narrower types hold the values: addresses have at most four bytes or
                    // eight digits, and a line within kMaxLineChars yields at most 2048 bytes.
                    lines.records.push_back({.line = index,
                                             .address = static_cast<std::uint32_t>(record.address),
                                             .length = static_cast<std::uint16_t>(record.length),
                                             .type = record.type});
                }
                // The bytes are fewer than the digits they came from: they never reach the text
                // still to be read.
                // (A record with no data, an address record or TI-TXT's end, has no bytes to move.)
                if (record.length > 0) {
                    std::memmove(text.data() + written, record.data, record.length);
                    written += record.length;
                }
            }
            if (lf == nullptr) {
                break;
            }
            ++index;
            pos = static_cast<std::size_t>(lf - chars) + 1;
        }
    } catch (const HexError&) {
        return false;
    }
    lines.lineEnds = index;
    return true;
}

void HexDecoder::apply(const HexLines& lines, HexRecordSink& sink) {
    const std::uint64_t first = line_;
    const std::uint8_t* data = lines.bytes;
    for (const HexLines::Line& record : lines.records) {
        line_ = first + record.line;
        admit();
        if (record.count == 1) {
            place({.type = record.type,
                   .address = record.address,
                   .length = record.length,
                   .data = data},
                  sink);
        } else {
            placeRun(record, data, sink);
        }
        data += std::size_t{record.length} * record.count;
    }
    line_ = first + lines.lineEnds;
}

bool HexDecoder::continues(const HexLines::Line& last, const Record& record,
                           std::uint32_t index) const {
    constexpr std::uint16_t kMostInRun = 0xFFFF;
    // Data records only: Intel type 00 that cannot wrap in a segment, S1/S2/S3 of one type.
    const bool data = format_ == ImageFormat::IntelHex
                          ? record.type == kData && record.address + record.length <= kSegment
                          : format_ == ImageFormat::SRecord && record.type >= 1 && record.type <= 3;
    // Empty records are kept out because placeRun() counts every record of a run as one that holds
    // data.
    return data && record.type == last.type && record.length != 0 && record.length == last.length &&
           last.count < kMostInRun && index == last.line + last.count &&
           record.address == last.address + std::uint64_t{last.length} * last.count;
}

void HexDecoder::placeRun(const HexLines::Line& run, const std::uint8_t* data,
                          HexRecordSink& sink) {
    // Adding the base once is enough: no Intel record in a run crosses its segment, so the whole
    // run is contiguous whether or not segmentMode_ is set.
    const std::uint64_t address = (format_ == ImageFormat::IntelHex ? intelBase_ : 0) + run.address;
    const std::size_t bytes = std::size_t{run.length} * run.count;
    // Two 16-byte S3 records from 0xFFFFFFE8 end at 0x100000008: the first is still delivered, and
    // the second fails in placeSrec() under its own line number.
    if (address + bytes > kAddressSpace) {
        // One at a time: the record that overflows names its line.
        const std::uint64_t first = line_;
        for (std::size_t i = 0; i < run.count; ++i) {
            line_ = first + i;
            place({.type = run.type,
                   .address = run.address + i * run.length,
                   .length = run.length,
                   .data = data + i * run.length},
                  sink);
        }
        return;
    }
    facts_.records += run.count;
    facts_.dataRecords += run.count;
    // Only the start of the run needs comparing, since addresses inside it rise without gaps.
    if (address < previousEnd_) {
        facts_.ordered = false;
    }
    previousEnd_ = address + bytes;
    facts_.dataBytes += bytes;
    sink.dataRun(address, {data, bytes}, line_, run.length);
}

// Returns the number of bytes now in buffer_ and leaves their sum, checksum byte included, in
// sum_. `line` serves only to work out the column.
std::size_t HexDecoder::decodeRecord(const char* line, const char* begin, const char* end) {
    const auto digits = static_cast<std::size_t>(end - begin);
    const std::size_t bytes = digits / 2;
    const std::ptrdiff_t bad = decodeHexDigits(begin, std::span(buffer_).first(bytes), &sum_);
    if (bad >= 0 || digits % 2 != 0) {
        // With an odd count the last character belongs to no pair and has not been looked at yet.
        // It is tested here so that a stray character there is reported as a bad digit, not as an
        // odd count.
        const char* at = bad >= 0 ? begin + bad : end - 1;
        if (bad >= 0 || hexDigitValue(*at) < 0) {
            fail({.fault = HexFault::BadDigit,
                  .line = line_,
                  .character = *at,
                  .column = static_cast<std::uint64_t>(at - line) + 1});
        }
        fail({.fault = HexFault::OddDigitCount, .line = line_, .count = digits});
    }
    return bytes;
}

void HexDecoder::deliver(std::uint64_t address, std::span<const std::uint8_t> bytes,
                         HexRecordSink& sink) {
    // Data starting exactly at the previous end is in order; an overlap or a step back is not. The
    // flag is never set again once cleared.
    if (address < previousEnd_) {
        facts_.ordered = false;
    }
    previousEnd_ = address + bytes.size();
    facts_.dataBytes += bytes.size();
    sink.data(address, bytes, line_);
}

HexDecoder::Record HexDecoder::intelRecord(const char* line, const char* begin, const char* end) {
    if (*begin != ':') {
        fail({.fault = HexFault::NotARecord, .line = line_, .character = *begin});
    }
    const std::size_t bytes = decodeRecord(line, begin + 1, end);
    constexpr std::size_t kOverhead = 5; // length, two offset bytes, type, checksum
    if (bytes < kOverhead) {
        fail({.fault = HexFault::TooShort,
              .line = line_,
              .count = static_cast<std::uint64_t>(end - begin - 1)});
    }
    const std::uint8_t length = buffer_[0];
    if (bytes - kOverhead != length) {
        fail({.fault = HexFault::LengthMismatch,
              .line = line_,
              .said = length,
              .held = bytes - kOverhead});
    }
    // The checksum makes all bytes add up to 0 modulo 256. For 02 00 10 00 AA 55 the sum is 0x111,
    // kept as 0x11, so 0xEF is expected. sum_ includes the checksum read, which is therefore taken
    // off first.
    const auto expected = static_cast<std::uint8_t>(-(sum_ - buffer_[bytes - 1]));
    if (expected != buffer_[bytes - 1] && !options_.ignoreChecksums) {
        fail({.fault = HexFault::Checksum,
              .line = line_,
              .found = buffer_[bytes - 1],
              .expected = expected});
    }
    return {.type = buffer_[3],
            .address = bigEndianValue(&buffer_[1], 2),
            .length = length,
            .data = &buffer_[4]};
}

void HexDecoder::placeIntel(const Record& record, HexRecordSink& sink) {
    ++facts_.records;
    const std::uint8_t type = record.type;
    const std::uint64_t offset = record.address;
    const std::size_t length = record.length;
    const std::uint8_t* data = record.data;
    // Must come before the length check, which uses the type as an index into a table of six.
    if (type >= kIntelFixedLength.size()) {
        fail({.fault = HexFault::UnknownType, .line = line_, .value = type});
    }
    if (type != kData && length != kIntelFixedLength[type]) {
        fail({.fault = HexFault::BadRecordLength,
              .line = line_,
              .expected = kIntelFixedLength[type],
              .value = type});
    }
    switch (type) {
    case kData:
        // An empty data record counts as a record but not as data, so a file of nothing else still
        // ends in NoData.
        if (length == 0) {
            break;
        }
        ++facts_.dataRecords;
        // After an 02 record, eight bytes at offset 0xFFFC become four at base + 0xFFFC and four
        // at the base itself. The second part starts below the end of the first, so a wrap also
        // clears facts_.ordered. Without segment mode the data simply runs on past 64 KiB.
        if (segmentMode_ && offset + length > kSegment) {
            // The offset wraps inside the segment (objcopy would carry on past it).
            const std::size_t first = kSegment - offset;
            if (facts_.segmentWraps++ == 0) {
                facts_.firstWrapLine = line_;
            }
            deliver(intelBase_ + offset, {data, first}, sink);
            deliver(intelBase_, {data + first, length - first}, sink);
        } else {
            const std::uint64_t address = intelBase_ + offset;
            if (address + length > kAddressSpace) {
                fail({.fault = HexFault::AddressOverflow, .line = line_, .address = address});
            }
            deliver(address, {data, length}, sink);
        }
        break;
    case kEndOfFile:
        facts_.ended = true;
        endLine_ = line_;
        break;
    case kSegmentAddress:
        // Segment 0x1234 gives base 0x12340, whereas a linear address of 0x0800 gives 0x08000000.
        // Each replaces the base of the other.
        intelBase_ = bigEndianValue(data, 2) << 4;
        segmentMode_ = true;
        break;
    case kLinearAddress:
        intelBase_ = bigEndianValue(data, 2) << 16;
        segmentMode_ = false;
        break;
    case kStartSegment:
        // Segment and offset are added, not joined: 1000:0020 gives 0x10020.
        facts_.start = static_cast<std::uint32_t>((bigEndianValue(data, 2) << 4) +
                                                  bigEndianValue(data + 2, 2));
        break;
    case kStartLinear:
        facts_.start = static_cast<std::uint32_t>(bigEndianValue(data, 4));
        break;
    }
}

HexDecoder::Record HexDecoder::srecRecord(const char* line, const char* begin, const char* end) {
    if (*begin != 'S' && *begin != 's') {
        fail({.fault = HexFault::NotARecord, .line = line_, .character = *begin});
    }
    if (end - begin < 2) {
        fail({.fault = HexFault::TooShort, .line = line_, .count = 0});
    }
    const char typeChar = begin[1];
    if (typeChar < '0' || typeChar > '9') {
        fail({.fault = HexFault::UnknownType, .line = line_, .character = typeChar});
    }
    const unsigned type = static_cast<unsigned>(typeChar - '0');
    if (type == 4) {
        fail({.fault = HexFault::ReservedType, .line = line_, .value = 4});
    }
    const unsigned addressBytes = kSrecAddressBytes[type];
    const std::size_t bytes = decodeRecord(line, begin + 2, end);
    // The length byte counts the address, the data and the checksum.
    if (bytes < addressBytes + 2 || buffer_[0] < addressBytes + 1) {
        fail({.fault = HexFault::TooShort,
              .line = line_,
              .count = static_cast<std::uint64_t>(end - begin - 2)});
    }
    // The check above rules out a negative result in both subtractions. An S1 line with length
    // byte 05 says 5 - 2 - 1 = 2 data bytes, and must then hold six bytes in all, the length byte
    // included.
    const std::size_t said = buffer_[0] - addressBytes - 1;
    const std::size_t held = bytes - addressBytes - 2;
    if (said != held) {
        fail({.fault = HexFault::LengthMismatch, .line = line_, .said = said, .held = held});
    }
    // Here the checksum is the ones' complement of the sum: 05 00 10 AA 55 adds up to 0x114, kept
    // as 0x14, so 0xEB is expected.
    const auto expected = static_cast<std::uint8_t>(~(sum_ - buffer_[bytes - 1]));
    if (expected != buffer_[bytes - 1] && !options_.ignoreChecksums) {
        fail({.fault = HexFault::Checksum,
              .line = line_,
              .found = buffer_[bytes - 1],
              .expected = expected});
    }
    return {.type = static_cast<std::uint8_t>(type),
            .address = bigEndianValue(&buffer_[1], addressBytes),
            .length = held,
            .data = &buffer_[1 + addressBytes]};
}

void HexDecoder::placeSrec(const Record& record, HexRecordSink& sink) {
    ++facts_.records;
    const unsigned type = record.type;
    const unsigned addressBytes = kSrecAddressBytes[type];
    const std::uint64_t address = record.address;
    const std::size_t held = record.length;
    switch (type) {
    case 0:
        break; // header text
    case 1:
    case 2:
    case 3:
        if (held == 0) {
            break;
        }
        if (address + held > kAddressSpace) {
            fail({.fault = HexFault::AddressOverflow, .line = line_, .address = address});
        }
        ++facts_.dataRecords;
        deliver(address, {record.data, held}, sink);
        break;
    default: // S5/S6 counts, S7/S8/S9 ends: an address and nothing else
        if (held != 0) {
            fail({.fault = HexFault::BadRecordLength,
                  .line = line_,
                  .expected = addressBytes + 1,
                  .value = type});
        }
        if (type <= 6) {
            // The count of data records so far is cut to the width of the field before comparing:
            // after 65537 of them, an S5 record with its two address bytes must say 1.
            if (address != (facts_.dataRecords & ((std::uint64_t{1} << 8 * addressBytes) - 1))) {
                fail({.fault = HexFault::CountMismatch,
                      .line = line_,
                      .said = address,
                      .held = facts_.dataRecords,
                      .value = type});
            }
        } else {
            facts_.ended = true;
            facts_.start = static_cast<std::uint32_t>(address);
        }
        break;
    }
}

void HexDecoder::requireAddress() const {
    if (!tiAddress_) {
        fail({.fault = HexFault::NoAddress, .line = line_});
    }
}

HexDecoder::Record HexDecoder::tiRecord(const char* line, const char* begin, const char* end,
                                        bool stateKnown) {
    if (*begin == 'q' || *begin == 'Q') {
        if (end - begin != 1) {
            fail({.fault = HexFault::NotARecord, .line = line_, .character = *begin});
        }
        return {.type = kTiEnd};
    }
    constexpr int kMaxAddressDigits = 8;
    if (*begin == '@') {
        std::uint64_t address = 0;
        const char* p = begin + 1;
        for (; p < end; ++p) {
            const int digit = hexDigitValue(*p);
            // p - begin is the digit's position counted from 1, so a ninth digit is refused even
            // if valid, and the address stays within 32 bits.
            if (digit < 0 || p - begin > kMaxAddressDigits) {
                fail({.fault = HexFault::BadDigit,
                      .line = line_,
                      .character = *p,
                      .column = static_cast<std::uint64_t>(p - line) + 1});
            }
            address = (address << 4) | static_cast<unsigned>(digit);
        }
        if (p == begin + 1) {
            fail({.fault = HexFault::TooShort, .line = line_, .count = 0});
        }
        return {.type = kTiAddress, .address = address};
    }
    if (hexDigitValue(*begin) < 0) {
        fail({.fault = HexFault::NotARecord, .line = line_, .character = *begin});
    }
    // Done before the bytes are read, so that a data line without an address reports that rather
    // than a bad digit further on.
    if (stateKnown) {
        requireAddress();
    }
    // Byte pairs separated by blanks.
    std::size_t count = 0;
    // Each turn takes one pair and the blanks after it. "12 3" ends in half a pair, which puts
    // `bad` at the end and reports an odd count; in "123" the third character stands where a blank
    // must be and is reported as a bad digit in column 3.
    for (const char* p = begin; p < end;) {
        const char* bad = nullptr;
        if (end - p < 2 || hexDigitValue(p[0]) < 0) {
            bad = end - p < 2 && hexDigitValue(p[0]) >= 0 ? p + 1 : p;
        } else if (hexDigitValue(p[1]) < 0) {
            bad = p + 1;
        } else if (p + 2 < end && !isBlank(p[2])) {
            bad = p + 2;
        }
        if (bad != nullptr) {
            if (bad == end) {
                fail({.fault = HexFault::OddDigitCount,
                      .line = line_,
                      .count = static_cast<std::uint64_t>(end - begin)});
            }
            fail({.fault = HexFault::BadDigit,
                  .line = line_,
                  .character = *bad,
                  .column = static_cast<std::uint64_t>(bad - line) + 1});
        }
        buffer_[count++] =
            static_cast<std::uint8_t>((hexDigitValue(p[0]) << 4) | hexDigitValue(p[1]));
        p += 2;
        while (p < end && isBlank(*p)) {
            ++p;
        }
    }
    return {.type = kTiData, .length = count, .data = buffer_.data()};
}

// The end line q is not counted in facts_.records, while address and data lines are.
void HexDecoder::placeTi(const Record& record, HexRecordSink& sink) {
    switch (record.type) {
    case kTiEnd:
        facts_.ended = true;
        endLine_ = line_;
        return;
    case kTiAddress:
        ++facts_.records;
        tiAddress_ = record.address;
        return;
    default:
        break;
    }
    // Repeated here for lines that came through readLines(), where tiRecord() could not check it.
    requireAddress();
    const std::size_t count = record.length;
    // The address may stand at exactly 2^32 after data that fills the top of the space; only a
    // further data line is then an overflow.
    if (*tiAddress_ + count > kAddressSpace) {
        fail({.fault = HexFault::AddressOverflow, .line = line_, .address = *tiAddress_});
    }
    ++facts_.records;
    ++facts_.dataRecords;
    deliver(*tiAddress_, {record.data, count}, sink);
    *tiAddress_ += count;
}

} // namespace morvane::ops
