// Sources read through the record layer: a record file becomes its flat image in a temporary
// file, a binary stays as it is; results written as records read back as the image.

#include "io/source_file.h"
#include "ops/records/flat_image.h"
#include "run/records/image_source.h"
#include "run/records/record_sink.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane::run {
namespace {

using testing_support::Bytes;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

class StringSink final : public ByteSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override {
        text.append(bytes.begin(), bytes.end());
    }
    std::string text;
};

Bytes readAll(SourceFile& file) {
    Bytes bytes(*file.size());
    EXPECT_EQ(file.readAt(0, bytes), bytes.size());
    return bytes;
}

// An image written as records (in pieces, as a job writes), read back through ImageSource, for
// both formats with addresses, in order and in reverse order of records.
TEST(ImageSource, RecordsReadBackAsTheImage) {
    const TempDir dir;
    const Bytes image = testing_support::randomBytes(200000, 3);
    for (const ImageFormat format : {ImageFormat::IntelHex, ImageFormat::SRecord}) {
        const std::uint64_t origin = 0x8000F0;
        StringSink text;
        RecordSink sink(
            text, ops::planHexRecords(format, {}, {.highestAddress = origin + image.size() - 1}),
            origin);
        for (std::size_t at = 0; at < image.size(); at += 70001) {
            sink.write(
                std::span(image).subspan(at, std::min<std::size_t>(70001, image.size() - at)));
        }
        sink.finish();
        // The same records, last first (the end records stay last).
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.text.size();) {
            const std::size_t end = text.text.find('\n', at) + 1;
            lines.push_back(text.text.substr(at, end - at));
            at = end;
        }
        for (const bool reversed : {false, true}) {
            std::string body;
            if (reversed) {
                // Intel: each data record after its own extended address record would be needed;
                // S-records carry whole addresses, so only they are reversed here.
                if (format != ImageFormat::SRecord) {
                    continue;
                }
                body = lines.front();
                for (std::size_t i = lines.size() - 2; i >= 1; --i) {
                    body += lines[i];
                }
                body += lines.back();
            } else {
                body = text.text;
            }
            writeFile(dir / "fw", Bytes(body.begin(), body.end()));
            SourceFile file = SourceFile::open(dir / "fw");
            ImageSource source(file, {});
            EXPECT_EQ(source.format(), format);
            EXPECT_EQ(source.base(), origin);
            ASSERT_TRUE(source.records());
            EXPECT_EQ(source.records()->passes, reversed ? 2u : 1u);
            EXPECT_EQ(readAll(source.file()), image);
        }
    }
}

// For a job that reads its image once, records in ascending order (with holes) are decoded
// straight into it; the image is the one laid out in a temporary file, under every layout. Records
// out of order are laid out as before.
TEST(ImageSource, RecordsInOrderDecodeStraightToTheImage) {
    const TempDir dir;
    // Three runs with holes between them, S-records with whole addresses.
    const std::vector<std::pair<std::uint64_t, Bytes>> runs = {
        {0x1000, testing_support::randomBytes(3000, 1)},
        {0x2000, testing_support::randomBytes(70000, 2)},
        {0x40000, testing_support::randomBytes(17, 3)}};
    std::string body;
    std::vector<std::string> dataLines;
    for (const auto& [address, bytes] : runs) {
        StringSink text;
        ops::HexWriteChoices write;
        write.header = "";
        write.noStart = true;
        RecordSink sink(
            text, ops::planHexRecords(ImageFormat::SRecord, write, {.highestAddress = 0xFFFFFF}),
            address);
        sink.write(bytes);
        sink.finish();
        // Data records only (the end record closes the whole file below).
        for (std::size_t at = 0; at < text.text.size();) {
            const std::size_t end = text.text.find('\n', at) + 1;
            const std::string line = text.text.substr(at, end - at);
            if (line.starts_with("S2")) {
                dataLines.push_back(line);
            }
            at = end;
        }
    }
    const std::string ending = "S804000000FB\r\n";
    struct Case {
        const char* name;
        ops::LayoutChoices layout;
    };
    const std::vector<Case> cases = {
        {"lowest address on", {}},
        {"a base below and a size past the data", {.base = 0x800, .size = 0x50000, .fill = 0x00}},
    };
    for (const bool reversed : {false, true}) {
        std::string text;
        for (std::size_t i = 0; i < dataLines.size(); ++i) {
            text += dataLines[reversed ? dataLines.size() - 1 - i : i];
        }
        text += ending;
        writeFile(dir / "fw", Bytes(text.begin(), text.end()));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reversed ? ", reversed" : ""));
            SourceFile flatFile = SourceFile::open(dir / "fw");
            ImageSource flat(flatFile, {.layout = c.layout});
            ASSERT_FALSE(flat.decoder());
            const Bytes expected = readAll(flat.file());

            SourceFile onceFile = SourceFile::open(dir / "fw");
            ImageSource once(onceFile, {.layout = c.layout}, true);
            ASSERT_TRUE(once.records());
            EXPECT_EQ(once.base(), flat.base());
            EXPECT_EQ(once.imageBytes(), expected.size());
            EXPECT_EQ(once.records()->filled, flat.records()->filled);
            EXPECT_EQ(once.records()->ranges, flat.records()->ranges);
            if (reversed) {
                EXPECT_FALSE(once.decoder());
                EXPECT_EQ(readAll(once.file()), expected);
                continue;
            }
            ASSERT_TRUE(once.decoder());
            EXPECT_EQ(&once.file(), &onceFile); // the text itself, no temporary image
            StringSink image;
            once.decoder()->decode(once.file(), image);
            EXPECT_EQ(Bytes(image.text.begin(), image.text.end()), expected);
        }
    }
}

TEST(ImageSource, BinaryStaysAsItIs) {
    const TempDir dir;
    const Bytes image = {':', 0, 1, 2};
    writeFile(dir / "b", image);
    SourceFile file = SourceFile::open(dir / "b");
    ImageSource source(file, {.layout = {.base = 0x100}});
    EXPECT_EQ(source.format(), ImageFormat::Binary);
    EXPECT_EQ(&source.file(), &file);
    EXPECT_EQ(source.base(), 0x100u);
    EXPECT_FALSE(source.records());
}

TEST(ImageSource, FaultsCarryTheirLine) {
    const TempDir dir;
    const std::string text = ":0400000001020304F2\n:0400000001020304F1\n:00000001FF\n";
    writeFile(dir / "bad.hex", Bytes(text.begin(), text.end()));
    SourceFile file = SourceFile::open(dir / "bad.hex");
    try {
        ImageSource source(file, {.from = ImageFormat::IntelHex});
        ADD_FAILURE() << "read a bad file";
    } catch (const ops::HexError& e) {
        EXPECT_EQ(e.facts().line, 2u);
        EXPECT_EQ(e.facts().fault, ops::HexFault::Checksum);
    }
}

} // namespace
} // namespace morvane::run
