#pragma once

// A result written as record text (Intel HEX, S-records, TI-TXT) as its bytes come: the job
// writes the image, this sink writes records of it to the result.

#include "io/byte_sink.h"
#include "ops/hex_encoder.h"

#include <cstdint>
#include <string>

namespace morvane::run {

class RecordSink final : public ByteSink {
  public:
    // `origin`: the address of the image's first byte.
    RecordSink(ByteSink& target, const ops::HexRecordPlan& plan, std::uint64_t origin);

    void write(std::span<const std::uint8_t> bytes) override;
    // Writes the closing records (start address, end of file) once the image is whole.
    void finish();

    std::uint64_t dataRecords() const { return encoder_.dataRecords(); }
    std::uint64_t textBytes() const { return textBytes_; }

  private:
    void pass();

    ByteSink& target_;
    ops::HexEncoder encoder_;
    std::uint64_t next_;
    std::string text_;
    std::uint64_t textBytes_ = 0;
};

} // namespace morvane::run
