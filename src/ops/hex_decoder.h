#pragma once

// Reads Intel HEX, S-records or TI-TXT a chunk at a time, checking every record, and hands each
// record's data on with its address. Faults throw HexError with the line; what is only odd
// (a record wrapping inside its segment, no S7/S8/S9) is counted in the facts.

#include "job/image_format.h"
#include "ops/hex_fault.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace morvane::ops {

struct HexReadOptions {
    bool ignoreChecksums = false;
    bool allowTruncated = false; // a missing end-of-file record is counted, not an error
};

// Receives each record's data, in file order.
class HexRecordSink {
  public:
    virtual void data(std::uint64_t address, std::span<const std::uint8_t> bytes,
                      std::uint64_t line) = 0;

  protected:
    ~HexRecordSink() = default;
};

struct HexReadFacts {
    std::uint64_t records = 0;     // record lines of any type
    std::uint64_t dataRecords = 0; // records that hold data
    std::uint64_t dataBytes = 0;
    std::optional<std::uint32_t> start{};
    std::uint64_t segmentWraps = 0; // Intel records whose offset wrapped inside their segment
    std::uint64_t firstWrapLine = 0;
    bool ended = false;  // an end-of-file record (Intel), S7/S8/S9, or q (TI-TXT) was read
    bool ordered = true; // no record started below the end of the one before
};

class HexDecoder {
  public:
    HexDecoder(ImageFormat format, HexReadOptions options);

    void feed(std::span<const std::uint8_t> chunk, HexRecordSink& sink);
    // After the last chunk: reads a last line without a line end, then checks the file's end.
    void finish(HexRecordSink& sink);

    const HexReadFacts& facts() const { return facts_; }

  private:
    std::size_t process(const char* text, std::size_t size, bool final, HexRecordSink& sink);
    void handleText(const char* begin, const char* end, HexRecordSink& sink);
    void handleLine(const char* begin, const char* end, HexRecordSink& sink);
    void intelLine(const char* line, const char* begin, const char* end, HexRecordSink& sink);
    void srecLine(const char* line, const char* begin, const char* end, HexRecordSink& sink);
    void tiLine(const char* line, const char* begin, const char* end, HexRecordSink& sink);
    // Decodes the digits of [begin, end) into buffer_, checking digits and count.
    std::size_t decodeRecord(const char* line, const char* begin, const char* end);
    void deliver(std::uint64_t address, std::span<const std::uint8_t> bytes, HexRecordSink& sink);
    [[noreturn]] void fail(HexFacts facts) const;
    RecordKind kind() const;

    ImageFormat format_;
    HexReadOptions options_;
    HexReadFacts facts_;
    std::string carry_{}; // a line begun in an earlier chunk
    std::uint64_t line_ = 1;
    std::uint64_t endLine_ = 0;     // the line of the Intel end-of-file record or TI-TXT q
    std::uint64_t previousEnd_ = 0; // where the last data ended
    // Intel: the base the last 02 or 04 record set, and whether it was a segment.
    std::uint64_t intelBase_ = 0;
    bool segmentMode_ = false;
    // TI-TXT: where the next data line goes.
    std::optional<std::uint64_t> tiAddress_{};
    std::array<std::uint8_t, 2048> buffer_{};
    std::uint8_t sum_ = 0; // of the bytes decodeRecord() decoded last
};

} // namespace morvane::ops
