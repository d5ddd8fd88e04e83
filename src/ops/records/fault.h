#pragma once

// What can be wrong with a record file, as facts without a path: each face words them with the
// file's name in front ("fw.hex:12: bad hex digit 'G' at column 9").

#include "job/errors.h"
#include "ops/records/address_ranges.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::ops {

enum class HexFault {
    NotARecord,      // character: what the line starts with; recordName: the format's
    BadDigit,        // character, column (1-based)
    OddDigitCount,   // count
    TooShort,        // count: digits present
    LineTooLong,     // count: the most characters a line may have
    LengthMismatch,  // said, held: data bytes
    Checksum,        // found, expected
    UnknownType,     // character (S-record) or value (Intel type)
    ReservedType,    // S4
    BadRecordLength, // value: the record type; expected: the bytes it must hold
    NoEndOfFile,     // whole file
    DataAfterEnd,    // otherLine: the end-of-file record's
    CountMismatch,   // said: the S5/S6 count; held: data records read
    AddressOverflow, // address: where the record starts
    NoAddress,       // TI-TXT data before any @address line
    NoData,          // whole file
    NoDataInPart,    // address, expected: the part taken (its begin and end)
    Conflict,        // address, found (the earlier value), expected (this record's)
    SpanTooLarge,    // value: the span; address/said: hole start/end (equal when no hole)
    BelowBase,       // address: the lowest data; expected: the base
    PastSize,        // address: the highest data; expected: the image end
};

enum class RecordKind { IntelHex, SRecord, TiTxt };

struct HexFacts {
    HexFault fault = HexFault::NoData;
    RecordKind kind = RecordKind::IntelHex;
    std::uint64_t line = 0; // 1-based; 0 for the file as a whole
    char character = 0;
    std::uint64_t column = 0;
    std::uint64_t count = 0;
    std::uint64_t said = 0;
    std::uint64_t held = 0;
    std::uint64_t found = 0;
    std::uint64_t expected = 0;
    std::uint64_t value = 0;
    std::uint64_t address = 0;
    std::uint64_t otherLine = 0;
};

// The fault's text without path or line: "checksum 0xF1, expected 0xF2".
std::string hexFaultText(const HexFacts& facts);

// A record file that cannot be read (or laid out); what() reads "line 12: <text>".
class HexError : public JobError {
  public:
    explicit HexError(const HexFacts& facts, std::vector<AddressRange> parts = {});
    const HexFacts& facts() const { return facts_; }
    // SpanTooLarge: the parts of the data that each make an image small enough, in order.
    const std::vector<AddressRange>& parts() const { return parts_; }

  private:
    HexFacts facts_;
    std::vector<AddressRange> parts_;
};

} // namespace morvane::ops
