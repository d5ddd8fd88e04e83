// Sources read through the record layer: a record file becomes its flat image in a temporary
// file, a binary stays as it is; results written as records read back as the image.

#include "io/source_file.h"
#include "ops/hex_image.h"
#include "run/image_source.h"
#include "run/record_sink.h"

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
