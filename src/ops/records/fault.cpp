/*
 * Words a fault in a record file as one line of text. hexFaultText() picks the sentence by `fault`
 * and reads the fields that fault uses, with small helpers for numbers, characters and names.
 * withLine() puts the line number in front, and HexError passes the result to JobError and keeps
 * the facts beside it.
 */
#include "ops/records/fault.h"

#include "job/hex_text.h"

namespace morvane::ops {
namespace {

std::string hex(std::uint64_t value, int digits = 2) {
    return "0x" + hexTextForm(value, digits);
}

// Quotes printable ASCII and gives other bytes by number, so that no control character gets into a
// message. The cast matters where char is signed: byte 0xE9 would otherwise be negative and widen
// to a huge number.
std::string shown(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
        return std::string("'") + c + "'";
    }
    return "byte " + hex(u);
}

std::string_view formatWords(RecordKind kind) {
    switch (kind) {
    case RecordKind::IntelHex:
        return "an Intel HEX record";
    case RecordKind::SRecord:
        return "an S-record";
    case RecordKind::TiTxt:
        return "a TI-TXT line";
    }
    return {};
}

// Type 0, data, has no name here and comes out by number, as an unknown type does.
std::string intelTypeName(std::uint64_t type) {
    switch (type) {
    case 1:
        return "end-of-file record";
    case 2:
        return "extended segment address record";
    case 3:
        return "start segment address record";
    case 4:
        return "extended linear address record";
    case 5:
        return "start linear address record";
    }
    return "record type " + hexTextForm(type, 2);
}

std::string recordName(const HexFacts& f) {
    return f.kind == RecordKind::SRecord ? "S" + std::to_string(f.value) + " record"
                                         : intelTypeName(f.value);
}

// Only for words that take a plain s: 1 gives "1 data byte", 0 gives "0 data bytes".
std::string plural(std::uint64_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

} // namespace

// The fields change meaning with the fault: `expected` is a checksum, a byte count, a byte value
// or an address. Whoever fills in the facts must set the ones that the fault's case reads.
std::string hexFaultText(const HexFacts& f) {
    switch (f.fault) {
    case HexFault::NotARecord:
        return "not " + std::string(formatWords(f.kind)) + " (starts with " + shown(f.character) +
               ")";
    case HexFault::BadDigit:
        return "bad hex digit " + shown(f.character) + " at column " + std::to_string(f.column);
    case HexFault::OddDigitCount:
        return "odd number of hex digits (" + std::to_string(f.count) + ")";
    case HexFault::TooShort:
        return "record too short (" + plural(f.count, "hex digit") + ")";
    case HexFault::LineTooLong:
        return "line longer than " + std::to_string(f.count) + " characters: not a record";
    case HexFault::LengthMismatch:
        return "record says " + plural(f.said, "data byte") + ", holds " + std::to_string(f.held);
    case HexFault::Checksum:
        return "checksum " + hex(f.found) + ", expected " + hex(f.expected);
    case HexFault::UnknownType:
        // An S-record's type is shown as the character itself, so it prints even when it is no
        // digit; an Intel type is shown as a number.
        return f.kind == RecordKind::SRecord ? "unknown record type S" + std::string(1, f.character)
                                             : "unknown record type " + hexTextForm(f.value, 2);
    case HexFault::ReservedType:
        return "record type S4 is reserved";
    case HexFault::BadRecordLength:
        return recordName(f) + " must hold " + plural(f.expected, "byte");
    case HexFault::NoEndOfFile:
        return f.kind == RecordKind::TiTxt
                   ? "no end line (q); the file looks truncated"
                   : "no end-of-file record (:00000001FF); the file looks truncated";
    case HexFault::DataAfterEnd:
        return "data after the end-of-file record (line " + std::to_string(f.otherLine) + ")";
    case HexFault::CountMismatch:
        return "record count " + std::to_string(f.said) + " in the S" + std::to_string(f.value) +
               " record, but " + plural(f.held, "data record") + " read";
    case HexFault::AddressOverflow:
        return "address overflow past 0xFFFFFFFF (record at " + hex(f.address, 8) + ")";
    case HexFault::NoAddress:
        return "data before the first @address line";
    case HexFault::NoData:
        return "no data records";
    case HexFault::NoDataInPart:
        return "no data between " + hex(f.address, 8) + " and " + hex(f.expected, 8) +
               " (the part taken)";
    case HexFault::Conflict:
        // `found` is the value already at the address, `expected` the one the current record
        // brings.
        return "two values for address " + hex(f.address, 8) + " (earlier " + hex(f.found) +
               ", this one " + hex(f.expected) + ")";
    case HexFault::SpanTooLarge:
        // `address` is the first address past the data before the hole, `said` the first one after
        // it: 0x1000 and 0x8000 make a hole of 0x7000 bytes between 0x00000FFF and 0x00008000.
        // Without a hole the message needs only `value`, the whole span.
        if (f.said > f.address) {
            return "hole of " + hex(f.said - f.address, 1) + " bytes between " +
                   hex(f.address - 1, 8) + " and " + hex(f.said, 8) + " makes an image of " +
                   hex(f.value, 1) + " bytes; take one part with a begin and end address";
        }
        return "the data spans " + hex(f.value, 1) + " bytes, more than the image may hold";
    case HexFault::BelowBase:
        return "data at " + hex(f.address, 8) + " lies below the base address " +
               hex(f.expected, 8);
    case HexFault::PastSize:
        return "data at " + hex(f.address, 8) + " lies past the image's end " + hex(f.expected, 8);
    }
    return {};
}

namespace {

std::string withLine(const HexFacts& facts) {
    const std::string text = hexFaultText(facts);
    return facts.line == 0 ? text : "line " + std::to_string(facts.line) + ": " + text;
}

} // namespace

HexError::HexError(const HexFacts& facts, std::vector<AddressRange> parts)
    : JobError(withLine(facts)), facts_(facts), parts_(std::move(parts)) {}

} // namespace morvane::ops
