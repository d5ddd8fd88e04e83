#pragma once

// A result written as record text (Intel HEX, S-records, TI-TXT) as its bytes come: the job
// writes the image, this sink writes records of it to the result. The text is written on a
// thread of its own while the next piece is encoded.

#include "io/byte_sink.h"
#include "ops/records/address_ranges.h"
#include "ops/records/encoder.h"
#include "run/records/forms.h"
#include "run/write_behind.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvane::run {

class RecordSink final : public EncodingSink {
  public:
    // `origin`: the address of the image's first byte. `keep`: when given, only the bytes at
    // these addresses (ascending ranges) become records, the rest (holes) none.
    RecordSink(ByteSink& target, const ops::HexRecordPlan& plan, std::uint64_t origin,
               std::shared_ptr<const std::vector<ops::AddressRange>> keep = nullptr);

    void write(std::span<const std::uint8_t> bytes) override;
    // Writes the closing records (start address, end of file) once the image is whole.
    void finish() override;

    std::uint64_t dataRecords() const { return encoder_.dataRecords(); }
    std::uint64_t textBytes() const { return textBytes_; }

  private:
    void pass();
    // Encodes the piece at next_, or its parts inside the kept ranges.
    void encode(std::span<const std::uint8_t> piece, std::string& text);

    ops::HexEncoder encoder_;
    std::uint64_t next_;
    std::shared_ptr<const std::vector<ops::AddressRange>> keep_;
    std::size_t keepAt_ = 0; // the first kept range not yet behind next_
    std::uint64_t textBytes_ = 0;
    WriteBehind writer_;
};

// The results of a run written as records: each with its plan and the address of its first byte.
class RecordEncoder final : public ResultEncoder {
  public:
    struct Result {
        ops::HexRecordPlan plan;
        std::uint64_t origin = 0;
        std::shared_ptr<const std::vector<ops::AddressRange>> keep{}; // nothing: every byte
    };
    explicit RecordEncoder(std::vector<Result> results) : results_(std::move(results)) {}
    std::unique_ptr<EncodingSink> encode(ByteSink& out, std::size_t index) const override {
        const Result& result = results_.at(index);
        return std::make_unique<RecordSink>(out, result.plan, result.origin, result.keep);
    }

  private:
    std::vector<Result> results_;
};

} // namespace morvane::run
