#pragma once

// Reads Intel HEX, S-records or TI-TXT a chunk at a time, checking every record, and hands each
// record's data on with its address. Faults throw HexError with the line; what is only odd
// (a record wrapping inside its segment, no S7/S8/S9) is counted in the facts.

#include "job/image_format.h"
#include "ops/records/fault.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
    // Records one after another, on lines one after another from `line`, each `recordBytes`
    // long: by default taken one at a time. A sink that takes them at once words a fault of one
    // of them by handing them on to this.
    virtual void dataRun(std::uint64_t address, std::span<const std::uint8_t> bytes,
                         std::uint64_t line, std::size_t recordBytes) {
        for (std::size_t at = 0; at < bytes.size(); at += recordBytes) {
            data(address + at, bytes.subspan(at, recordBytes), line++);
        }
    }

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

// Record lines of a piece of text read on their own (HexDecoder::readLines), before the state
// the lines before them leave (addresses, counts, line numbers, the end) is applied.
struct HexLines {
    struct Line {
        std::uint32_t line = 0; // line ends in the text before it
        std::uint32_t address = 0;
        std::uint16_t length = 0; // data bytes
        std::uint16_t count = 1;  // data records of this length at following addresses and lines
        std::uint8_t type = 0;
    };
    std::vector<Line> records;
    const std::uint8_t* bytes = nullptr; // the records' data, one after another
    std::uint64_t lineEnds = 0;          // line feeds in the text
};

class HexDecoder {
  public:
    HexDecoder(ImageFormat format, HexReadOptions options);

    void feed(std::span<const std::uint8_t> chunk, HexRecordSink& sink);
    // After the last chunk: reads a last line without a line end, then checks the file's end.
    void finish(HexRecordSink& sink);

    const HexReadFacts& facts() const { return facts_; }

    // A decoder of the same format and options, in the state of a file's start.
    HexDecoder sibling() const { return {format_, options_}; }

    // Reads the record lines of `text` (from a line start to a line end or the file's end) on
    // their own: every check that needs no line before, the data decoded over the text itself.
    // False, the text left part decoded, when a line is wrong or needs the lines before it (or
    // `fileStart` and a byte order mark): such text goes to feed() instead, which words the fault.
    // Keeps nothing of it: any decoder may apply() the lines.
    bool readLines(std::span<std::uint8_t> text, bool fileStart, HexLines& lines);
    // Takes lines readLines() read as feed() would take their text, at a line start.
    void apply(const HexLines& lines, HexRecordSink& sink);

  private:
    // One record line decoded: its type, address (Intel: offset) and data (in buffer_).
    struct Record {
        std::uint8_t type = 0;
        std::uint64_t address = 0;
        std::size_t length = 0;
        const std::uint8_t* data = nullptr;
    };

    std::size_t process(const char* text, std::size_t size, bool final, HexRecordSink& sink);
    void handleText(const char* begin, const char* end, HexRecordSink& sink);
    void handleLine(const char* begin, const char* end, HexRecordSink& sink);
    // A line after the end record is refused.
    void admit() const;
    // The checks of a line that need no state (`stateKnown`: and those in between that do).
    Record parse(const char* line, const char* begin, const char* end, bool stateKnown);
    // The rest: what the lines before it set.
    void place(const Record& record, HexRecordSink& sink);
    Record intelRecord(const char* line, const char* begin, const char* end);
    Record srecRecord(const char* line, const char* begin, const char* end);
    Record tiRecord(const char* line, const char* begin, const char* end, bool stateKnown);
    void placeIntel(const Record& record, HexRecordSink& sink);
    void placeSrec(const Record& record, HexRecordSink& sink);
    void placeTi(const Record& record, HexRecordSink& sink);
    void requireAddress() const;
    // Whether `record` on line `index` continues the run `last` of readLines().
    bool continues(const HexLines::Line& last, const Record& record, std::uint32_t index) const;
    void placeRun(const HexLines::Line& run, const std::uint8_t* data, HexRecordSink& sink);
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
