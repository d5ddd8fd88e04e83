// Every family's job through the record layer and the engine's one entry: a source given as an
// Intel HEX file gives the bytes that the same image given as a binary gives, its job's offsets
// being addresses of the image; its results come out in its own format, which reads back as
// the binary's results.

#include "io/source_file.h"
#include "ops/guess/guess.h"
#include "ops/records/style.h"
#include "run/checksum_run.h"
#include "run/execute.h"
#include "run/records/image_source.h"
#include "run/records/record_run.h"
#include "run/records/record_sink.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace morvane::run {
namespace {

using testing_support::Bytes;
using testing_support::MemorySink;
using testing_support::TempDir;

constexpr std::uint64_t kBase = 0x8000;

struct Ran {
    std::vector<Bytes> results;
    RunReport report;
    ImageFormat format = ImageFormat::Binary;
};

Ran runOn(const JobSpec& job, const std::string& path, const RecordChoices& choices) {
    RecordRun records(choices, readsStraight(job));
    SourceFile source = SourceFile::open(path);
    records.addSource(source);
    records.setJob(job);
    Ran ran;
    const std::size_t count = resultCount(records.job());
    std::vector<MemorySink> sinks(count);
    std::vector<ByteSink*> pointers;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < count; ++k) {
        pointers.push_back(&sinks[k]);
        names.push_back("result." + resultExtension(records.job(), k));
    }
    ran.report = execute(records.job(), records.sources(), pointers, {}, records.forms(names));
    for (const MemorySink& sink : sinks) {
        ran.results.push_back(sink.data);
    }
    ran.format = records.resultFormat();
    return ran;
}

// `image` as an Intel HEX file whose first byte lies at `base`.
void writeHex(const std::string& path, const Bytes& image, std::uint64_t base) {
    struct TextSink final : ByteSink {
        void write(std::span<const std::uint8_t> bytes) override {
            text.insert(text.end(), bytes.begin(), bytes.end());
        }
        Bytes text;
    } out;
    RecordSink records(
        out,
        ops::planHexRecords(ImageFormat::IntelHex, {}, {.highestAddress = base + image.size() - 1}),
        base);
    records.write(image);
    records.finish();
    testing_support::writeFile(path, out.text);
}

// A result written as records, read back as its flat image.
Bytes flatOf(const Bytes& text, const TempDir& dir) {
    testing_support::writeFile(dir / "result.txt", text);
    SourceFile file = SourceFile::open(dir / "result.txt");
    ImageSource image(file, {});
    Bytes bytes(image.imageBytes().value_or(0));
    EXPECT_EQ(image.file().readAt(0, bytes), bytes.size());
    return bytes;
}

// The job on the binary, its offsets those of the image (the record file's minus its base).
struct Row {
    const char* name;
    JobSpec binary;
    JobSpec records;
};

std::vector<Row> rows() {
    LineRequest lines;
    lines.dataList = "6-0,7";
    lines.addressList = "0,2,1";
    std::vector<Row> rows = {
        {"words", WordJob{0x101, {}, {0x10, 0x1000}},
         WordJob{0x101, {}, {kBase + 0x10, kBase + 0x1000}}},
        {"split", SplitJob{2, 1, {}}, SplitJob{2, 1, {}}},
        {"fit", FitJob{0x4000, 0xFF, false, false, {0x100, {}}},
         FitJob{0x4000, 0xFF, false, false, {kBase + 0x100, {}}}},
        {"convert", ConvertJob{ImageFormat::Binary, 0, {0x20, 0x820}},
         ConvertJob{ImageFormat::Binary, 0, {kBase + 0x20, kBase + 0x820}}},
        {"lines",
         LinesJob{readLineMap(lines), 0x5A, LineDirection::FromChip, false, {0x40, 0x1040}},
         LinesJob{readLineMap(lines),
                  0x5A,
                  LineDirection::FromChip,
                  false,
                  {kBase + 0x40, kBase + 0x1040}}},
        {"sum", SumJob{{"crc32", "sum16"}, {0x10, 0x200}},
         SumJob{{"crc32", "sum16"}, {kBase + 0x10, kBase + 0x200}}},
        // The field is at an offset of the image (only the ranges are addresses).
        {"stamp", StampJob{"crc32", 0x100, false, {0, 0x100}, true, {}},
         StampJob{"crc32", 0x100, false, {kBase, kBase + 0x100}, true, {}}},
        {"fixsum", FixsumJob{}, FixsumJob{}},
        {"guess", GuessJob{}, GuessJob{}},
    };
    return rows;
}

TEST(RecordRun, AnIntelHexSourceGivesTheBinarysBytesForEveryFamily) {
    const TempDir dir;
    // An x86 option ROM of 8 KiB (55 AA, 16 blocks of 512 bytes), so that fixsum has a header.
    Bytes image = testing_support::randomBytes(0x2000, 37);
    image[0] = 0x55;
    image[1] = 0xAA;
    image[2] = 0x10;
    testing_support::writeFile(dir / "image.bin", image);
    writeHex(dir / "image.hex", image, kBase);

    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const Ran binary = runOn(row.binary, dir / "image.bin", {});
        const Ran asBinary = runOn(row.records, dir / "image.hex", {.to = ImageFormat::Binary});
        ASSERT_EQ(asBinary.results, binary.results);
        EXPECT_EQ(asBinary.report.resultBytes, binary.report.resultBytes);
        EXPECT_EQ(asBinary.report.begin, binary.report.begin);
        EXPECT_EQ(asBinary.report.end, binary.report.end);

        // As the job's rule chooses: chips (split's, fit's image) are binaries, every other
        // result a record file that reads back as the binary's result.
        const Ran own = runOn(row.records, dir / "image.hex", {});
        ASSERT_EQ(own.results.size(), binary.results.size());
        if (std::holds_alternative<SplitJob>(row.records) ||
            std::holds_alternative<FitJob>(row.records)) {
            EXPECT_EQ(own.format, ImageFormat::Binary);
            EXPECT_EQ(own.results, binary.results);
        } else if (!std::holds_alternative<ConvertJob>(row.records)) {
            EXPECT_EQ(own.format, ImageFormat::IntelHex);
            for (std::size_t k = 0; k < own.results.size(); ++k) {
                EXPECT_EQ(flatOf(own.results[k], dir), binary.results[k]);
            }
        }

        if (std::holds_alternative<SumJob>(row.records)) {
            EXPECT_EQ(std::any_cast<const SumDetails&>(asBinary.report.details).values,
                      std::any_cast<const SumDetails&>(binary.report.details).values);
        } else if (std::holds_alternative<GuessJob>(row.records)) {
            const auto& ours = std::any_cast<const ops::guess::Judgement&>(own.report.details);
            const auto& theirs = std::any_cast<const ops::guess::Judgement&>(binary.report.details);
            EXPECT_EQ(ours.reason, theirs.reason);
            ASSERT_EQ(ours.ranking.size(), theirs.ranking.size());
            for (std::size_t k = 0; k < ours.ranking.size(); ++k) {
                EXPECT_EQ(ours.ranking[k].transform, theirs.ranking[k].transform);
            }
        } else if (std::holds_alternative<FixsumJob>(row.records)) {
            EXPECT_EQ(std::any_cast<const ops::HeaderCheck&>(own.report.details).expected,
                      std::any_cast<const ops::HeaderCheck&>(binary.report.details).expected);
        }
    }
}

// A result named with a format's extension gets that format (a binary for .bin, .rom, .img),
// unless one is chosen; names that disagree leave the job's rule.
TEST(RecordRun, AResultsNameChoosesItsFormat) {
    const TempDir dir;
    writeHex(dir / "image.hex", testing_support::randomBytes(0x100, 6), kBase);
    const WordJob swap{0x100, {}, {kBase, {}}};
    struct Case {
        std::vector<std::string> names;
        std::optional<ImageFormat> chosen;
        ImageFormat format;
    };
    const Case cases[] = {
        {{"out.bin"}, std::nullopt, ImageFormat::Binary},
        {{"OUT.ROM"}, std::nullopt, ImageFormat::Binary},
        {{"dir.hex/out.img"}, std::nullopt, ImageFormat::Binary},
        {{"out.s19"}, std::nullopt, ImageFormat::SRecord},
        {{"out.100"}, std::nullopt, ImageFormat::IntelHex},
        {{"out.bin"}, ImageFormat::IntelHex, ImageFormat::IntelHex},
        {{"-"}, std::nullopt, ImageFormat::IntelHex},
    };
    for (const Case& c : cases) {
        RecordRun records({.to = c.chosen});
        SourceFile source = SourceFile::open(dir / "image.hex");
        records.addSource(source);
        records.setJob(swap);
        records.nameResults(c.names);
        EXPECT_EQ(records.resultFormat(), c.format) << c.names.front();
    }
    // split's two chips: named alike, or not.
    for (const auto& [names, format] :
         {std::pair{std::vector<std::string>{"a.hex", "b.hex"}, ImageFormat::IntelHex},
          std::pair{std::vector<std::string>{"a.hex", "b.bin"}, ImageFormat::Binary}}) {
        RecordRun records({});
        SourceFile source = SourceFile::open(dir / "image.hex");
        records.addSource(source);
        records.setJob(SplitJob{2, 1, {}});
        records.nameResults(names);
        EXPECT_EQ(records.resultFormat(), format) << names.back();
    }
}

// convert's last address is its part's, at the record file's addresses; it names the result.
TEST(RecordRun, ConvertLearnsItsLastAddressFromTheImage) {
    const TempDir dir;
    writeHex(dir / "image.hex", testing_support::randomBytes(0x1000, 5), 0x1FF00);
    for (const auto& [part, last, extension] :
         {std::tuple{ByteRange{0x1FF20, 0x1FF40}, 0x1FF3Fu, "s28"},
          std::tuple{ByteRange{0x1FF00, {}}, 0x20EFFu, "s28"}}) {
        const ConvertJob job{ImageFormat::SRecord, 0, part};
        RecordRun records({}, readsStraight(job));
        SourceFile source = SourceFile::open(dir / "image.hex");
        records.addSource(source);
        records.setJob(job);
        const auto& convert = std::get<ConvertJob>(records.job());
        EXPECT_EQ(convert.lastAddress, last);
        EXPECT_EQ(resultExtension(records.job(), 0), extension);
    }
}

} // namespace
} // namespace morvane::run
