// stamp's bytes against the real srec_cat, where it is installed: each filter the design
// measured, over an image of an odd size, appended and over a range ending before the field.

#include "ops/checksums/catalogue.h"
#include "ops/checksums/stamp.h"
#include "test_support.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace morvane::ops
