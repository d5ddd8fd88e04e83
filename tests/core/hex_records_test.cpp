// The record codecs: the writer against objcopy's and srec_cat's own output, the reader against
// one small file per fault and special case, and detection from content.

#include "ops/records/detection.h"
#include "ops/records/encoder.h"
#include "ops/records/flat_image.h"

#include "job/hex_text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvane::ops {
namespace {

using testing_support::Bytes;
using testing_support::readFile;
using testing_support::TempDir;

// Copies by length and not up to a terminator, so a NUL inside the text, as in the BinaryColon
// probe, reaches the code under test like any other byte.
Bytes textBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Runs one encoder through its whole life: begin, data for each piece in rising address order,
// then finish, with each call appending to the same string. `chunk` must not be zero, or the loop
// would stay at the same offset. Empty data gives just what begin and finish write.
std::string encodeAll(ImageFormat format, const HexWriteChoices& choices, const HexPlanInput& input,
                      std::uint64_t base, const Bytes& data, std::size_t chunk) {
    // The plan is made before any text exists, so choices that the records cannot hold throw
    // InvalidHexChoice here and leave no half-written output.
    HexEncoder encoder(planHexRecords(format, choices, input));
    std::string out{};
    encoder.begin(out);
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        // The last piece is cut to what is left: 40 bytes in chunks of 3 make 13 full pieces and
        // one of a single byte. Without the cut, subspan would be asked for bytes past the end.
        const std::size_t n = std::min(chunk, data.size() - at);
        encoder.data(base + at, std::span(data).subspan(at, n), out);
    }
    encoder.finish(out);
    return out;
}

// --- Writing: 40 bytes at five bases, as each tool writes them ---------------------------------

struct GoldenCase {
    // One row of the golden table. The base takes part in the golden file's name as well as in the
    // addresses, so a new base needs its own files in the golden directory.
    std::uint64_t base;
    HexStyle style;
    ImageFormat format;
};

// Builds the stored file's name, which also becomes the test's name after cleaning. Both depend on
// style, base and format together, so two different rows cannot share a file or a test name.
std::string goldenName(const GoldenCase& c) {
    return std::string(c.style == HexStyle::Objcopy ? "objcopy-" : "srec_cat-") +
           hexTextForm(c.base) + (c.format == ImageFormat::IntelHex ? ".hex" : ".srec");
}

#ifndef _WIN32
// Asks the shell for the tool and throws its output away; exit status 0 means found. The name goes
// into the command unquoted, so it has to be a single plain word like the two that the golden test
// passes.
bool installed(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The tool's own output for the same bytes, written by the commands make_hex_golden.sh uses.
std::string toolOutput(const GoldenCase& c, const Bytes& data) {
    const TempDir dir;
    testing_support::writeFile(dir / "s.bin", data);
    const std::string base = "0x" + hexTextForm(c.base);
    const bool ihex = c.format == ImageFormat::IntelHex;
    // objcopy puts the output file's name into the S0 record, so this name must stay equal to the
    // defaultHeader that the golden test gives the encoder. It is also why the objcopy command
    // changes into the directory first and uses bare names: a full path would end up in the
    // header.
    const std::string out = ihex ? "out.hex" : "out.srec";
    const std::string command =
        c.style == HexStyle::Objcopy
            ? "cd '" + dir.str() + "' && objcopy -I binary -O " + (ihex ? "ihex" : "srec") +
                  " --change-addresses " + base + " s.bin " + out
            : "srec_cat '" + (dir / "s.bin") + "' -binary -offset " + base + " -o '" + (dir / out) +
                  "' " + (ihex ? "-intel" : "-motorola");
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string. After a failed command the code therefore goes
    // on to read the output file.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes bytes = readFile(dir / out);
    return std::string(bytes.begin(), bytes.end());
}
#endif

class HexGolden : public testing::TestWithParam<GoldenCase> {};

// Compares the encoder first with the stored golden file, then with itself when fed in small
// pieces, and last with the real tool where that is installed. The stored files keep the test
// meaningful on machines that have neither tool.
TEST_P(HexGolden, WritesWhatTheToolWrites) {
    const GoldenCase& c = GetParam();
    Bytes data(40);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Each byte equals its own index, so a byte that lands in the wrong record or place shows
        // up in the comparison.
        data[i] = static_cast<std::uint8_t>(i);
    }
    // objcopy takes a binary's start address from its base, and names the result in S0.
    HexPlanInput input{.highestAddress = c.base + data.size() - 1, .defaultHeader = "out.srec"};
    // The cast keeps the whole base, as the largest in the table is 0x1000000. For srec_cat the
    // start stays unset, since its command line names none.
    if (c.style == HexStyle::Objcopy) {
        input.start = static_cast<std::uint32_t>(c.base);
    }
    const HexWriteChoices choices{.style = c.style};
    const std::string whole = encodeAll(c.format, choices, input, c.base, data, data.size());
    const Bytes golden = readFile(std::string(MORVANE_GOLDEN_DIR) + "/hex/" + goldenName(c));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(whole, std::string(golden.begin(), golden.end()));
    // Fed a few bytes at a time, the records are the same.
    EXPECT_EQ(encodeAll(c.format, choices, input, c.base, data, 3), whole);
#ifndef _WIN32
    const char* tool = c.style == HexStyle::Objcopy ? "objcopy" : "srec_cat";
    // The live comparison shows whether the installed tool still writes what the golden file
    // holds. A missing tool skips this step without failing the test.
    if (installed(tool)) {
        EXPECT_EQ(whole, toolOutput(c, data)) << tool;
    }
#endif
}

// Five bases, two styles and two formats make 20 cases. Each base puts the 40 bytes somewhere
// different: 0xFFF8 runs to 0x1001F and so crosses a 64 KiB boundary, 0x12340 needs three address
// bytes, 0x123456 lies above 1 MiB and off a 16-byte boundary, and 0x1000000 is the first address
// that needs four bytes.
std::vector<GoldenCase> goldenCases() {
    std::vector<GoldenCase> cases;
    for (const std::uint64_t base : {0x0ULL, 0xFFF8ULL, 0x12340ULL, 0x123456ULL, 0x1000000ULL}) {
        for (const HexStyle style : {HexStyle::Objcopy, HexStyle::SrecCat}) {
            for (const ImageFormat format : {ImageFormat::IntelHex, ImageFormat::SRecord}) {
                cases.push_back({base, style, format});
            }
        }
    }
    return cases;
}

// GoogleTest takes letters, digits and underscores in a test name, so the '-' and '.' of the
// golden name are replaced. The names stay distinct because style, base and extension are all
// still there.
INSTANTIATE_TEST_SUITE_P(Table, HexGolden, testing::ValuesIn(goldenCases()), [](const auto& info) {
    std::string name = goldenName(info.param);
    for (char& ch : name) {
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
});

// The choices that override a style, on small inputs.
TEST(HexStyleChoices, OverrideThePreset) {
    // The expected texts can be worked out by hand. In the first, segment 0x1000 times 16 is
    // 0x10000, and offset 0x2000 makes 0x12000; the start 0x12345 is split into 1000 and 2345 the
    // same way. An Intel checksum is the negated sum: 02+02+10 is 0x14, giving EC. An S-record's
    // is the inverted sum: 07+01+02+03+04 is 0x11, giving EE.
    const Bytes four{1, 2, 3, 4};
    const HexPlanInput low{.highestAddress = 3};
    // Segment records asked for, LF, 2-byte records, a start address.
    EXPECT_EQ(encodeAll(ImageFormat::IntelHex,
                        {.recordBytes = 2, .addressBytes = 3, .start = 0x12345, .eol = LineEnd::Lf},
                        {.highestAddress = 0x12003}, 0x12000, four, 4),
              ":020000021000EC\n:022000000102DB\n:022002000304D5\n:040000031000234581\n"
              ":00000001FF\n");
    // srec_cat's S-records without a header, with a start address: S5 then S9.
    EXPECT_EQ(encodeAll(ImageFormat::SRecord,
                        {.style = HexStyle::SrecCat, .start = 0x100, .header = ""}, low, 0, four,
                        4),
              "S107000001020304EE\nS5030001FB\nS9030100FB\n");
    // objcopy's S-records forced to S3, no start address: S7 with 0.
    EXPECT_EQ(encodeAll(ImageFormat::SRecord, {.addressBytes = 4, .noStart = true, .header = "x"},
                        low, 0, four, 4),
              "S00400007883\r\nS30900000000010203"
              "04EC\r\nS70500000000FA\r\n");
    // TI-TXT: a section per run, 16 bytes a line, q at the end.
    Bytes run(18, 0xAB);
    // The second call starts at 0x12345, not where the first one ended (0x1012), so the encoder
    // has to open a new @ section by itself. The 18-byte run breaks into lines of 16 and 2. An
    // address past 0xFFFF is written with six digits, hence @012345 beside @1000.
    HexEncoder ti(planHexRecords(ImageFormat::TiTxt, {.style = HexStyle::SrecCat},
                                 {.highestAddress = 0x12345}));
    std::string out{};
    ti.begin(out);
    ti.data(0x1000, run, out);
    ti.data(0x12345, std::span(run).first(1), out);
    ti.finish(out);
    EXPECT_EQ(out,
              "@1000\nAB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB\nAB AB\n@012345\nAB\nq\n");
}

// A start address wider than the data's records widens the terminator (S8, S7) in every style,
// as srec_cat does, and reads back whole: it is never cut to the data's width.
TEST(HexStyleChoices, StartAddressWidensTheTerminator) {
    const Bytes four{1, 2, 3, 4};
    const HexPlanInput low{.highestAddress = 3};
    struct Case {
        HexWriteChoices choices;
        std::string_view terminator;
    };
    // The terminator takes the wider of the data's address width and what the start needs: 0x1234
    // fits two bytes (S9), 0x123456 needs three (S8) and 0x12345678 four (S7), even where two-byte
    // addresses were asked for. In the last row the width of three is asked for, so 0x1234 is
    // padded to 001234 in an S8.
    const Case cases[] = {
        {{.start = 0x1234, .header = ""}, "S9031234B6\r\n"},
        {{.start = 0x123456, .header = ""}, "S8041234565F\r\n"},
        {{.start = 0x12345678, .header = ""}, "S70512345678E6\r\n"},
        {{.style = HexStyle::SrecCat, .addressBytes = 2, .start = 0x12345678, .header = ""},
         "S70512345678E6\n"},
        {{.addressBytes = 3, .start = 0x1234, .header = ""}, "S804001234B5\r\n"},
    };
    for (const Case& c : cases) {
        const std::string text = encodeAll(ImageFormat::SRecord, c.choices, low, 0, four, 4);
        // Must stop the test here: with a shorter text the unsigned subtraction below would wrap
        // and substr would throw, hiding what was really written.
        ASSERT_GE(text.size(), c.terminator.size());
        EXPECT_EQ(text.substr(text.size() - c.terminator.size()), c.terminator) << text;
        const DecodedImage decoded = decodeImage(ImageFormat::SRecord, textBytes(text), {}, {});
        EXPECT_EQ(decoded.image.facts.start, c.choices.start);
        EXPECT_EQ(decoded.bytes, four);
    }
}

// objcopy clears its segment base (02 0000) before its first 04 record above 1 MiB.
TEST(HexStyleChoices, ObjcopyLeavesSegmentsForLinearAddresses) {
    // 0xFFFFF is the last address a segment can reach here, F000 times 16 plus FFFF. The next
    // byte, at 0x100000, needs a linear record with upper half 0010. One-byte records put the two
    // bytes on either side of that switch.
    const Bytes two{1, 2};
    EXPECT_EQ(encodeAll(ImageFormat::IntelHex, {.recordBytes = 1}, {.highestAddress = 0x100000},
                        0xFFFFF, two, 2),
              ":02000002F0000C\r\n:01FFFF000100\r\n:020000020000FC\r\n:020000040010EA\r\n"
              ":0100000002FD\r\n:00000001FF\r\n");
}

// Each refused address is the first one past the limit: two address bytes end at 0xFFFF, and Intel
// HEX with three, which means segment records, ends at 0xFFFFF.
TEST(HexStyleChoices, RefusesWhatTheRecordsCannotHold) {
    EXPECT_THROW(
        planHexRecords(ImageFormat::IntelHex, {.addressBytes = 2}, {.highestAddress = 0x10000}),
        InvalidHexChoice);
    EXPECT_THROW(
        planHexRecords(ImageFormat::IntelHex, {.addressBytes = 3}, {.highestAddress = 0x100000}),
        InvalidHexChoice);
    // A count byte holds at most 255, and it covers the address, the data and the checksum. The
    // highest address 0x1000000 needs four address bytes, which leaves 255 - 4 - 1 = 250 for data,
    // so 251 is refused and 250 passes.
    EXPECT_THROW(
        planHexRecords(ImageFormat::SRecord, {.recordBytes = 251}, {.highestAddress = 0x1000000}),
        InvalidHexChoice);
    EXPECT_NO_THROW(
        planHexRecords(ImageFormat::SRecord, {.recordBytes = 250}, {.highestAddress = 0x1000000}));
    EXPECT_THROW(planHexRecords(ImageFormat::IntelHex, {.recordBytes = 0}, {}), InvalidHexChoice);
    EXPECT_THROW(planHexRecords(ImageFormat::SRecord, {.addressBytes = 5}, {}), InvalidHexChoice);
}

// --- Reading: one small file per case -----------------------------------------------------------

struct ReadCase {
    // Used as the test's name, so it must be unique in the table and made of letters, digits and
    // underscores.
    const char* name;
    ImageFormat format;
    std::string text{};
    // Expected image: its base and size, and the bytes that are not fill (FF).
    std::uint64_t base = 0;
    // Counts the holes as well as the data: the Gap case has 8 data bytes but a size of 0x104.
    std::uint64_t size = 0;
    // Keyed by absolute address, not by offset into the image; the test subtracts the base itself.
    std::map<std::uint64_t, Bytes> runs{};
    // Or the expected fault: its line (0: the whole file) and text.
    std::uint64_t line = 0;
    // An empty text means that an image is expected; a text here makes the test expect a HexError
    // and ignore the image fields above.
    std::string fault{};
    HexReadOptions options{};
    LayoutChoices layout{};
    unsigned passes = 1; // 2 when a record lies below the first one
};

// Reads a case fed `chunk` bytes at a time into memory.
DecodedImage readInChunks(const ReadCase& c, std::size_t chunk) {
    const Bytes text = textBytes(c.text);
    DecodedImage decoded;
    // Grows as written; 5A marks bytes no write reached (the fill is FF).
    struct Store final : ImageStore {
        // Refers to the bytes of the DecodedImage being returned, so that what the layout writes
        // is already in place when it finishes.
        Bytes& bytes;
        explicit Store(Bytes& b) : bytes(b) {}
        void write(std::uint64_t at, std::span<const std::uint8_t> b) override {
            // Writes may come in any order and leave holes. The new space gets 5A, not the fill,
            // so a hole that the layout forgot to fill differs from the expected FF.
            if (at + b.size() > bytes.size()) {
                bytes.resize(at + b.size(), 0x5A);
            }
            std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
        // Does no range check of its own: the bytes asked for must lie within what earlier writes
        // have already covered.
        void read(std::uint64_t at, std::span<std::uint8_t> b) override {
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), b.size(), b.begin());
        }
    } store(decoded.bytes);
    decoded.image = flattenRecords(
        c.format, c.options, c.layout,
        [&](HexDecoder& decoder, HexRecordSink& sink) {
            // Starts from the top of the text at each call, so the same callback can serve a file
            // that needs two passes. An empty text feeds nothing at all, which the Empty case
            // relies on.
            for (std::size_t at = 0; at < text.size(); at += chunk) {
                decoder.feed(std::span(text).subspan(at, std::min(chunk, text.size() - at)), sink);
            }
        },
        store);
    return decoded;
}

class HexReader : public testing::TestWithParam<ReadCase> {};

// Runs each case with three chunk sizes, since the decoder must keep a half-read line, its line
// number and its place in a line end from one feed to the next. The size plus one takes the whole
// text in one feed and stays above zero for an empty text.
TEST_P(HexReader, ReadsOrRefuses) {
    const ReadCase& c = GetParam();
    // Whole, a byte at a time (every line end split) and three at a time read the same.
    for (const std::size_t chunk : {c.text.size() + 1, std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        if (!c.fault.empty()) {
            try {
                readInChunks(c, chunk);
                // ADD_FAILURE records the miss and goes on to the other chunk sizes, where FAIL
                // would leave the test at once.
                ADD_FAILURE() << "no fault";
            } catch (const HexError& e) {
                // Both the wording and the line are compared for each chunk size, so a column or
                // line counted from the start of a feed would show up here.
                EXPECT_EQ(hexFaultText(e.facts()), c.fault);
                EXPECT_EQ(e.facts().line, c.line);
            }
            continue;
        }
        const DecodedImage decoded = readInChunks(c, chunk);
        EXPECT_EQ(decoded.image.layout.base, c.base);
        // The expected image starts as fill throughout, and the runs are then laid over it at
        // address minus base. In ChosenBaseAndSize, data at 0x10 with base 0x8 goes to offset 8 of
        // 16 bytes, with fill on both sides.
        Bytes expected(c.size, kDefaultFill);
        for (const auto& [address, bytes] : c.runs) {
            std::copy(bytes.begin(), bytes.end(),
                      expected.begin() + static_cast<std::ptrdiff_t>(address - c.base));
        }
        EXPECT_EQ(decoded.bytes, expected);
        EXPECT_EQ(decoded.image.passes, c.passes);
    }
}

std::vector<ReadCase> readCases() {
    const auto ihex = ImageFormat::IntelHex;
    const auto srec = ImageFormat::SRecord;
    // Closes most of the Intel HEX cases, so that the fault reported is the one the row is about
    // and not the missing end record. Rows that leave it out either write their own or test its
    // absence.
    const std::string eof = ":00000001FF\n";
    // LinearDoesNotWrap and SegmentWraps share one data record at offset FFFE. Without a segment
    // record its four bytes run on to 0x10001. Under segment 0x1000 the offset wraps after FFFF,
    // so 33 44 land at 0x10000, below the record's start, which costs a second pass. In MixedS1S3
    // the size is 0x20002 - 0x1000 = 0x1F002. In SpanTooLarge the hole runs from 1 to 0x20000000,
    // so it is 0x1FFFFFFF bytes long.
    return {
        // Layouts
        {.name = "Gap",
         .format = ihex,
         .text = ":0400000001020304F2\n:0401000005060708E1\n" + eof,
         .size = 0x104,
         .runs = {{0, {1, 2, 3, 4}}, {0x100, {5, 6, 7, 8}}}},
        {.name = "HighBase",
         .format = ihex,
         .text = ":020000040001F9\n:04800000AABBCCDD6E\n" + eof,
         .base = 0x18000,
         .size = 4,
         .runs = {{0x18000, {0xAA, 0xBB, 0xCC, 0xDD}}}},
        {.name = "LinearDoesNotWrap",
         .format = ihex,
         .text = ":04FFFE001122334455\n" + eof,
         .base = 0xFFFE,
         .size = 4,
         .runs = {{0xFFFE, {0x11, 0x22, 0x33, 0x44}}}},
        {.name = "SegmentWraps",
         .format = ihex,
         .text = ":020000021000EC\n:04FFFE001122334455\n" + eof,
         .base = 0x10000,
         .size = 0x10000,
         .runs = {{0x10000, {0x33, 0x44}}, {0x1FFFE, {0x11, 0x22}}},
         .passes = 2},
        {.name = "Descending",
         .format = ihex,
         .text = ":020010000102EB\n:020000000304F7\n" + eof,
         .size = 0x12,
         .runs = {{0, {3, 4}}, {0x10, {1, 2}}},
         .passes = 2},
        {.name = "SameOverlap",
         .format = ihex,
         .text = ":0400000001020304F2\n:020002000304F5\n" + eof,
         .size = 4,
         .runs = {{0, {1, 2, 3, 4}}}},
        {.name = "ConflictLastWins",
         .format = ihex,
         .text = ":0400000001020304F2\n:020002000904EF\n" + eof,
         .size = 4,
         .runs = {{0, {1, 2, 9, 4}}},
         .layout = {.overlap = OverlapRule::LastWins}},
        {.name = "LowerCase",
         .format = ihex,
         .text = ":04000000abcdef0194\n:00000001ff\n",
         .size = 4,
         .runs = {{0, {0xAB, 0xCD, 0xEF, 0x01}}}},
        {.name = "CrLf",
         .format = ihex,
         .text = ":0400000001020304F2\r\n:00000001FF\r\n",
         .size = 4,
         .runs = {{0, {1, 2, 3, 4}}}},
        {.name = "LoneCrBlankLinesAndBom",
         .format = ihex,
         .text = "\xEF\xBB\xBF:0400000001020304F2\r\r \t\n:00000001FF  ",
         .size = 4,
         .runs = {{0, {1, 2, 3, 4}}}},
        {.name = "ChecksumIgnored",
         .format = ihex,
         .text = ":0400000001020304F1\n" + eof,
         .size = 4,
         .runs = {{0, {1, 2, 3, 4}}},
         .options = {.ignoreChecksums = true}},
        {.name = "TruncatedAllowed",
         .format = ihex,
         .text = ":0400000001020304F2\n",
         .size = 4,
         .runs = {{0, {1, 2, 3, 4}}},
         .options = {.allowTruncated = true}},
        {.name = "ChosenBaseAndSize",
         .format = ihex,
         .text = ":0400100001020304E2\n" + eof,
         .base = 0x8,
         .size = 0x10,
         .runs = {{0x10, {1, 2, 3, 4}}},
         .layout = {.base = 0x8, .size = 0x10}},
        {.name = "SRecords",
         .format = srec,
         .text = "S00600004844521B\nS107100001020304DE\nS5030001FB\nS9031000EC\n",
         .base = 0x1000,
         .size = 4,
         .runs = {{0x1000, {1, 2, 3, 4}}}},
        {.name = "SRecordsWithoutEnd",
         .format = srec,
         .text = "S107100001020304DE\n",
         .base = 0x1000,
         .size = 4,
         .runs = {{0x1000, {1, 2, 3, 4}}}},
        {.name = "MixedS1S3",
         .format = srec,
         .text = "S10510000102E7\nS307000200000304EF\nS70500020000F8\n",
         .base = 0x1000,
         .size = 0x1F002,
         .runs = {{0x1000, {1, 2}}, {0x20000, {3, 4}}}},
        {.name = "TiTxt",
         .format = ImageFormat::TiTxt,
         .text = "@1000\n01 02 03\n@1010\n04\nq\n",
         .base = 0x1000,
         .size = 0x11,
         .runs = {{0x1000, {1, 2, 3}}, {0x1010, {4}}}},
        // Faults, by line
        {.name = "NotARecord",
         .format = ihex,
         .text = ":0400000001020304F2\nx\n" + eof,
         .line = 2,
         .fault = "not an Intel HEX record (starts with 'x')"},
        {.name = "BadDigit",
         .format = ihex,
         .text = ":04000000010G0304F2\n" + eof,
         .line = 1,
         .fault = "bad hex digit 'G' at column 13"},
        {.name = "OddDigits",
         .format = ihex,
         .text = ":0400000001020304F\n" + eof,
         .line = 1,
         .fault = "odd number of hex digits (17)"},
        {.name = "TooShort",
         .format = ihex,
         .text = ":0000\n" + eof,
         .line = 1,
         .fault = "record too short (4 hex digits)"},
        {.name = "LengthMismatch",
         .format = ihex,
         .text = ":0500000001020304F1\n" + eof,
         .line = 1,
         .fault = "record says 5 data bytes, holds 4"},
        {.name = "Checksum",
         .format = ihex,
         .text = ":0400000001020304F1\n" + eof,
         .line = 1,
         .fault = "checksum 0xF1, expected 0xF2"},
        {.name = "UnknownType",
         .format = ihex,
         .text = ":00000006FA\n" + eof,
         .line = 1,
         .fault = "unknown record type 06"},
        {.name = "ExtendedLength",
         .format = ihex,
         .text = ":03000004010000F8\n" + eof,
         .line = 1,
         .fault = "extended linear address record must hold 2 bytes"},
        {.name = "EndLength",
         .format = ihex,
         .text = ":0100000100FE\n",
         .line = 1,
         .fault = "end-of-file record must hold 0 bytes"},
        {.name = "NoEndOfFile",
         .format = ihex,
         .text = ":0400000001020304F2\n",
         .fault = "no end-of-file record (:00000001FF); the file looks truncated"},
        {.name = "DataAfterEnd",
         .format = ihex,
         .text = ":0400000001020304F2\n:00000001FF\n\n:0100080009EE\n",
         .line = 4,
         .fault = "data after the end-of-file record (line 2)"},
        {.name = "AddressOverflow",
         .format = ihex,
         .text = ":02000004FFFFFC\n:04FFFE0001020304F5\n" + eof,
         .line = 2,
         .fault = "address overflow past 0xFFFFFFFF (record at 0xFFFFFFFE)"},
        {.name = "NoData", .format = ihex, .text = eof, .fault = "no data records"},
        {.name = "Empty",
         .format = ihex,
         .text = "",
         .fault = "no end-of-file record "
                  "(:00000001FF); the file looks truncated"},
        {.name = "ConflictingOverlap",
         .format = ihex,
         .text = ":0400000001020304F2\n:020002000904EF\n" + eof,
         .line = 2,
         .fault = "two values for address 0x00000002 (earlier 0x03, this one 0x09)"},
        {.name = "LineTooLong",
         .format = ihex,
         .text = ":" + std::string(5000, '0') + "\n",
         .line = 1,
         .fault = "line longer than 4096 characters: not a record"},
        {.name = "SpanTooLarge",
         .format = ihex,
         .text = ":0100000001FE\n:020000042000DA\n:0100000001FE\n" + eof,
         .fault = "hole of 0x1FFFFFFF bytes between 0x00000000 and 0x20000000 makes an image "
                  "of 0x20000001 bytes; take one part with a begin and end address"},
        {.name = "BelowBase",
         .format = ihex,
         .text = ":0100000001FE\n" + eof,
         .fault = "data at 0x00000000 lies below the base address 0x00000100",
         .layout = {.base = 0x100}},
        {.name = "S4",
         .format = srec,
         .text = "S10510000102E7\nS4030000FC\nS9030000FC\n",
         .line = 2,
         .fault = "record type S4 is reserved"},
        {.name = "S5Mismatch",
         .format = srec,
         .text = "S107100001020304DE\nS5030007F5\nS9031000EC\n",
         .line = 2,
         .fault = "record count 7 in the S5 record, but 1 data record read"},
        {.name = "S9WithData",
         .format = srec,
         .text = "S107100001020304DE\nS904000000FB\n",
         .line = 2,
         .fault = "S9 record must hold 3 bytes"},
        {.name = "SChecksum",
         .format = srec,
         .text = "S107100001020304DF\n",
         .line = 1,
         .fault = "checksum 0xDF, expected 0xDE"},
        {.name = "TiTxtNoEnd",
         .format = ImageFormat::TiTxt,
         .text = "@1000\n01 02\n",
         .fault = "no end line (q); the file looks truncated"},
        {.name = "TiTxtNoAddress",
         .format = ImageFormat::TiTxt,
         .text = "01 02\nq\n",
         .line = 1,
         .fault = "data before the first @address line"},
        {.name = "TiTxtBadPair",
         .format = ImageFormat::TiTxt,
         .text = "@0\n01 023\nq\n",
         .line = 2,
         .fault = "bad hex digit '3' at column 6"},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, HexReader, testing::ValuesIn(readCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers input that is accepted but counted. The table's tests run under the suite name
// Table/HexReader, so this plain test with the bare name does not clash with them.
TEST(HexReader, CountsWhatIsOnlyOdd) {
    // Keeps the image's facts and counters and drops the bytes, which the table above already
    // compares.
    const auto read = [](ImageFormat format, std::string_view text, LayoutChoices layout = {}) {
        return decodeImage(format, textBytes(text), {}, layout).image;
    };
    const FlatImage wrapped =
        read(ImageFormat::IntelHex, ":020000021000EC\n:04FFFE001122334455\n:00000001FF\n");
    EXPECT_EQ(wrapped.facts.segmentWraps, 1u);
    EXPECT_EQ(wrapped.facts.firstWrapLine, 2u);
    // Ranges exclude their end, so the four wrapped bytes make two ranges of two. The image spans
    // 0x10000 to 0x20000, which leaves 0x10000 - 4 bytes of fill.
    EXPECT_EQ(wrapped.ranges, (std::vector<AddressRange>{{0x10000, 0x10002}, {0x1FFFE, 0x20000}}));
    EXPECT_EQ(wrapped.filled, 0x10000u - 4);

    const FlatImage same =
        read(ImageFormat::IntelHex, ":020010000102EB\n:0400000001020304F2\n:020002000304F5\n"
                                    ":0400000500000100F6\n:00000001FF\n");
    // Overlaps are counted in bytes, not records: the one repeated record holds two. The file is
    // not ordered because address 0 follows 0x10. All five lines count as records, but the start
    // address and the end record are not data records.
    EXPECT_EQ(same.overlapsSame, 2u);
    EXPECT_FALSE(same.facts.ordered);
    EXPECT_EQ(same.facts.records, 5u);
    EXPECT_EQ(same.facts.dataRecords, 3u);
    EXPECT_EQ(same.facts.start, 0x100u);

    const FlatImage replaced = read(ImageFormat::IntelHex,
                                    ":0400000001020304F2\n:020002000904EF\n"
                                    ":0400000312340010A3\n:00000001FF\n",
                                    {.overlap = OverlapRule::LastWins});
    // The record at address 2 brings 09 04 over 03 04, so one byte is replaced and the other is
    // the same; the two counters divide the overlap between them.
    EXPECT_EQ(replaced.overlapsReplaced, 1u);
    EXPECT_EQ(replaced.overlapsSame, 1u);
    EXPECT_EQ(replaced.facts.start, 0x12350u); // CS × 16 + IP

    // S-records without a terminator are read and merely marked as not ended, unlike Intel HEX,
    // where a missing end record is a fault unless allowTruncated is set.
    const FlatImage open = read(ImageFormat::SRecord, "S107100001020304DE\n");
    EXPECT_FALSE(open.facts.ended);
}

// A crop lays out only the data inside it, and the span is judged of that part: far-apart
// records (flash and a record at 0x10001000) are taken a part at a time; all of them together
// are refused with the parts that each make an image.
TEST(HexLayout, ACropJudgesTheSpanOfThePart) {
    // Four bytes lie at 0, and two at 0x10001014: the linear record gives the upper half 0x1000
    // and the data record the offset 0x1014.
    const std::string text = ":0400000001020304F2\n:020000041000EA\n:021014000506CF\n:00000001FF\n";
    try {
        decodeImage(ImageFormat::IntelHex, textBytes(text), {}, {});
        FAIL() << "the whole span was accepted";
    } catch (const HexError& e) {
        EXPECT_EQ(e.facts().fault, HexFault::SpanTooLarge);
        // The error carries the parts as ranges without their end, so a caller can offer them as
        // crops.
        EXPECT_EQ(e.parts(), (std::vector<AddressRange>{{0, 4}, {0x10001014, 0x10001016}}));
    }
    // The crop selects data but does not size the image: 0x8000 addresses are allowed and the
    // result is still four bytes. In the same way, the higher crop below gets its base from the
    // first data byte, 0x10001014, and not from the crop's start.
    const DecodedImage low =
        decodeImage(ImageFormat::IntelHex, textBytes(text), {}, {.crop = AddressRange{0, 0x8000}});
    EXPECT_EQ(low.bytes, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(low.image.layout.base, 0u);
    const DecodedImage high = decodeImage(ImageFormat::IntelHex, textBytes(text), {},
                                          {.crop = AddressRange{0x10000000, 0x10002000}});
    EXPECT_EQ(high.bytes, (Bytes{5, 6}));
    EXPECT_EQ(high.image.layout.base, 0x10001014u);
    // A crop through a record takes its bytes inside.
    const DecodedImage middle =
        decodeImage(ImageFormat::IntelHex, textBytes(text), {}, {.crop = AddressRange{1, 3}});
    EXPECT_EQ(middle.bytes, (Bytes{2, 3}));
    EXPECT_EQ(middle.image.layout.base, 1u);
    // Data exists in the file but none of it falls in this range, and that has its own fault,
    // apart from a file with no data records.
    try {
        decodeImage(ImageFormat::IntelHex, textBytes(text), {},
                    {.crop = AddressRange{0x100, 0x200}});
        FAIL() << "an empty part was accepted";
    } catch (const HexError& e) {
        EXPECT_EQ(e.facts().fault, HexFault::NoDataInPart);
    }
}

// Records written in any style read back as the bytes they were made from.
TEST(HexRoundTrip, EveryStyleReadsBack) {
    const Bytes data = testing_support::randomBytes(3000, 7);
    for (const ImageFormat format :
         {ImageFormat::IntelHex, ImageFormat::SRecord, ImageFormat::TiTxt}) {
        for (const HexStyle style : {HexStyle::Objcopy, HexStyle::SrecCat}) {
            // The 3000 bytes cross 64 KiB from 0xFF00 and 1 MiB from 0xFFF00, and from 0xFFFFF000
            // they end at 0xFFFFFBB7, just within 32 bits. These are the places where address
            // records change or a data record has to be split.
            for (const std::uint64_t base : {0x0ULL, 0xFF00ULL, 0xFFF00ULL, 0xFFFFF000ULL}) {
                const std::string text = encodeAll(
                    format, {.style = style},
                    {.highestAddress = base + data.size() - 1, .start = 0x1234}, base, data, 1000);
                const DecodedImage decoded = decodeImage(format, textBytes(text), {}, {});
                EXPECT_EQ(decoded.image.layout.base, base);
                EXPECT_EQ(decoded.bytes, data) << formatName(format) << " " << base;
                // A data record written across the end of a segment would be read back wrapped, so
                // a count of zero shows that the encoder split its records there.
                EXPECT_EQ(decoded.image.facts.segmentWraps, 0u);
                // TI-TXT has sections, data and an end line but no place for a start address, so
                // the one given to the plan is dropped without an error.
                if (format != ImageFormat::TiTxt) {
                    EXPECT_EQ(decoded.image.facts.start, 0x1234u);
                }
            }
        }
    }
}

// --- Detection -------------------------------------------------------------------------------

struct DetectCase {
    const char* name;
    // Probes with NUL bytes in the table are built with an explicit length, as a plain literal
    // would end at its first NUL. The rows are filled by position, so the order of these fields
    // matters.
    std::string probe{};
    ImageFormat format;
};

class HexDetect : public testing::TestWithParam<DetectCase> {};

// What decides is the leading mark together with printable text. "S1 is the first step" counts as
// S-records while "SEGA" does not, and the same marks followed by control bytes are binary. Blank
// lines and a byte order mark before the first record are passed over, but blanks alone are
// binary.
TEST_P(HexDetect, FromContent) {
    EXPECT_EQ(detectFormat(textBytes(GetParam().probe)), GetParam().format);
}

// Printable text that leads with a record's mark is records, valid or not: a damaged record
// file is the reader's to refuse at its line, never a binary to convert as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, HexDetect,
    testing::Values(
        DetectCase{"Ihex", ":0400000001020304F2\r\n:00000001FF\r\n", ImageFormat::IntelHex},
        DetectCase{"IhexBlankLinesFirst", "\n  \n:0400000001020304F2\n:00000001FF\n",
                   ImageFormat::IntelHex},
        DetectCase{"IhexEndRecordAlone", ":00000001FF\n", ImageFormat::IntelHex},
        DetectCase{"BomIhex", "\xEF\xBB\xBF:0400000001020304F2\n:00000001FF\n",
                   ImageFormat::IntelHex},
        DetectCase{"Srec", "S00600004844521B\nS107100001020304DE\n", ImageFormat::SRecord},
        DetectCase{"TiTxt", "@1000\n01 02 03\nq\n", ImageFormat::TiTxt},
        DetectCase{"Empty", "", ImageFormat::Binary},
        DetectCase{"OnlyBlanks", " \r\n\t\n", ImageFormat::Binary},
        DetectCase{"BinaryColon", std::string(":\x00\x01\x02\x03", 5), ImageFormat::Binary},
        DetectCase{"BinaryS1", std::string("S1\x13\x00\x00\xff", 6), ImageFormat::Binary},
        DetectCase{"BadChecksum", ":0400000001020304F1\n:00000001FF\n", ImageFormat::IntelHex},
        DetectCase{"FirstRecordsLengthWrong", ":0500000001020304F1\n:00000001FF\n",
                   ImageFormat::IntelHex},
        DetectCase{"FirstRecordBadDigit", ":04000000010G0304F2\n:00000001FF\n",
                   ImageFormat::IntelHex},
        DetectCase{"SecondRecordCutShort", "S00600004844521B\nS1071000\n", ImageFormat::SRecord},
        DetectCase{"TiTxtBadData", "@1000\n01 0Z 03\nq\n", ImageFormat::TiTxt},
        DetectCase{"RecordCutByTheProbe", ":0400000001020304F2\n:000000", ImageFormat::IntelHex},
        DetectCase{"TextLeadingWithS1", "S1 is the first step\nof the plan\n",
                   ImageFormat::SRecord},
        DetectCase{"TextLeadingWithS", "SEGA GENESIS\n", ImageFormat::Binary},
        DetectCase{"PlainText", "Notes on the dump\n", ImageFormat::Binary}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace morvane::ops
