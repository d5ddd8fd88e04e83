// Where stamp puts a checksum and what it covers: the bytes srec_cat writes for the filters
// measured on "123456789" (srec_cat_parity_posix_test.cpp runs srec_cat itself where it is
// installed), the field left out of its own range, balancing, and the refusals.

#include "ops/checksums/catalogue.h"
#include "ops/checksums/running_checksum.h"
#include "ops/checksums/stamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane::ops {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The nine ASCII digits are the usual check input for CRCs, whose published check values are taken
// over them; CRC-32 gives CBF43926. An appended field therefore starts at offset 9.
Bytes digits() {
    const std::string text = "123456789";
    return Bytes(text.begin(), text.end());
}

// The image with the field stamped (an empty StampRequest range: the whole image).
Bytes stamped(Bytes image, StampRequest request) {
    // The plan is made from the size before any growth, and the image is then resized to what the
    // plan asks for, so that an appended field has room when it is written. With the nine digits
    // and a CRC-32 the image grows to 13 bytes; a field inside the image leaves the size alone.
    const StampLayout layout = planStamp(image.size(), request);
    image.resize(layout.resultSize, 0);
    stampField(image, layout, request, runningValue(*request.algorithm));
    return image;
}

// Leaves `at` unset, which puts the field behind the last byte; a test that wants it elsewhere
// sets `at` afterwards. The request keeps only the address of the catalogue entry.
StampRequest appended(const char* algorithm, FieldOrder order) {
    StampRequest request;
    request.algorithm = &findChecksum(algorithm);
    request.order = order;
    return request;
}

TEST(Stamp, AppendedBytesEqualSrecCats) {
    struct Row {
        const char* filter; // the srec_cat filter measured, placing at 9
        const char* algorithm;
        FieldOrder order;
        Bytes field;
    };
    // The sums can be followed by hand: the digits '1' to '9' are 49 to 57 and add up to 477, or
    // 0x1DD. That gives DD 01 00 00 as a little-endian sum32, 0x10000 - 0x1DD = 0xFE23 negated and
    // 0xFE22 inverted. Adler-32 starts its low half at 1, hence 0x01DE.
    const Row rows[] = {
        {"-crc32-b-e", "crc32", FieldOrder::Big, {0xCB, 0xF4, 0x39, 0x26}},
        {"-crc32-l-e", "crc32", FieldOrder::Little, {0x26, 0x39, 0xF4, 0xCB}},
        {"-crc16-b-e", "CRC-16/SPI-FUJITSU", FieldOrder::Big, {0xE5, 0xCC}},
        {"-crc16-b-e -broken", "ccitt-false", FieldOrder::Big, {0x29, 0xB1}},
        {"-crc16-b-e -xmodem", "xmodem", FieldOrder::Big, {0x31, 0xC3}},
        {"-adler32-b-e", "adler32", FieldOrder::Big, {0x09, 0x1E, 0x01, 0xDE}},
        {"-checksum-negative-b-e 2 1", "sum16-neg", FieldOrder::Big, {0xFE, 0x23}},
        {"-checksum-bitnot-b-e 2 1", "sum16-not", FieldOrder::Big, {0xFE, 0x22}},
        {"-checksum-positive-l-e 4 1", "sum32", FieldOrder::Little, {0xDD, 0x01, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        // Comparing the whole result, not just the field, also shows that the digits are unchanged
        // and that nothing follows the field.
        Bytes expected = digits();
        expected.insert(expected.end(), row.field.begin(), row.field.end());
        EXPECT_EQ(stamped(digits(), appended(row.algorithm, row.order)), expected) << row.filter;
    }
}

TEST(Stamp, FieldInsideTheImageIsLeftOutOfItsOwnValue) {
    // "1234" + 4 field bytes + "56789": the CRC-32 of the nine digits, whatever the field held.
    Bytes image = {'1', '2', '3', '4', 0xAA, 0xBB, 0xCC, 0xDD, '5', '6', '7', '8', '9'};
    StampRequest request = appended("crc32", FieldOrder::Big);
    request.at = 4;
    const StampLayout layout = planStamp(image.size(), request);
    // Called directly because stamped() drops the outcome, and the old bytes are wanted here. No
    // resize is needed, as the field at 4 to 7 lies within the 13 bytes.
    const StampOutcome outcome =
        stampField(image, layout, request, runningValue(*request.algorithm));
    EXPECT_EQ(outcome.oldBytes, (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(outcome.newBytes, (Bytes{0xCB, 0xF4, 0x39, 0x26}));
    EXPECT_EQ(image.size(), 13u);
    EXPECT_EQ(image[4], 0xCB);

    // An explicit range before the field is fine for a CRC.
    request.begin = 0;
    // The end is exclusive: the range covers offsets 0 to 3 and stops right where the field
    // begins.
    request.end = 4;
    request.rangeGiven = true;
    EXPECT_EQ(stamped(image, request)[4], 0x9B); // CRC-32("1234") = 9BE3E0A3
}

TEST(Stamp, BalanceMakesTheTotalTheTarget) {
    struct Row {
        const char* algorithm;
        std::uint64_t at;
        std::uint64_t target;
    };
    // When balancing, the field holds whatever makes the checksum of the whole image, field
    // included, equal the target. For the 16-bit sums two field bytes can add at most 2 * 255 =
    // 510, so the rest must already be close to the target.
    const Row rows[] = {
        {"sum8", 0x1FFF, 0x00},    // the x86 option ROM rule
        {"sum8", 0x0100, 0x5A},    // a field inside the image
        {"sum16", 0x0FFE, 0x0100}, // within the two bytes' reach
        {"sum16-neg", 0x0FFE, 0xFF00},
        {"fletcher16", 0x1FFE, 0x0000}, // minimOS's ROM check
        {"fletcher16", 0x0007, 0x1234},
        {"fletcher32", 0x0100, 0x00000000},
        {"fletcher32", 0x1FFC, 0x12345678},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.algorithm) + " at " + std::to_string(row.at));
        Bytes image(0x2000);
        for (std::size_t i = 0; i < image.size(); ++i) {
            // i * 7 alone repeats every 256 bytes; adding i >> 8 makes the pages differ.
            image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        }
        if (std::string(row.algorithm) == "sum16" || std::string(row.algorithm) == "sum16-neg") {
            std::fill(image.begin(), image.begin() + 0x1000, 0); // a reachable sum
            image.resize(0x1000);
            // The rest now sums to 0x10, so the field must add 0xF0 to reach 0x0100, well within
            // 510. For sum16-neg the target 0xFF00 is the negative of that same sum.
            image[0] = 0x10;
        }
        StampRequest request = appended(row.algorithm, FieldOrder::Big);
        request.at = row.at;
        request.balanceTarget = row.target;
        const Bytes result = stamped(image, request);
        EXPECT_EQ(checksumOf(*request.algorithm, result), row.target);
    }
}

TEST(Stamp, Refusals) {
    struct Row {
        const char* label;
        const char* algorithm;
        std::optional<std::uint64_t> at;
        std::uint64_t begin;
        std::optional<std::uint64_t> end;
        std::optional<std::uint64_t> target;
        StampError::Fault fault;
    };
    // The image is the nine digits. A CRC-32 field at 6 would end at 10, and one at 9 is refused
    // because an explicit `at` must lie inside the image. For the unreachable sum, the seven bytes
    // outside the field add up to 378, so the total can be 888 at most, far below 0x8000.
    const Row rows[] = {
        {"at past the end", "crc32", 9, 0, {}, {}, StampError::Fault::FieldOutsideImage},
        {"field over the end", "crc32", 6, 0, {}, {}, StampError::Fault::FieldOutsideImage},
        {"CRC range holding the field",
         "crc32",
         2,
         0,
         9,
         {},
         StampError::Fault::FieldInsideCrcRange},
        {"range past the end", "sum8", {}, 0, 10, {}, StampError::Fault::RangeOutsideImage},
        {"empty range", "sum8", {}, 5, 5, {}, StampError::Fault::EmptyRange},
        {"balance a CRC", "crc32", 0, 0, {}, 0, StampError::Fault::BalanceNotPossible},
        {"balance Adler-32", "adler32", 0, 0, {}, 0, StampError::Fault::BalanceNotPossible},
        {"target too wide", "sum8", 0, 0, {}, 0x100, StampError::Fault::TargetTooWide},
        {"unreachable sum", "sum16", 0, 0, {}, 0x8000, StampError::Fault::TargetUnreachable},
        {"fletcher32 off its word", "fletcher32", 1, 0, {}, 0, StampError::Fault::FieldMisaligned},
    };
    for (const Row& row : rows) {
        StampRequest request = appended(row.algorithm, FieldOrder::Big);
        request.at = row.at;
        request.begin = row.begin;
        request.end = row.end;
        // Only rows with an end count as giving a range; the others keep begin at 0 and use the
        // default range.
        request.rangeGiven = row.end.has_value();
        request.balanceTarget = row.target;
        try {
            stamped(digits(), request);
            ADD_FAILURE() << row.label << " was accepted";
        } catch (const StampError& e) {
            EXPECT_EQ(e.fault, row.fault) << row.label << ": " << e.what();
        }
    }
}

} // namespace
} // namespace morvane::ops
