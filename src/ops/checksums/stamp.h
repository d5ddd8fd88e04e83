#pragma once

#include "job/errors.h"
#include "ops/checksums/catalogue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace morvane::ops {

enum class FieldOrder { Big, Little };

// Where a checksum goes into an image and what it covers.
struct StampRequest {
    const ChecksumAlgorithm* algorithm = nullptr;
    std::optional<std::uint64_t> at; // the field's offset; nothing: appended after the image
    FieldOrder order = FieldOrder::Big;
    std::uint64_t begin = 0;                    // the range covered
    std::optional<std::uint64_t> end;           // nothing: the image's end
    bool rangeGiven = false;                    // the range was asked for, not the whole image
    std::optional<std::uint64_t> balanceTarget; // solve the field so the value is this
};

// The request checked against an image of `imageSize` bytes.
struct StampLayout {
    std::uint64_t at = 0;
    std::size_t fieldBytes = 0;
    bool appended = false;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t resultSize = 0; // imageSize, or imageSize + fieldBytes when appended

    bool fieldOverlaps(std::uint64_t first, std::uint64_t last) const {
        return at < last && first < at + fieldBytes;
    }
};

// Why a stamp is refused; `what()` words it without the file's name.
class StampError : public JobError {
  public:
    enum class Fault {
        FieldOutsideImage,   // --at at or past the end, or the field running over it
        RangeOutsideImage,   // begin or end past the image's end
        EmptyRange,          // end at or before begin
        FieldInsideCrcRange, // a CRC over an explicit range holding its own field
        BalanceNotPossible,  // --balance for a CRC, Adler-32 or a digest
        TargetUnreachable,   // a byte sum's field bytes cannot add up to what is needed
        FieldMisaligned,     // Fletcher-32 balance needs the field on a 16-bit word
        TargetTooWide,       // the target has more bits than the algorithm's value
    };
    StampError(Fault fault, std::string text);
    Fault fault;
};

StampLayout planStamp(std::uint64_t imageSize, const StampRequest& request);

// The bytes the value is computed over: the range without the field, in at most two pieces.
// `image` is the result (resultSize bytes).
std::array<std::span<const std::uint8_t>, 2> coveredPieces(std::span<const std::uint8_t> image,
                                                           const StampLayout& layout);

// A value's bytes (most significant first) in the field's order.
std::vector<std::uint8_t> fieldBytes(std::vector<std::uint8_t> bigEndianValue, FieldOrder order);

// Where the field stands in the stream balancing sums: the covered bytes before it (`before`)
// and all bytes with the field (`total`). A field before or after the range counts as the
// stream's first or last bytes.
struct BalanceStream {
    std::uint64_t before = 0;
    std::uint64_t total = 0;
};
BalanceStream balanceStream(const StampLayout& layout);

// The field bytes that make `algorithm`'s value over the stream equal `target`, given its value
// over the stream with the field's bytes all zero (`zeroFieldValue`).
std::vector<std::uint8_t> solveBalance(const ChecksumAlgorithm& algorithm,
                                       const StampLayout& layout, std::uint64_t target,
                                       std::uint64_t zeroFieldValue);

// The value of the stamp's algorithm over the covered pieces, most significant byte first.
using StampValue =
    std::function<std::vector<std::uint8_t>(std::span<const std::span<const std::uint8_t>> pieces)>;
// That value for an algorithm other than a digest, from its running checksum.
StampValue runningValue(const ChecksumAlgorithm& algorithm);

struct StampOutcome {
    std::vector<std::uint8_t> oldBytes; // empty when appended
    std::vector<std::uint8_t> newBytes;
};

// Computes the field (or solves it, for a balance) and writes it into `result`, which holds the
// image in its first bytes and has layout.resultSize bytes.
StampOutcome stampField(std::span<std::uint8_t> result, const StampLayout& layout,
                        const StampRequest& request, const StampValue& valueOf);

} // namespace morvane::ops
