/*
 * Cuts runs of bytes into records and writes them as lines of text. data() sizes each record with
 * recordRoom() and passes it to emitData(), which picks the line writer for the plan's format; a
 * partial record waits in pending_ until later bytes fill it, a hole follows or finish() comes.
 * Lines are made in stage_, and flushLines() moves them to the caller's string before begin(),
 * data() and finish() return. The address state (window_, sectionNext_) carries over from record
 * to record, so their order matters.
 */
#include "ops/records/encoder.h"

#include "ops/records/digits.h"

#include <algorithm>
#include <cstring>

namespace morvane::ops {
namespace {

constexpr std::uint64_t kWindow = 0x10000; // what a 16-bit record offset reaches
constexpr std::uint64_t kSegmentTop = 0xFFFFF;

enum IntelType : std::uint8_t {
    kData = 0,
    kEndOfFile = 1,
    kSegmentAddress = 2,
    kStartSegment = 3,
    kLinearAddress = 4,
    kStartLinear = 5,
};

unsigned srecAddressBytesFor(std::uint64_t address) {
    return address <= 0xFFFF ? 2 : address <= 0xFFFFFF ? 3 : 4;
}

// A section's address: 4 or 6 digits, then 8; srec_cat writes no leading zero from 16 MiB on.
int tiAddressDigits(std::uint64_t address, HexStyle style) {
    if (address <= 0xFFFF) {
        return 4;
    }
    if (address <= 0xFFFFFF) {
        return 6;
    }
    // 0x1000000 takes 7 digits in the SrecCat style and 8 otherwise; from 0x10000000 on it is 8
    // either way.
    return style == HexStyle::SrecCat && address <= 0xFFFFFFF ? 7 : 8;
}

// Room for the longest line: a TI-TXT line of 255 bytes ("XX " each) and a line end.
constexpr std::size_t kLineChars = 3 * 256 + 2;
// Lines gathered before they join the text.
constexpr std::size_t kStageChars = std::size_t{64} << 10;

// The low `bytes` bytes (at most 4), highest first: 0x1234 in 2 gives 12 34 00 00. The unused end
// stays zero, so callers take only the first `bytes`.
std::array<std::uint8_t, 4> bigEndian(std::uint64_t value, unsigned bytes) {
    std::array<std::uint8_t, 4> out{};
    for (unsigned i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
    }
    return out;
}

} // namespace

// With window_ at 0 and valid, Intel data below 0x10000 need no address record. extendedFirst
// starts without a valid window, so the first data record gets one even at address 0, unless the
// addressing is None.
HexEncoder::HexEncoder(const HexRecordPlan& plan)
    : plan_(plan), stage_(kStageChars), windowValid_(!plan.extendedFirst) {}

// Makes sure kLineChars are free, since the line writers check no bounds. A line counts only once
// lineDone() is called; a second lineRoom() before that would hand out the same place.
char* HexEncoder::lineRoom(std::string& out) {
    if (staged_ + kLineChars > stage_.size()) {
        flushLines(out);
    }
    return stage_.data() + staged_;
}

void HexEncoder::flushLines(std::string& out) {
    out.append(stage_.data(), staged_);
    staged_ = 0;
}

char* HexEncoder::endLine(char* p) const {
    if (plan_.eol == LineEnd::CrLf) {
        *p++ = '\r';
    }
    *p++ = '\n';
    return p;
}

void HexEncoder::begin(std::string& out) {
    if (plan_.format == ImageFormat::SRecord && plan_.header) {
        const auto* text = reinterpret_cast<const std::uint8_t*>(plan_.header->data());
        emitSrec(0, 2, 0, {text, plan_.header->size()}, out);
    }
    flushLines(out);
}

// The limits depend on the start address, so a record being filled must ask with its first byte's
// address. With 16-byte records, splitAt64k leaves 8 bytes at 0xFFF8, and 32-byte blocks leave 4
// at 0x1C. recordBytes must not be 0, or data() would not advance.
std::size_t HexEncoder::recordRoom(std::uint64_t address) const {
    std::uint64_t room = plan_.recordBytes;
    if (plan_.format == ImageFormat::IntelHex && plan_.splitAt64k) {
        room = std::min(room, kWindow - (address % kWindow));
    }
    if (plan_.blockBytes > 0) {
        room = std::min<std::uint64_t>(room, plan_.blockBytes - (address % plan_.blockBytes));
    }
    return room;
}

void HexEncoder::data(std::uint64_t address, std::span<const std::uint8_t> bytes,
                      std::string& out) {
    if (pendingSize_ > 0 && address != pendingAddress_ + pendingSize_) {
        flushPending(out);
    }
    // Top up a partial record first.
    if (pendingSize_ > 0) {
        // The subtraction can't wrap: a record that reaches its room is written at once, so a
        // pending one is still short of it. With room for 16 and 5 pending, up to 11 bytes are
        // taken.
        const std::size_t take = std::min(recordRoom(pendingAddress_) - pendingSize_, bytes.size());
        std::memcpy(pending_.data() + pendingSize_, bytes.data(), take);
        pendingSize_ += take;
        address += take;
        bytes = bytes.subspan(take);
        if (pendingSize_ == recordRoom(pendingAddress_)) {
            flushPending(out);
        }
    }
    // Whole records straight from the caller's bytes.
    while (!bytes.empty()) {
        const std::size_t room = recordRoom(address);
        // Too few for a full record: they wait, so that record bounds don't depend on how the
        // caller cuts a run. Of 20 bytes with room for 16, the last 4 stay here.
        if (bytes.size() < room) {
            std::memcpy(pending_.data(), bytes.data(), bytes.size());
            pendingSize_ = bytes.size();
            pendingAddress_ = address;
            break;
        }
        emitData(address, bytes.first(room), out);
        address += room;
        bytes = bytes.subspan(room);
    }
    flushLines(out);
}

void HexEncoder::flushPending(std::string& out) {
    if (pendingSize_ > 0) {
        emitData(pendingAddress_, std::span(pending_).first(pendingSize_), out);
        pendingSize_ = 0;
    }
}

void HexEncoder::emitData(std::uint64_t address, std::span<const std::uint8_t> bytes,
                          std::string& out) {
    ++dataRecords_;
    switch (plan_.format) {
    case ImageFormat::IntelHex: {
        const bool inWindow = windowValid_ && address >= window_ && address - window_ < kWindow;
        if (!inWindow && plan_.intelAddressing != IntelAddressing::None) {
            const bool segment =
                plan_.intelAddressing == IntelAddressing::Segment ||
                (plan_.intelAddressing == IntelAddressing::SegmentLinear && address <= kSegmentTop);
            // The record's first address picks the window. As a segment, 0x12345 gives window
            // 0x10000, base 0x1000 and offset 0x2345; as linear, 0x08001234 gives window
            // 0x08000000, upper half 0x0800 and offset 0x1234.
            window_ = address & (segment ? 0xF0000 : 0xFFFF0000);
            // objcopy clears a segment base it set before it goes on with linear addresses.
            if (!segment && segmentSet_) {
                const auto zero = bigEndian(0, 2);
                emitIntel(kSegmentAddress, 0, std::span(zero).first(2), out);
            }
            segmentSet_ = segment && window_ != 0;
            const auto upper = bigEndian(segment ? window_ >> 4 : window_ >> 16, 2);
            emitIntel(segment ? kSegmentAddress : kLinearAddress, 0, std::span(upper).first(2),
                      out);
            windowValid_ = true;
        }
        emitIntel(kData, static_cast<std::uint16_t>(address - window_), bytes, out);
        break;
    }
    case ImageFormat::SRecord: {
        // With perRecordType a high address widens its own record only: 0x12345 takes 3 bytes (S2)
        // where the plan says 2 (S1).
        const unsigned addressBytes =
            plan_.perRecordType ? std::max(plan_.srecAddressBytes, srecAddressBytesFor(address))
                                : plan_.srecAddressBytes;
        emitSrec(addressBytes - 1, addressBytes, address, bytes, out);
        break;
    }
    case ImageFormat::TiTxt:
    case ImageFormat::Binary:
        emitTiLine(address, bytes, out);
        break;
    }
}

void HexEncoder::emitIntel(std::uint8_t type, std::uint16_t offset,
                           std::span<const std::uint8_t> bytes, std::string& out) {
    const std::array<std::uint8_t, 4> head{static_cast<std::uint8_t>(bytes.size()),
                                           static_cast<std::uint8_t>(offset >> 8),
                                           static_cast<std::uint8_t>(offset), type};
    // Two's complement, so that the record's bytes and the checksum add up to 0 modulo 256: the
    // end record 00 00 00 01 gets FF.
    const std::uint8_t check = static_cast<std::uint8_t>(-(byteSum(head) + byteSum(bytes)));
    char* p = lineRoom(out);
    *p++ = ':';
    encodeHexDigits(head, p);
    p += 2 * head.size();
    encodeHexDigits(bytes, p);
    p += 2 * bytes.size();
    encodeHexDigits({&check, 1}, p);
    lineDone(endLine(p + 2));
}

void HexEncoder::emitSrec(unsigned type, unsigned addressBytes, std::uint64_t address,
                          std::span<const std::uint8_t> bytes, std::string& out) {
    std::array<std::uint8_t, 5> head{};
    // The count covers the address, the data and the checksum byte, but not itself. It is one
    // byte, so address and data together may take at most 254.
    head[0] = static_cast<std::uint8_t>(addressBytes + bytes.size() + 1);
    const auto addressField = bigEndian(address, addressBytes);
    std::copy_n(addressField.begin(), addressBytes, head.begin() + 1);
    const auto headUsed = std::span(head).first(1 + addressBytes);
    // Ones' complement, so that the sum with the checksum is 0xFF modulo 256: 03 00 00 gets FC.
    const std::uint8_t check = static_cast<std::uint8_t>(~(byteSum(headUsed) + byteSum(bytes)));
    char* p = lineRoom(out);
    *p++ = 'S';
    *p++ = static_cast<char>('0' + type);
    encodeHexDigits(headUsed, p);
    p += 2 * headUsed.size();
    encodeHexDigits(bytes, p);
    p += 2 * bytes.size();
    encodeHexDigits({&check, 1}, p);
    lineDone(endLine(p + 2));
}

void HexEncoder::emitTiLine(std::uint64_t address, std::span<const std::uint8_t> bytes,
                            std::string& out) {
    if (!inSection_ || address != sectionNext_) {
        const int digits = tiAddressDigits(address, plan_.style);
        char* line = lineRoom(out);
        line[0] = '@';
        encodeHexNumber(address, digits, line + 1);
        lineDone(endLine(line + 1 + digits));
        inSection_ = true;
    }
    sectionNext_ = address + bytes.size();
    // "XX XX … XX": each byte's digits and a space, the last space dropped.
    char* p = lineRoom(out);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        encodeHexDigits(bytes.subspan(i, 1), p);
        p[2] = ' ';
        p += 3;
    }
    // The line end overwrites the last space, so `bytes` must hold at least one byte.
    lineDone(endLine(p - 1));
}

void HexEncoder::finish(std::string& out) {
    // The partial record goes first: the closing lines must follow all data, and the count must
    // include it.
    flushPending(out);
    switch (plan_.format) {
    case ImageFormat::IntelHex:
        if (plan_.start) {
            const std::uint32_t start = *plan_.start;
            // objcopy keeps a start in the first MiB as CS:IP; srec_cat writes it linear.
            if (plan_.style == HexStyle::Objcopy && start <= kSegmentTop) {
                // CS takes the top 4 of the 20 address bits and IP the low 16: 0x12345 becomes 10
                // 00 23 45.
                const auto field =
                    bigEndian((std::uint64_t{(start >> 4) & 0xF000} << 16) | (start & 0xFFFF), 4);
                emitIntel(kStartSegment, 0, field, out);
            } else {
                emitIntel(kStartLinear, 0, bigEndian(start, 4), out);
            }
        }
        emitIntel(kEndOfFile, 0, {}, out);
        break;
    case ImageFormat::SRecord:
        if (plan_.countRecord) {
            // S5 holds a 16-bit count, S6 a 24-bit one: 70000 records go out as S6 with 01 11 70.
            const bool wide = dataRecords_ > 0xFFFF;
            emitSrec(wide ? 6 : 5, wide ? 3 : 2, dataRecords_, {}, out);
        }
        if (plan_.start || plan_.alwaysTerminate) {
            const std::uint64_t start = plan_.start.value_or(0);
            // The data records' type, widened to the one the start address needs, as srec_cat
            // does (objcopy would cut the address to the data's width and lose its top).
            const unsigned addressBytes =
                std::max(plan_.srecAddressBytes, srecAddressBytesFor(start));
            // Widths 2, 3 and 4 give S9, S8 and S7, the ends that pair with S1, S2 and S3.
            emitSrec(11 - addressBytes, addressBytes, start, {}, out);
        }
        break;
    case ImageFormat::TiTxt:
    case ImageFormat::Binary:
        char* line = lineRoom(out);
        line[0] = 'q';
        lineDone(endLine(line + 1));
        break;
    }
    flushLines(out);
}

} // namespace morvane::ops
