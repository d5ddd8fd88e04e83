// morvane-cli split, interleave and fit end to end, through the built program: the names and
// order of the chips, the reports, and the errors that leave nothing written.

#include "cli_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace morvane {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The first two long words of a 68000 ROM, its reset vectors: initial stack pointer 00FFFE00,
// initial program counter 00FC0030, as the big-endian words 00FF FE00 00FC 0030. On the board
// the even chip (data lines D15-D8, the high byte of each word) holds 00 FE 00 00 and the odd
// chip (D7-D0) holds FF 00 FC 30.
const Bytes kResetVectors = {0x00, 0xFF, 0xFE, 0x00, 0x00, 0xFC, 0x00, 0x30};
const Bytes kEvenChip = {0x00, 0xFE, 0x00, 0x00};
const Bytes kOddChip = {0xFF, 0x00, 0xFC, 0x30};

TEST(ChipCli, SplitsA68000PairIntoEvenAndOddAndInterleavesItBack) {
    TempDir dir;
    writeFile(dir / "rom.bin", kResetVectors);
    const CliResult split = runCli({"split", dir / "rom.bin"});
    ASSERT_EQ(split.exitCode, 0) << split.err;
    EXPECT_EQ(outputLines(split.out), (Args{dir / "rom.bin.even", dir / "rom.bin.odd"}));
    EXPECT_EQ(readFile(dir / "rom.bin.even"), kEvenChip);
    EXPECT_EQ(readFile(dir / "rom.bin.odd"), kOddChip);

    // The chips in bus order give the image back; swapped, the words' bytes are swapped.
    const CliResult back =
        runCli({"interleave", "-o", dir / "back.bin", dir / "rom.bin.even", dir / "rom.bin.odd"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(readFile(dir / "back.bin"), kResetVectors);
    const CliResult swapped =
        runCli({"interleave", "-o", "-", dir / "rom.bin.odd", dir / "rom.bin.even"});
    EXPECT_EQ(swapped.out, std::string("\xFF\x00\x00\xFE\xFC\x00\x30\x00", 8));
}

TEST(ChipCli, OtherLayoutsNumberTheChipsInBusOrder) {
    TempDir dir;
    writeFile(dir / "rom.bin", kResetVectors);
    // Two 16-bit chips on a 32-bit bus: the high and the low word of each long.
    CliResult r = runCli({"split", "--width", "2", dir / "rom.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "rom.bin.0"), (Bytes{0x00, 0xFF, 0x00, 0xFC}));
    EXPECT_EQ(readFile(dir / "rom.bin.1"), (Bytes{0xFE, 0x00, 0x00, 0x30}));
    // Four byte chips on a 32-bit bus, from --begin 0 for --length 8.
    r = runCli({"split", "--ways", "4", "--begin", "0", "--length", "8", dir / "rom.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "rom.bin.0"), (Bytes{0x00, 0x00}));
    EXPECT_EQ(readFile(dir / "rom.bin.3"), (Bytes{0x00, 0x30}));
    r = runCli({"interleave", "-o", dir / "back", dir / "rom.bin.0", dir / "rom.bin.1",
                dir / "rom.bin.2", dir / "rom.bin.3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "back"), kResetVectors);
}

TEST(ChipCli, JsonGivesEachResultWithItsDigests) {
    TempDir dir;
    writeFile(dir / "rom.bin", kResetVectors);
    const CliResult r = runCli({"split", "--json", dir / "rom.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Args lines = outputLines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    const auto even = nlohmann::json::parse(lines[0]);
    const auto odd = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(even["result"], dir / "rom.bin.even");
    EXPECT_EQ(even["job"], "split");
    EXPECT_EQ(even["status"], "written");
    EXPECT_EQ(even["chip"], 0);
    EXPECT_EQ(even["bytes"], 4);
    EXPECT_EQ(even["end"], 8);
    // Of 00 FE 00 00 and FF 00 FC 30, by Python's zlib and hashlib.
    EXPECT_EQ(even["crc32"], "9E1E81C6");
    EXPECT_EQ(even["sha256"], "6B2D81620F836ABE4B4576E1827F26172F90C1E7B6E5A70A80247E1872421173");
    EXPECT_EQ(odd["chip"], 1);
    EXPECT_EQ(odd["crc32"], "619147F0");
    EXPECT_EQ(odd["sha256"], "F671F2A97C6D9356A293E630AE6B547E680FC06E2C7D4C8B5E3FDBDE28880430");

    // A dry run reports the same figures and writes nothing.
    const CliResult dry = runCli({"--dry-run", "--json", "fit", "--size", "2716", dir / "rom.bin"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    const auto fit = nlohmann::json::parse(outputLines(dry.out).at(0));
    EXPECT_EQ(fit["status"], "dry-run");
    EXPECT_EQ(fit["bytes"], 2048);
    EXPECT_FALSE(fs::exists(dir / "rom.bin.fit"));
}

TEST(ChipCli, FitsToAPartsSizeFillingOrRepeating) {
    TempDir dir;
    writeFile(dir / "rom.bin", kResetVectors);
    CliResult r = runCli({"fit", "--size", "27c64", dir / "rom.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outputLines(r.out), Args{dir / "rom.bin.fit"});
    Bytes expected = kResetVectors;
    expected.resize(8192, 0xFF);
    EXPECT_EQ(readFile(dir / "rom.bin.fit"), expected);

    r = runCli({"fit", "--mirror", "--size", "0x20", "-o", dir / "four.bin", dir / "rom.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes fourTimes;
    for (int i = 0; i < 4; ++i) {
        fourTimes.insert(fourTimes.end(), kResetVectors.begin(), kResetVectors.end());
    }
    EXPECT_EQ(readFile(dir / "four.bin"), fourTimes);

    r = runCli({"fit", "--size", "6", "--crop", "--begin", "1", "--fill", "0", "-o", "-",
                dir / "rom.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string("\xFF\xFE\x00\x00\xFC\x00", 6));
}

// A set is written whole or not at all: with one chip's result refused (-n, or a directory in
// its place), the other is not written either.
TEST(ChipCli, ASetIsSkippedOrRefusedWhole) {
    TempDir dir;
    writeFile(dir / "rom.bin", kResetVectors);
    writeFile(dir / "rom.bin.odd", {1});
    CliResult r = runCli({"split", "-n", dir / "rom.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, dir / "rom.bin.odd" + ": exists; left as it is and " +
                                    dir / "rom.bin" + " skipped (--no-clobber)"))
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "rom.bin.even"));

    fs::remove(dir / "rom.bin.odd");
    fs::create_directory(dir / "rom.bin.odd");
    r = runCli({"split", dir / "rom.bin"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, dir / "rom.bin.odd" + ": File access denied")) << r.err;
    EXPECT_EQ(entries(dir.str()), (Args{"rom.bin", "rom.bin.odd"}));
}

// Standard input into --out DIR: the results are named after --name, as a FILE's after it.
TEST(ChipCli, StandardInputIntoADirectoryIsNamedAfterName) {
    TempDir dir;
    writeFile(dir / "rom.bin", kResetVectors);
    // Printed as joined: DIR, the system's separator, the name.
    const std::string separator(1, fs::path::preferred_separator);
    CliResult r = runCli({"split", "--out", dir / "chips", "--name", "game", "-"}, dir / "rom.bin");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outputLines(r.out), (Args{dir / "chips" + separator + "game.even",
                                        dir / "chips" + separator + "game.odd"}));
    EXPECT_EQ(readFile(dir / "chips/game.even"), kEvenChip);
    EXPECT_EQ(readFile(dir / "chips/game.odd"), kOddChip);

    r = runCli({"fit", "--size", "0x10", "--name", "game", "--out", dir / "fitted", "-"},
               dir / "rom.bin");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outputLines(r.out), Args{dir / "fitted" + separator + "game.fit"});
    Bytes expected = kResetVectors;
    expected.resize(16, 0xFF);
    EXPECT_EQ(readFile(dir / "fitted/game.fit"), expected);
    // Without --out, fit's result of standard input goes to standard output, as before.
    r = runCli({"fit", "--size", "0x10", "-"}, dir / "rom.bin");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(expected.begin(), expected.end()));
}

struct RefusedCase {
    const char* name;
    Args args; // "@" stands for the test directory's path with a slash
    int exitCode;
    const char* says;
};

// Bad input: a clear error and no file written.
TEST(ChipCli, BadInputIsRefusedWithNothingWritten) {
    const std::vector<RefusedCase> cases = {
        {"UnequalChips",
         {"interleave", "-o", "@out", "@rom.bin", "@six"},
         1,
         "chips of different sizes: @rom.bin 8 bytes, @six 6 bytes"},
        {"NotDivisible",
         {"split", "--ways", "3", "@rom.bin"},
         1,
         "the image's 8 bytes are not a multiple of 3 bytes (--ways 3 x --width 1)"},
        {"NotDivisibleByWidth",
         {"split", "--width", "4", "--length", "6", "@rom.bin"},
         1,
         "not a multiple of 8 bytes (--ways 2 x --width 4)"},
        {"FitBelowTheImage",
         {"fit", "--size", "4", "@rom.bin"},
         1,
         "the image (8 bytes) is larger than the size to fit (4 bytes); --crop cuts it"},
        {"MirrorNotAMultiple",
         {"fit", "--mirror", "--size", "C", "@rom.bin"},
         1,
         "the size to fit (12 bytes) must be a multiple of it"},
        {"UnknownPart", {"fit", "--size", "27C265", "@rom.bin"}, 2, "did you mean 27C256?"},
        {"UnknownPartNoSuggestion",
         {"fit", "--size", "99Q9", "@rom.bin"},
         2,
         "--size: unknown part number '99Q9'"},
        {"NotASize", {"fit", "--size", "big", "@rom.bin"}, 2, "--size must be hex bytes"},
        {"ZeroWays",
         {"split", "--ways", "0", "@rom.bin"},
         2,
         "--ways: must be a decimal number from 2"},
        {"OneWay", {"split", "--ways", "1", "@rom.bin"}, 2, "from 2 to 256, not '1'"},
        {"OneChip", {"interleave", "-o", "@out", "@rom.bin"}, 2, "needs two CHIPs or more"},
        {"BadWidth", {"split", "--width", "3", "@rom.bin"}, 2, "must be 1, 2 or 4"},
        {"TwoStandardInputs", {"interleave", "-o", "@out", "-", "-"}, 2, "only one CHIP"},
        {"SplitToOutput", {"split", "-o", "@out", "@rom.bin"}, 2, "-o has no place here"},
        {"InterleaveWithoutOutput", {"interleave", "@rom.bin", "@six"}, 2, "none given"},
        {"FitWithoutSize", {"fit", "@rom.bin"}, 2, "fit needs --size"},
        {"MirrorAndFill",
         {"fit", "--size", "10", "--mirror", "--fill", "0", "@rom.bin"},
         2,
         "excludes"},
        {"SplitStandardInputUnnamed",
         {"split", "--out", "@chips", "-"},
         2,
         "split of - (standard input) writes into --out DIR and names its results after --name "
         "NAME; --name NAME not given"},
        {"SplitStandardInputNowhere", {"split", "--name", "game", "-"}, 2, "--out DIR not given"},
        {"FitStandardInputUnnamed", {"fit", "--size", "10", "--out", "@f", "-"}, 2, "--name NAME"},
        {"FitStandardInputNowhere",
         {"fit", "--size", "10", "--name", "game", "-"},
         2,
         "--out DIR not given"},
        {"NameWithoutStandardInput",
         {"split", "--name", "game", "--out", "@chips", "@rom.bin"},
         2,
         "--name names the results of - (standard input)"},
        {"NameWithADirectory",
         {"fit", "--size", "10", "--name", "a/b", "--out", "@f", "-"},
         2,
         "--name must be a file name without a directory, not 'a/b'"},
        {"EmptyPart",
         {"split", "--begin", "8", "@rom.bin"},
         1,
         "empty image: --begin 0x8 lies at or past the end of the file (8 bytes)"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "rom.bin", kResetVectors);
        writeFile(dir / "six", {1, 2, 3, 4, 5, 6});
        const auto expand = [&](std::string text) {
            for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) {
                text.replace(at, 1, dir / "");
            }
            return text;
        };
        Args args;
        for (const std::string& arg : c.args) {
            args.push_back(expand(arg));
        }
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_TRUE(contains(r.err, expand(c.says))) << r.err;
        EXPECT_EQ(entries(dir.str()), (Args{"rom.bin", "six"}));
    }
}

} // namespace
} // namespace morvane
