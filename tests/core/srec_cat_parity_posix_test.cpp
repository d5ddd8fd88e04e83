// stamp's bytes and the srec_cat style's records against the real srec_cat, where it is
// installed: each checksum filter over an image of an odd size, appended and over a range ending
// before the field; records of runs that start off the record grid, cross srec_cat's blocks and
// reach each address width.

#include "ops/checksums/catalogue.h"
#include "ops/checksums/stamp.h"
#include "ops/records/encoder.h"
#include "ops/records/style.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace morvane::ops {
namespace {

using testing_support::Bytes;
using testing_support::TempDir;

bool haveSrecCat() {
    return std::system("command -v srec_cat >/dev/null 2>&1") == 0;
}

std::string hex(std::uint64_t value) {
    return "0x" + upperHex(bigEndianBytes(value, 4));
}

TEST(SrecCatParity, StampWritesWhatSrecCatWrites) {
    if (!haveSrecCat()) {
        GTEST_SKIP() << "srec_cat is not installed";
    }
    struct Row {
        std::string filter; // srec_cat's, before the address
        std::string width;  // srec_cat's arguments after the address
        const char* algorithm;
        FieldOrder order;
    };
    const Row rows[] = {
        {"-crc32-b-e", "", "crc32", FieldOrder::Big},
        {"-crc32-l-e", "", "crc32", FieldOrder::Little},
        {"-crc16-b-e", "", "CRC-16/SPI-FUJITSU", FieldOrder::Big},
        {"-crc16-b-e", " -broken", "CRC-16/IBM-3740", FieldOrder::Big},
        {"-crc16-b-e", " -xmodem", "CRC-16/XMODEM", FieldOrder::Big},
        {"-adler32-b-e", "", "adler32", FieldOrder::Big},
        {"-checksum-negative-b-e", " 2 1", "sum16-neg", FieldOrder::Big},
        {"-checksum-bitnot-b-e", " 2 1", "sum16-not", FieldOrder::Big},
        {"-checksum-positive-l-e", " 4 1", "sum32", FieldOrder::Little},
        // srec_cat's Fletcher-16 puts sum1 in the high byte: its big-endian field is ours
        // little-endian.
        {"-fletcher16-b-e", "", "fletcher16", FieldOrder::Little},
        {"-fletcher16-l-e", "", "fletcher16", FieldOrder::Big},
    };
    const TempDir dir;
    Bytes image(4099);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 5));
    }
    const std::string in = dir / "in.bin";
    testing_support::writeFile(in, image);
    // Appended to the whole image, and at 0x800 over 0x100-0x7FF (cropped for srec_cat).
    struct Place {
        std::uint64_t at, begin, end;
    };
    for (const Place place : {Place{image.size(), 0, image.size()}, Place{0x800, 0x100, 0x800}}) {
        for (const Row& row : rows) {
            const std::string out = dir / "out.bin";
            const std::string command = "srec_cat " + in + " -binary -crop " + hex(place.begin) +
                                        " " + hex(place.end) + " " + row.filter + " " +
                                        hex(place.at) + row.width + " -o " + out +
                                        " -binary 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const Bytes theirs = testing_support::readFile(out);

            StampRequest request;
            request.algorithm = &findChecksum(row.algorithm);
            request.order = row.order;
            if (place.at < image.size()) {
                request.at = place.at;
            }
            request.begin = place.begin;
            request.end = place.end;
            request.rangeGiven = true;
            Bytes ours = image;
            const StampLayout layout = planStamp(ours.size(), request);
            ours.resize(layout.resultSize);
            const StampOutcome outcome =
                stampField(ours, layout, request, runningValue(*request.algorithm));
            // srec_cat's binary output starts at address 0, so its field sits at `at`.
            ASSERT_GE(theirs.size(), place.at + outcome.newBytes.size()) << command;
            const Bytes field(theirs.begin() + static_cast<std::ptrdiff_t>(place.at),
                              theirs.begin() +
                                  static_cast<std::ptrdiff_t>(place.at + outcome.newBytes.size()));
            EXPECT_EQ(upperHex(outcome.newBytes), upperHex(field)) << command;
        }
    }
}

TEST(SrecCatParity, RecordsMatchSrecCatByteForByte) {
    if (!haveSrecCat()) {
        GTEST_SKIP() << "srec_cat is not installed";
    }
    struct Row {
        const char* output; // srec_cat's output format
        ImageFormat format;
        std::vector<std::uint64_t> bases; // one run of the image at each
        unsigned recordBytes = 0;         // 0: the style's
    };
    const auto ihex = ImageFormat::IntelHex;
    const auto srec = ImageFormat::SRecord;
    const auto ti = ImageFormat::TiTxt;
    const Row rows[] = {
        {"-intel", ihex, {0xFFF8}},
        {"-intel", ihex, {0xFFFF0}},
        {"-intel", ihex, {0x1000010}},
        {"-intel", ihex, {0x3, 0x2005}, 20},
        {"-motorola", srec, {0xFFF8}},
        {"-motorola", srec, {0xFFFF0}},
        {"-motorola", srec, {0x1000010, 0x1003001}, 20},
        {"-ti-txt", ti, {0x5, 0xFFF8}},
        {"-ti-txt", ti, {0xFFFF0, 0x1000010}},
        {"-ti-txt", ti, {0xFFFF000, 0x10000000}},
    };
    const TempDir dir;
    Bytes image(4001);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 37 + (i >> 7));
    }
    const std::string in = dir / "in.bin";
    const std::string out = dir / "out.txt";
    testing_support::writeFile(in, image);
    // The encoder takes the runs in pieces of an odd size, as a reader hands them over.
    constexpr std::size_t kPiece = 999;
    for (const Row& row : rows) {
        std::string command = "srec_cat";
        for (const std::uint64_t base : row.bases) {
            command += " " + in + " -binary -offset " + hex(base);
        }
        command += " -o " + out + " " + row.output;
        if (row.recordBytes > 0) {
            command += " -output-block-size " + std::to_string(row.recordBytes);
        }
        command += " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Bytes theirs = testing_support::readFile(out);

        HexWriteChoices choices{.style = HexStyle::SrecCat};
        if (row.recordBytes > 0) {
            choices.recordBytes = row.recordBytes;
        }
        HexEncoder encoder(planHexRecords(row.format, choices,
                                          {.highestAddress = row.bases.back() + image.size() - 1}));
        std::string ours{};
        encoder.begin(ours);
        for (const std::uint64_t base : row.bases) {
            for (std::size_t at = 0; at < image.size(); at += kPiece) {
                const std::size_t take = std::min(kPiece, image.size() - at);
                encoder.data(base + at, std::span(image).subspan(at, take), ours);
            }
        }
        encoder.finish(ours);
        EXPECT_EQ(ours, std::string(theirs.begin(), theirs.end())) << command;
    }
}

} // namespace
} // namespace morvane::ops
