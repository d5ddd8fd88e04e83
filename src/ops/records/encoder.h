#pragma once

// Writes an image as Intel HEX, S-records or TI-TXT, a chunk at a time: data arrive in
// ascending address order (runs may leave holes between them) and leave as record text.

#include "ops/records/style.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvane::ops {

class HexEncoder {
  public:
    explicit HexEncoder(const HexRecordPlan& plan);

    // Each call appends its records' text to `out`. begin() first, then data() for each run
    // or part of one (ascending), then finish() once.
    void begin(std::string& out);
    void data(std::uint64_t address, std::span<const std::uint8_t> bytes, std::string& out);
    void finish(std::string& out);

    // Data records written so far.
    std::uint64_t dataRecords() const { return dataRecords_; }

  private:
    // The most bytes a record starting at `address` may take.
    std::size_t recordRoom(std::uint64_t address) const;
    void flushPending(std::string& out);
    void emitData(std::uint64_t address, std::span<const std::uint8_t> bytes, std::string& out);
    void emitIntel(std::uint8_t type, std::uint16_t offset, std::span<const std::uint8_t> bytes,
                   std::string& out);
    void emitSrec(unsigned type, unsigned addressBytes, std::uint64_t address,
                  std::span<const std::uint8_t> bytes, std::string& out);
    void emitTiLine(std::uint64_t address, std::span<const std::uint8_t> bytes, std::string& out);
    // Writes the line end at `p`; returns the end.
    char* endLine(char* p) const;
    // Where the next line is made: the encoder's own buffer, handed to the text in large pieces
    // (an append for each line cost more than making it). lineDone() takes the line's end.
    char* lineRoom(std::string& out);
    void lineDone(char* end) { staged_ = static_cast<std::size_t>(end - stage_.data()); }
    void flushLines(std::string& out);

    HexRecordPlan plan_;
    std::vector<char> stage_;
    std::size_t staged_ = 0;
    std::array<std::uint8_t, 256> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t pendingAddress_ = 0;
    // Intel: the 64 KiB window the last extended address record opened.
    std::uint64_t window_ = 0;
    bool windowValid_ = true;
    bool segmentSet_ = false; // an 02 record with a base other than 0 is in effect
    // TI-TXT: where the current section's next line starts.
    std::uint64_t sectionNext_ = 0;
    bool inSection_ = false;
    std::uint64_t dataRecords_ = 0;
};

} // namespace morvane::ops
