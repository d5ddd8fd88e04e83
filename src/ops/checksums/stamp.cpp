/*
 * Places a checksum field in an image and works out its bytes. planStamp checks a request and
 * fixes the layout, which stampField then applies to a buffer that already has the result's size.
 * The field receives either the checksum of the range without the field, or, when balancing, bytes
 * that make the range including the field sum to a chosen target. Both ways share one split of the
 * range around the field, so the positions used for solving match the order in which bytes are
 * summed.
 */
#include "ops/checksums/stamp.h"

#include "ops/checksums/running_checksum.h"

#include <algorithm>
#include <cstdio>

namespace morvane::ops {
namespace {

constexpr std::uint64_t kByteMax = 0xFF;
constexpr std::uint64_t kFletcher16Modulus = 255;
constexpr std::uint64_t kFletcher32Modulus = 65535;

std::string hexText(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// The range split around the field: [begin, before) and [after, end).
struct Split {
    std::uint64_t before;
    std::uint64_t after;
};

// Clamping covers a field that is partly or wholly outside the range. For the range 0x10-0x20, a
// 4-byte field at 0x1E gives 0x1E and 0x20, while one at 0x40 gives 0x20 twice, leaving the second
// piece empty. std::clamp needs begin to be no greater than end, which planStamp ensures.
Split splitAround(const StampLayout& layout) {
    const auto clamp = [&](std::uint64_t offset) {
        return std::clamp(offset, layout.begin, layout.end);
    };
    return {clamp(layout.at), clamp(layout.at + layout.fieldBytes)};
}

std::uint64_t mask(unsigned bits) {
    return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

// The running state over the range with `field` in the field's place.
RunningChecksum runOver(const ChecksumAlgorithm& algorithm, std::span<const std::uint8_t> image,
                        const StampLayout& layout, std::span<const std::uint8_t> field) {
    // The whole field is fed even when it lies outside the range; it then counts as if it stood
    // directly before or after it. balanceStream counts positions the same way, so the two must
    // change together.
    const auto pieces = coveredPieces(image, layout);
    RunningChecksum running(algorithm);
    running.update(pieces[0]);
    running.update(field);
    running.update(pieces[1]);
    return running;
}

std::uint64_t subMod(std::uint64_t a, std::uint64_t b, std::uint64_t modulus) {
    // Adding the modulus first keeps the unsigned subtraction from wrapping: 3 - 5 modulo 255
    // gives 253.
    return (a % modulus + modulus - b % modulus) % modulus;
}

// Fletcher's two sums as a linear system: the field's two summands x (at summand position k
// of n) and y (at k+1) add x + y to sum1 and (n-k)x + (n-k-1)y to sum2, so with d1 and d2
// the differences still needed, x = d2 - (n-k-1)d1 and y = d1 - x (mod the modulus).
std::array<std::uint64_t, 2> solveFletcher(std::uint64_t d1, std::uint64_t d2, std::uint64_t n,
                                           std::uint64_t k, std::uint64_t modulus) {
    // The field fills summands k and k+1, so n is at least k+2 and this cannot wrap. With n = 4, k
    // = 1, d1 = 10 and d2 = 25 modulo 255, later is 2, x is 25 - 20 = 5 and y is 5; as a check,
    // 3*5 + 2*5 = 25.
    const std::uint64_t later = (n - k - 1) % modulus;
    const std::uint64_t x = subMod(d2, (later * d1) % modulus, modulus);
    return {x, subMod(d1, x, modulus)};
}

[[noreturn]] void unreachable(const std::string& why) {
    throw StampError(StampError::Fault::TargetUnreachable, "the target cannot be reached: " + why);
}

} // namespace

StampError::StampError(Fault fault, std::string text) : JobError(std::move(text)), fault(fault) {}

StampLayout planStamp(std::uint64_t imageSize, const StampRequest& request) {
    const ChecksumAlgorithm& algorithm = *request.algorithm;
    StampLayout layout;
    layout.fieldBytes = algorithm.valueBytes();
    layout.appended = !request.at.has_value();
    layout.at = request.at.value_or(imageSize);
    layout.resultSize = layout.appended ? imageSize + layout.fieldBytes : imageSize;
    // The first test keeps imageSize - at from wrapping, and subtracting avoids an overflow in at
    // + fieldBytes. In an image of 0x100 bytes a 4-byte field fits at 0xFC, but not at 0xFD.
    if (!layout.appended && (layout.at >= imageSize || imageSize - layout.at < layout.fieldBytes)) {
        throw StampError(StampError::Fault::FieldOutsideImage,
                         "the " + std::to_string(layout.fieldBytes) + "-byte field at " +
                             hexText(layout.at) + " does not fit in the image of " +
                             hexText(imageSize) + " bytes");
    }
    layout.begin = request.begin;
    // The default end is the original size, not resultSize, so an appended field stays outside the
    // range.
    layout.end = request.end.value_or(imageSize);
    if (layout.begin > imageSize || layout.end > imageSize) {
        throw StampError(StampError::Fault::RangeOutsideImage,
                         "the range " + hexText(layout.begin) + "-" + hexText(layout.end) +
                             " runs past the image's end at " + hexText(imageSize));
    }
    if (layout.end <= layout.begin) {
        throw StampError(StampError::Fault::EmptyRange, "the range " + hexText(layout.begin) + "-" +
                                                            hexText(layout.end) + " is empty");
    }
    if (request.balanceTarget) {
        if (!algorithm.balances()) {
            throw StampError(StampError::Fault::BalanceNotPossible,
                             std::string("balancing works for sums and Fletcher, not for ") +
                                 std::string(algorithm.name) +
                                 " (forcing a CRC to a value is another algorithm)");
        }
        // A target with bits above the algorithm's width could never equal a reported value.
        if (*request.balanceTarget > mask(algorithm.bits)) {
            throw StampError(StampError::Fault::TargetTooWide,
                             "the target " + hexText(*request.balanceTarget) + " is wider than " +
                                 std::string(algorithm.name) + "'s " +
                                 std::to_string(algorithm.bits) + " bits");
        }
    } else if (request.rangeGiven && algorithm.family == ChecksumFamily::Crc &&
               layout.fieldOverlaps(layout.begin, layout.end)) {
        // A program checking its own CRC reads one run of bytes; a field inside the range it
        // was asked for is almost surely a mistaken range.
        throw StampError(StampError::Fault::FieldInsideCrcRange,
                         "the field at " + hexText(layout.at) + " lies inside the range " +
                             hexText(layout.begin) + "-" + hexText(layout.end) + " its " +
                             std::string(algorithm.name) + " covers");
    }
    return layout;
}

std::array<std::span<const std::uint8_t>, 2> coveredPieces(std::span<const std::uint8_t> image,
                                                           const StampLayout& layout) {
    // With the field outside the range, one piece is empty and the other is the whole range. The
    // pieces are views into image and hold no copy.
    const Split split = splitAround(layout);
    return {image.subspan(layout.begin, split.before - layout.begin),
            image.subspan(split.after, layout.end - split.after)};
}

std::vector<std::uint8_t> fieldBytes(std::vector<std::uint8_t> bigEndianValue, FieldOrder order) {
    if (order == FieldOrder::Little) {
        std::reverse(bigEndianValue.begin(), bigEndianValue.end());
    }
    return bigEndianValue;
}

BalanceStream balanceStream(const StampLayout& layout) {
    // Positions count from the start of the range. For 0x10-0x20 with a 2-byte field at 0x14,
    // before is 4 and the total is 4 + 2 + 10 = 16. With the field at 0x30, before is 16 and the
    // total is 18.
    const Split split = splitAround(layout);
    const std::uint64_t before = split.before - layout.begin;
    return {before, before + layout.fieldBytes + (layout.end - split.after)};
}

std::vector<std::uint8_t> solveBalance(const ChecksumAlgorithm& algorithm,
                                       const StampLayout& layout, std::uint64_t target,
                                       std::uint64_t zeroFieldValue) {
    // zeroFieldValue must come from the same layout with zeros in the field, because the solution
    // is only the difference between that value and the target.
    const BalanceStream stream = balanceStream(layout);
    const std::uint64_t k = stream.before;
    const std::uint64_t n = stream.total;
    const std::uint64_t now = zeroFieldValue;
    std::vector<std::uint8_t> field(layout.fieldBytes, 0);

    switch (algorithm.family) {
    case ChecksumFamily::ByteSum: {
        const std::uint64_t all = mask(algorithm.bits);
        // The sum itself, from the form the algorithm reports it in.
        const auto sumOf = [&](std::uint64_t value) {
            // Negation and complement each undo themselves within the width, so the same step that
            // made the reported value recovers the sum: 0xCC negated in 8 bits gives 0x34.
            return algorithm.form == SumForm::Negative ? (0 - value) & all
                   : algorithm.form == SumForm::BitNot ? ~value & all
                                                       : value;
        };
        // The difference is taken modulo the width. For a positive 16-bit sum with a two-byte
        // field, going from 0xFF00 to 0 needs 0x100, which fits; going from 0x1234 needs 0xEDCC,
        // above the field's limit of 0x1FE.
        std::uint64_t needed = (sumOf(target) - sumOf(now)) & all;
        if (needed > kByteMax * field.size()) {
            unreachable("the field's " + std::to_string(field.size()) +
                        " bytes would have to add " + hexText(needed) + ", and add at most " +
                        hexText(kByteMax * field.size()));
        }
        // Filling starts at the last byte, so 0x100 in two bytes becomes 01 FF. The check above
        // guarantees that needed reaches zero before the bytes run out.
        for (std::size_t i = field.size(); i-- > 0;) {
            field[i] = static_cast<std::uint8_t>(std::min(needed, kByteMax));
            needed -= field[i];
        }
        break;
    }
    case ChecksumFamily::Fletcher16: {
        const std::uint64_t t1 = target & 0xFF;
        const std::uint64_t t2 = target >> 8;
        // Reduced sums run from 0 to 254, so a target half of 0xFF can never be reported.
        if (t1 >= kFletcher16Modulus || t2 >= kFletcher16Modulus) {
            unreachable("Fletcher-16's sums are below 0xFF");
        }
        // Each byte is one summand here, so k and n are used as byte counts. Both results are
        // below 255 and fit a byte.
        const auto [x, y] =
            solveFletcher(subMod(t1, now & 0xFF, kFletcher16Modulus),
                          subMod(t2, now >> 8, kFletcher16Modulus), n, k, kFletcher16Modulus);
        field = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
        break;
    }
    case ChecksumFamily::Fletcher32: {
        // From an odd position the field's bytes would straddle three words, and the two-summand
        // solution would not apply.
        if (k % 2 != 0) {
            throw StampError(StampError::Fault::FieldMisaligned,
                             "Fletcher-32 sums 16-bit words: the field at " + hexText(layout.at) +
                                 " must begin on a word of the range from " +
                                 hexText(layout.begin));
        }
        const std::uint64_t t1 = target & 0xFFFF;
        const std::uint64_t t2 = target >> 16;
        if (t1 >= kFletcher32Modulus || t2 >= kFletcher32Modulus) {
            unreachable("Fletcher-32's sums are below 0xFFFF");
        }
        // Positions are converted from bytes to words, rounding the total up because an odd last
        // byte counts as a word: n = 9 and k = 4 become 5 words with the field at word 2.
        const auto [x, y] = solveFletcher(subMod(t1, now & 0xFFFF, kFletcher32Modulus),
                                          subMod(t2, now >> 16, kFletcher32Modulus), (n + 1) / 2,
                                          k / 2, kFletcher32Modulus);
        // The sums read little-endian words.
        field = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                 static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y >> 8)};
        break;
    }
    default:
        throw StampError(StampError::Fault::BalanceNotPossible,
                         std::string("balancing works for sums and Fletcher, not for ") +
                             std::string(algorithm.name));
    }
    return field;
}

StampValue runningValue(const ChecksumAlgorithm& algorithm) {
    // The algorithm is captured by reference, so it must outlive the returned function. The pieces
    // are summed as one continuous stream, which lets a Fletcher-32 word span the gap where the
    // field was left out.
    return [&algorithm](std::span<const std::span<const std::uint8_t>> pieces) {
        RunningChecksum running(algorithm);
        for (const auto piece : pieces) {
            running.update(piece);
        }
        return bigEndianBytes(running.value(), algorithm.valueBytes());
    };
}

StampOutcome stampField(std::span<std::uint8_t> result, const StampLayout& layout,
                        const StampRequest& request, const StampValue& valueOf) {
    StampOutcome outcome;
    const auto field = result.subspan(layout.at, layout.fieldBytes);
    // An appended field has no earlier content, so oldBytes stays empty for it.
    if (!layout.appended) {
        outcome.oldBytes.assign(field.begin(), field.end());
    }
    if (request.balanceTarget) {
        // Zeros stand in for the field's present bytes, so old content does not affect the
        // solution while the bytes after the field keep their positions, on which Fletcher's
        // second sum depends.
        const std::vector<std::uint8_t> zeros(layout.fieldBytes, 0);
        const std::uint64_t zeroFieldValue =
            runOver(*request.algorithm, result, layout, zeros).value();
        // The solved bytes are already in image order, so request.order plays no part when
        // balancing.
        outcome.newBytes =
            solveBalance(*request.algorithm, layout, *request.balanceTarget, zeroFieldValue);
    } else {
        const auto pieces = coveredPieces(result, layout);
        outcome.newBytes = fieldBytes(valueOf(pieces), request.order);
    }
    // This is the only write to result, and it comes after the old bytes are saved and the value
    // is computed, so a target that solveBalance refuses leaves the image unchanged.
    std::copy(outcome.newBytes.begin(), outcome.newBytes.end(), field.begin());
    return outcome;
}

} // namespace morvane::ops
