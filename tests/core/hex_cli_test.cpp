// Record files through morvane-cli, on every platform: convert's round trips and its output
// against the tools' own, chip sets straight from a .hex, the reports, and faults named by
// path and line.

#include "cli_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace morvane {
namespace {

using namespace testing_support;
using Args = std::vector<std::string>;

// DIR/SUB/NAME.
std::string below(const TempDir& dir, const std::string& sub, const std::string& name) {
    return dir / (sub + "/" + name);
}

Bytes textBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(HexCli, ConvertRoundTripsEveryFormat) {
    const TempDir dir;
    const Bytes image = randomBytes(70001, 11);
    writeFile(dir / "rom.bin", image);
    for (const auto& [format, extension] :
         {std::pair{"ihex", "hex"}, {"srec", "s28"}, {"titxt", "txt"}}) {
        SCOPED_TRACE(format);
        const CliResult to = runCli({"convert", "--to", format, "--base", "0x12000", "--out",
                                     dir / format, dir / "rom.bin"});
        ASSERT_EQ(to.exitCode, 0) << to.err;
        const std::string records = below(dir, format, std::string("rom.bin.") + extension);
        EXPECT_EQ(outputLines(to.out), Args{records});
        const CliResult back =
            runCli({"convert", "--to", "bin", "-o", below(dir, format, "back.bin"), records});
        ASSERT_EQ(back.exitCode, 0) << back.err;
        EXPECT_EQ(readFile(below(dir, format, "back.bin")), image);
    }
}

// A part of a record file in order (decoded straight into the result) is the same part of its
// image, as a binary and as records.
TEST(HexCli, ConvertTakesAPartByAddress) {
    const TempDir dir;
    const Bytes image = randomBytes(70001, 12);
    writeFile(dir / "rom.bin", image);
    ASSERT_EQ(runCli({"convert", "--to", "ihex", "--base", "0x12000", "-o", dir / "rom.hex",
                      dir / "rom.bin"})
                  .exitCode,
              0);
    const CliResult part = runCli({"convert", "--to", "bin", "--begin", "0x12010", "--end",
                                   "0x1A001", "-o", dir / "part.bin", dir / "rom.hex"});
    ASSERT_EQ(part.exitCode, 0) << part.err;
    const Bytes expected(image.begin() + 0x10, image.begin() + 0x8001);
    EXPECT_EQ(readFile(dir / "part.bin"), expected);
    // The same part as S-records reads back as it, at the part's own addresses.
    const CliResult records = runCli({"convert", "--to", "srec", "--begin", "0x12010", "--end",
                                      "0x1A001", "-o", dir / "part.srec", dir / "rom.hex"});
    ASSERT_EQ(records.exitCode, 0) << records.err;
    const CliResult back =
        runCli({"convert", "--to", "bin", "--json", "-o", dir / "back.bin", dir / "part.srec"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(readFile(dir / "back.bin"), expected);
    const nlohmann::json report = nlohmann::json::parse(back.out);
    EXPECT_EQ(report["ranges"], nlohmann::json::parse("[[73744, 106496]]")) << back.out;
}

// The objcopy style byte for byte, also through the program: the files objcopy wrote.
TEST(HexCli, ConvertWritesWhatObjcopyWrites) {
    const TempDir dir;
    Bytes data(40);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i);
    }
    writeFile(dir / "s.bin", data);
    for (const char* base : {"12340", "1000000"}) {
        for (const auto& [format, name] : {std::pair{"ihex", "hex"}, {"srec", "srec"}}) {
            // objcopy names its S0 header after its output file and starts at the base.
            const CliResult r = runCli({"convert", "--to", format, "--base", base, "--start", base,
                                        "-o", dir / ("out." + std::string(name)), dir / "s.bin"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(
                readFile(dir / ("out." + std::string(name))),
                readFile(std::string(MORVANE_GOLDEN_DIR) + "/hex/objcopy-" + base + "." + name))
                << format << " at " << base;
        }
    }
}

TEST(HexCli, SplitOfAHexFileEqualsSplitOfItsImage) {
    const TempDir dir;
    const Bytes image = randomBytes(4096, 5);
    writeFile(dir / "fw.bin", image);
    ASSERT_EQ(runCli({"convert", "--to", "ihex", "--base", "0x8000", "-o", dir / "fw.hex",
                      dir / "fw.bin"})
                  .exitCode,
              0);
    const CliResult fromBin = runCli({"split", "--out", dir / "b", dir / "fw.bin"});
    const CliResult fromHex = runCli({"split", "--out", dir / "h", dir / "fw.hex"});
    ASSERT_EQ(fromHex.exitCode, 0) << fromHex.err;
    ASSERT_EQ(fromBin.exitCode, 0) << fromBin.err;
    for (const char* chip : {"even", "odd"}) {
        EXPECT_EQ(readFile(below(dir, "h", std::string("fw.hex.") + chip)),
                  readFile(below(dir, "b", std::string("fw.bin.") + chip)));
    }
    // --to ihex: each chip as records from chip address 0.
    const CliResult hexChips =
        runCli({"split", "--to", "ihex", "--out", dir / "x", dir / "fw.hex"});
    ASSERT_EQ(hexChips.exitCode, 0) << hexChips.err;
    const CliResult back = runCli({"convert", "--to", "bin", "-o", dir / "even.bin",
                                   below(dir, "x", "fw.hex.even"), "--json"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(readFile(dir / "even.bin"), readFile(below(dir, "b", "fw.bin.even")));
    EXPECT_EQ(nlohmann::json::parse(back.out)["base"], 0);
}

// A word job on a hex file writes hex at the file's addresses; --begin/--end name addresses.
TEST(HexCli, WordJobsWorkOnAddresses) {
    const TempDir dir;
    writeFile(dir / "w.hex", textBytes(":020000040001F9\n:0480000011223344D2\n:00000001FF\n"));
    const CliResult r = runCli({"swap", "--begin", "0x18002", "--eol", "lf", dir / "w.hex"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "w.hex.100"),
              // objcopy's style reaches 0x18000 with a segment record.
              textBytes(":020000021000EC\n:0480000011224433D2\n:00000001FF\n"));
}

// A result named .bin (.rom, .img) is a binary, one named .hex or .s19 that format, unless --to
// says otherwise; a chip image (fit) is a binary by default, as split's chips are.
TEST(HexCli, AResultsNameAndAChipImageChooseItsFormat) {
    const TempDir dir;
    const std::string hex = dir / "fw.hex";
    writeFile(hex, textBytes(":0400000001020304F2\n:00000001FF\n"));
    const Bytes swapped{2, 1, 4, 3};
    struct Case {
        Args args;
        std::string result;
        std::optional<Bytes> bytes; // a binary's; else the text's first character
        char lead = 0;
    };
    const std::vector<Case> cases = {
        {{"swap", "-o", dir / "x.bin"}, dir / "x.bin", swapped},
        {{"swap", "-o", dir / "x.ROM"}, dir / "x.ROM", swapped},
        {{"swap", "-o", dir / "x.s19"}, dir / "x.s19", std::nullopt, 'S'},
        {{"swap", "--to", "ihex", "-o", dir / "y.bin"}, dir / "y.bin", std::nullopt, ':'},
        {{"swap", "--out", dir / "o"}, below(dir, "o", "fw.hex.100"), std::nullopt, ':'},
        {{"fit", "--size", "8", "-o", dir / "f.bin"},
         dir / "f.bin",
         Bytes{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{"fit", "--size", "8", "--out", dir / "o"},
         below(dir, "o", "fw.hex.fit"),
         Bytes{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{"fit", "--size", "8", "-o", dir / "f.hex"}, dir / "f.hex", std::nullopt, ':'},
    };
    for (const Case& c : cases) {
        Args args = c.args;
        args.push_back(hex);
        const CliResult r = runCli(args);
        ASSERT_EQ(r.exitCode, 0) << args.front() << " " << c.result << ": " << r.err;
        const Bytes written = readFile(c.result);
        if (c.bytes) {
            EXPECT_EQ(written, *c.bytes) << c.result;
        } else {
            ASSERT_FALSE(written.empty()) << c.result;
            EXPECT_EQ(static_cast<char>(written.front()), c.lead) << c.result;
        }
    }
}

// Far-apart records (micro:bit firmware: flash and a record at 0x10001014) are taken a part at
// a time: --begin/--end select the part before its span is judged, for every job whose results
// are a part of the image; the whole is refused with the parts and how to take each.
TEST(HexCli, FarApartRecordsAreTakenAPartAtATime) {
    const TempDir dir;
    const std::string hex = dir / "mb.hex";
    writeFile(hex, textBytes(":0400000001020304F2\n:020000041000EA\n:021014000506CF\n"
                             ":00000001FF\n"));
    const CliResult whole = runCli({"convert", "--to", "bin", "-o", dir / "all.bin", hex});
    EXPECT_EQ(whole.exitCode, 1);
    EXPECT_NE(whole.err.find("0x0-0x3 (--begin 0x0 --end 0x4), 0x10001014-0x10001015 "
                             "(--begin 0x10001014 --end 0x10001016)"),
              std::string::npos)
        << whole.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "all.bin"));

    const CliResult low =
        runCli({"convert", "--to", "bin", "--end", "0x40000", "-o", dir / "low.bin", hex});
    ASSERT_EQ(low.exitCode, 0) << low.err;
    EXPECT_EQ(readFile(dir / "low.bin"), (Bytes{1, 2, 3, 4}));
    const CliResult high =
        runCli({"convert", "--to", "bin", "--begin", "0x10000000", "-o", dir / "high.bin", hex});
    ASSERT_EQ(high.exitCode, 0) << high.err;
    EXPECT_EQ(readFile(dir / "high.bin"), (Bytes{5, 6}));

    const CliResult split = runCli({"split", "--end", "0x40000", "--out", dir / "chips", hex});
    ASSERT_EQ(split.exitCode, 0) << split.err;
    EXPECT_EQ(readFile(below(dir, "chips", "mb.hex.even")), (Bytes{1, 3}));
    const CliResult sum = runCli({"sum", "--algo", "sum8", "--length", "0x40000", hex});
    ASSERT_EQ(sum.exitCode, 0) << sum.err;
    EXPECT_NE(sum.out.find("SUM-8=0A"), std::string::npos) << sum.out;

    const CliResult none = runCli({"convert", "--to", "bin", "--begin", "0x100", "--end", "0x200",
                                   "-o", dir / "none.bin", hex});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no data between 0x00000100 and 0x00000200"), std::string::npos)
        << none.err;
}

// A record-to-record convert keeps the holes with --keep-holes, as srec_cat does (its output
// for this file, measured: the same text); without it they are written as fill.
TEST(HexCli, ConvertKeepsTheHolesWhenAsked) {
    const TempDir dir;
    const std::string hex = dir / "gap.hex";
    writeFile(hex, textBytes(":0400000001020304F2\n:0400100005060708D2\n:00000001FF\n"));
    const CliResult kept = runCli({"convert", "--to", "ihex", "--keep-holes", "--hex-style",
                                   "srec_cat", "-o", dir / "kept.hex", hex});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(readFile(dir / "kept.hex"),
              textBytes(":020000040000FA\n:0400000001020304F2\n:0400100005060708D2\n"
                        ":00000001FF\n"));
    const CliResult filled = runCli(
        {"convert", "--to", "ihex", "--hex-style", "srec_cat", "-o", dir / "filled.hex", hex});
    ASSERT_EQ(filled.exitCode, 0) << filled.err;
    EXPECT_EQ(readFile(dir / "filled.hex"),
              textBytes(":020000040000FA\n:1400000001020304FFFFFFFFFFFFFFFFFFFFFFFF05060708D4\n"
                        ":00000001FF\n"));
    // A binary holds every byte: refused.
    EXPECT_EQ(runCli({"convert", "--to", "bin", "--keep-holes", "-o", dir / "x.bin", hex}).exitCode,
              2);
}

TEST(HexCli, ReportsTheRecordFile) {
    const TempDir dir;
    writeFile(dir / "gap.hex", textBytes(":0400000001020304F2\n:020002000304F5\n"
                                         ":0401000005060708E1\n:0400000500000100F6\n"
                                         ":00000001FF\n"));
    const CliResult r = runCli({"convert", "--to", "bin", "--json", "--fill", "0", "-o",
                                dir / "gap.bin", dir / "gap.hex"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["format"], "ihex");
    EXPECT_EQ(report["records"], 5);
    EXPECT_EQ(report["ranges"], nlohmann::json::parse("[[0,3],[256,259]]"));
    EXPECT_EQ(report["start_address"], 256);
    EXPECT_EQ(report["fill"], 252);
    EXPECT_EQ(report["overlaps_same"], 2);
    Bytes expected(0x104, 0);
    for (int i = 0; i < 4; ++i) {
        expected[i] = static_cast<std::uint8_t>(1 + i);
        expected[0x100 + i] = static_cast<std::uint8_t>(5 + i);
    }
    EXPECT_EQ(readFile(dir / "gap.bin"), expected);
    const CliResult dry = runCli({"convert", "--to", "bin", "--dry-run", dir / "gap.hex"});
    EXPECT_NE(dry.out.find("ihex ranges 0x0-0x3, 0x100-0x103"), std::string::npos) << dry.out;
}

TEST(HexCli, FaultsNameThePathAndLine) {
    const TempDir dir;
    struct Case {
        const char* text;
        Args options;
        std::string message;
    };
    const std::vector<Case> cases = {
        {":0400000001020304F2\n:0400000001020304F1\n:00000001FF\n",
         {},
         ":2: checksum 0xF1, expected 0xF2 (--ignore-checksums reads it as it is)"},
        {":0400000001020304F2\n:0400000001020304F2\n",
         {},
         ": no end-of-file record (:00000001FF); the file looks truncated"},
        {":0400000001020304F2\n:020002000904EF\n:00000001FF\n",
         {},
         ":2: two values for address 0x00000002 (earlier 0x03, this one 0x09)"},
        {":0400000001020304F1\n:00000001FF\n", {"--from", "ihex"}, ":1: checksum 0xF1"},
        // Damaged in the first records: refused as records, never converted as their text.
        {":04000000010G0304F2\n:00000001FF\n",
         {},
         ":1: bad hex digit 'G' at column 13 (--from bin reads the file as a binary)"},
        {":0400000001020304F2\n:0500000001020304F1\n:00000001FF\n",
         {},
         ":2: record says 5 data bytes, holds 4"},
        {"S00600004844521B\nS1071000010203DE\n", {}, ":2: record says 4 data bytes, holds 3"},
        {"@1000\n01 0Z 03\nq\n", {}, ":2: bad hex digit 'Z' at column 5"},
        {"S1071000010203DE\n", {"--from", "srec"}, ":1: record says 4 data bytes, holds 3\n"},
    };
    for (const Case& c : cases) {
        writeFile(dir / "f.hex", textBytes(c.text));
        Args args = {"convert", "--to", "bin", "-o", dir / "f.bin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir / "f.hex");
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("f.hex" + c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "f.bin"));
    }
}

// A text that only looks like records is taken as it is when the command line says so.
TEST(HexCli, DamagedRecordsAreRefusedByEveryJobAndReadAsABinaryWithFromBin) {
    const TempDir dir;
    const std::string text = ":0500000001020304F1\n:00000001FF\n";
    writeFile(dir / "f.hex", textBytes(text));
    const CliResult split = runCli({"split", "--out", dir / "chips", dir / "f.hex"});
    EXPECT_EQ(split.exitCode, 1);
    EXPECT_NE(split.err.find("f.hex:1: record says 5 data bytes, holds 4"), std::string::npos)
        << split.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "chips/f.hex.even"));
    const CliResult sum = runCli({"sum", "--algo", "crc32", dir / "f.hex"});
    EXPECT_EQ(sum.exitCode, 1);
    EXPECT_NE(sum.err.find("f.hex:1: "), std::string::npos) << sum.err;

    const CliResult asBinary =
        runCli({"convert", "--from", "bin", "--to", "bin", "-o", dir / "f.bin", dir / "f.hex"});
    ASSERT_EQ(asBinary.exitCode, 0) << asBinary.err;
    EXPECT_EQ(readFile(dir / "f.bin"), textBytes(text));
}

} // namespace
} // namespace morvane
