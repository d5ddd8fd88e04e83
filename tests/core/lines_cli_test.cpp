// morvane-cli lines end to end, through the built program: the existing jobs as oracles, the
// report's permutation and inverse, --verify, standard input, and the command line's faults.

#include "cli_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace morvane {
namespace {

using namespace testing_support;
using Args = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

Bytes concatenated(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(LinesCli, AgreesWithInterleaveSplitAndSwap) {
    TempDir dir;
    const std::string rom = dir / "rom.bin";
    const Bytes image = randomBytes(0x10000, 31);
    writeFile(rom, image);
    writeFile(dir / "low", Bytes(image.begin(), image.begin() + 0x8000));
    writeFile(dir / "high", Bytes(image.begin() + 0x8000, image.end()));
    const auto run = [](const Args& args) {
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    };

    // A0 taken from the top line: the two halves interleaved, as two byte chips on a bus.
    run({"lines", "--address-bits", "0,15-1", "-o", dir / "rotated", rom});
    run({"interleave", "-o", dir / "interleaved", dir / "low", dir / "high"});
    EXPECT_EQ(readFile(dir / "rotated"), readFile(dir / "interleaved"));
    // Its inverse: the even bytes, then the odd ones.
    run({"lines", "--to-chip", "--address-bits", "0,15-1", "-o", dir / "unrotated", rom});
    run({"split", "--out", dir / "chips", rom});
    EXPECT_EQ(readFile(dir / "unrotated"), concatenated(readFile(dir / "chips/rom.bin.even"),
                                                        readFile(dir / "chips/rom.bin.odd")));
    // The wiring form of the same, for blocks of 16 bytes: a board's A0 on the chip's A3.
    run({"lines", "--wire", "A0=A3,A1=A0,A2=A1,A3=A2", "-o", dir / "wired", rom});
    run({"lines", "--address-bits", "0,3,2,1", "-o", dir / "listed", rom});
    EXPECT_EQ(readFile(dir / "wired"), readFile(dir / "listed"));

    // The halves of each word exchanged: swap --word.
    run({"lines", "--word", "--data-bits", "7-0,15-8", "-o", dir / "lines-swapped", rom});
    run({"swap", "--word", "-o", dir / "swapped", rom});
    EXPECT_EQ(readFile(dir / "lines-swapped"), readFile(dir / "swapped"));
}

TEST(LinesCli, ReportsThePermutationInListFormAndItsInverse) {
    TempDir dir;
    const std::string rom = dir / "rom.bin";
    writeFile(rom, randomBytes(0x40, 5));
    // Written as wiring and swaps; reported as lists a driver takes.
    const CliResult r = runCli({"lines", "--json", "--verify", "--wire",
                                "D0=D1,D1=D2,D2=D3,D3=D4,D4=D5,D5=D6,"
                                "D6=D7,D7=D0",
                                "--swap", "A0,A1", "--xor", "A5", "--out", dir / "out", rom});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["status"], "written");
    EXPECT_EQ(report["result"], dir / "out/rom.bin.lin");
    EXPECT_EQ(report["direction"], "from-chip");
    EXPECT_EQ(report["permutation"]["data"], (std::vector<unsigned>{0, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(report["inverse"]["data"], (std::vector<unsigned>{6, 5, 4, 3, 2, 1, 0, 7}));
    EXPECT_EQ(report["permutation"]["address"], (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(report["xor"], "A5");
    EXPECT_EQ(report["verified"], true);

    // The lists it reports give the same result, and --to-chip brings the source back.
    const CliResult again = runCli({"lines", "--data-bits", "0,7-1", "--address-bits", "0,1",
                                    "--xor", "A5", "-o", dir / "again", rom});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(readFile(dir / "again"), readFile(dir / "out/rom.bin.lin"));
    const CliResult back = runCli({"lines", "--to-chip", "--data-bits", "0,7-1", "--address-bits",
                                   "0,1", "--xor", "A5", "-o", dir / "back", dir / "again"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(readFile(dir / "back"), readFile(rom));
}

TEST(LinesCli, WorksOnABlockAndOnStandardInput) {
    TempDir dir;
    const std::string rom = dir / "rom.bin";
    const Bytes image = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    writeFile(rom, image);
    // The 8 bytes from 2: A0 and A1 exchanged there; the bytes around as they are.
    const CliResult r =
        runCli({"lines", "--swap", "A0,A1", "--begin", "2", "--length", "8", "-o", "-", "-"}, rom);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string("\x00\x01\x02\x04\x03\x05\x06\x08\x07\x09\x0A", 11));
}

struct Fault {
    const char* name;
    Args args;
    int exitCode;
    const char* says;
};

TEST(LinesCli, FaultsSayWhatIsWrongAndHowToWriteIt) {
    TempDir dir;
    const std::string rom = dir / "rom.bin";
    writeFile(rom, randomBytes(0x30000, 2));
    const Fault faults[] = {
        {"a bit twice",
         {"--data-bits", "7,6,5,4,3,3,1,0"},
         2,
         "--data-bits: bit 3 appears twice and bit 2 is missing (8 entries for D7..D0 expected)"},
        {"a pin twice",
         {"--wire", "A14=A15"},
         2,
         "--wire: chip A15 is reached twice (from A14 and A15); for a swap write "
         "A14=A15,A15=A14 or --swap A14,A15"},
        {"address to data", {"--wire", "A3=D2"}, 2, "--wire: 'A3=D2' joins an address line"},
        {"two forms",
         {"--data-bits", "7-0", "--swap", "D0,D1"},
         2,
         "give the data lines either by --data-bits or by --wire and --swap"},
        {"D8 in bytes", {"--swap", "D8,D9"}, 2, "--word takes the 16 data lines D15..D0"},
        {"a word key in bytes",
         {"--xor", "1234", "--data-bits", "7-0"},
         2,
         "--xor: '1234' is more than the 8 data lines take"},
        {"no lines", {}, 2, "lines needs the lines"},
        {"part blocks",
         {"--address-bits", "16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,0,1"},
         1,
         "17 address lines make 128 KiB blocks; the block is 0x30000 bytes, not a multiple of "
         "0x20000"},
    };
    for (const Fault& f : faults) {
        Args args = {"lines"};
        args.insert(args.end(), f.args.begin(), f.args.end());
        args.push_back(rom);
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, f.exitCode) << f.name << ": " << r.err;
        EXPECT_TRUE(contains(r.err, f.says)) << f.name << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(rom + ".lin")) << f.name;
    }
}

} // namespace
} // namespace morvane
