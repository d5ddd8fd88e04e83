// morvane-cli patch end to end: the result's name, the repair and its report, the layout put
// back, several patches, chips, patches made, and the errors with the path and the offset
// they concern, nothing written.

#include "cli_test_support.h"
#include "ops/checksums/plain_sums.h"
#include "test_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace morvane::testing_support {
namespace {

using Args = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

Bytes swapped(Bytes bytes) {
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        std::swap(bytes[k], bytes[k + 1]);
    }
    return bytes;
}

struct Roms {
    TempDir dir;
    Bytes clean = randomBytes(1 << 16, 4);
    Bytes hacked;
    Roms() {
        const Bytes z64 = {0x80, 0x37, 0x12, 0x40};
        std::copy(z64.begin(), z64.end(), clean.begin());
        hacked = clean;
        hacked[100] ^= 0xFF;
        hacked.insert(hacked.begin() + 30000, 700, 0x5A);
        writeFile(dir / "game.z64", clean);
        writeFile(dir / "hacked.z64", hacked);
        writeFile(dir / "mine.v64", swapped(clean));
    }
};

TEST(PatchCli, MadeThenAppliedToTheRomInAnotherOrder) {
    Roms roms;
    const TempDir& dir = roms.dir;
    CliResult made = runCli({"patch", "create", dir / "game.z64", dir / "hacked.z64"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, dir / "hacked.bps\n"); // MODIFIED's name, .bps, beside it
    EXPECT_LT(readFile(dir / "hacked.bps").size(), 1000u);

    // Named after the order it is in; under a name that is no N64 order's, the name stays and
    // the report says so.
    writeFile(dir / "mine.rom", swapped(roms.clean));
    for (const auto& [rom, result, warned] : {std::tuple{"mine.v64", "out/hacked.z64", false},
                                              std::tuple{"mine.rom", "out/hacked.rom", true}}) {
        CliResult applied =
            runCli({"patch", "apply", "--out", dir / "out", dir / "hacked.bps", dir / rom});
        ASSERT_EQ(applied.exitCode, 0) << applied.err;
        EXPECT_TRUE(contains(applied.out, "swap16 (z64 order) matched")) << applied.out;
        EXPECT_TRUE(contains(applied.out, "written: " + dir / result)) << applied.out;
        EXPECT_EQ(contains(applied.out, "holds the z64 order under a"), warned) << applied.out;
        EXPECT_EQ(readFile(dir / result), roms.hacked);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out/hacked.v64"));

    // Put back into the ROM's order, and reported as JSON.
    CliResult kept = runCli({"patch", "apply", "--keep-layout", "--json", "-o", dir / "kept.v64",
                             dir / "hacked.bps", dir / "mine.v64"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(readFile(dir / "kept.v64"), swapped(roms.hacked));
    const auto json = nlohmann::json::parse(kept.out);
    EXPECT_EQ(json["job"], "patch");
    EXPECT_EQ(json["status"], "written");
    EXPECT_EQ(json["view"], "swap16");
    EXPECT_EQ(json["keep_layout"], true);
    EXPECT_EQ(json["patches"][0]["format"], "bps");
    EXPECT_EQ(json["views_tried"].size(), 2u);
    // The digests are of the result kept, not of the ROM as it was tried first.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X",
                  static_cast<unsigned>(ops::libraryCrc32(0, swapped(roms.hacked))));
    EXPECT_EQ(json["crc32"], crc);

    // The patch read from standard input is named so, not after the file it was spooled to.
    const CliResult piped =
        runCli({"patch", "apply", "--json", "-o", dir / "piped.z64", "-", dir / "game.z64"},
               dir / "hacked.bps");
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(readFile(dir / "piped.z64"), roms.hacked);
    EXPECT_EQ(nlohmann::json::parse(piped.out)["patches"][0]["path"], "-");
}

TEST(PatchCli, ErrorsNameThePatchOrTheRomAndWriteNothing) {
    Roms roms;
    const TempDir& dir = roms.dir;
    ASSERT_EQ(
        runCli({"patch", "create", "-o", dir / "hack.bps", dir / "game.z64", dir / "hacked.z64"})
            .exitCode,
        0);
    const Bytes patch = readFile(dir / "hack.bps");
    writeFile(dir / "cut.bps", Bytes(patch.begin(), patch.end() - 1));
    Bytes other = roms.clean;
    other[5] ^= 1;
    writeFile(dir / "other.z64", other);
    writeFile(dir / "bad.bin", {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4});
    // A VCDIFF header, then a window cut short after its lengths.
    writeFile(dir / "cut.vcdiff", {0xD6, 0xC3, 0xC4, 0, 0, 0, 0x10, 0x08});
    // xdelta3 -e -A -S djw of 120 letters, its data section's Huffman code lengths damaged
    // (at 0x12: seven code-length codes, all of length 1).
    Bytes djw = {0xD6, 0xC3, 0xC4, 0x00, 0x01, 0x01, 0x04, 0x42, 0x78, 0x01, 0x20, 0x11,
                 0x08, 0xE5, 0xFF, 0x2E, 0x27, 0x51, 0x00, 0x44, 0x44, 0x44, 0x44};
    djw.resize(djw.size() + 26 + 0x11 + 0x08, 0); // the rest of the three sections
    writeFile(dir / "bad.xdelta", djw);
    // A PPF3 whose block check (the 1024 bytes at 0x9320) is not the ROM's.
    Bytes ppf = {'P', 'P', 'F', '3', '0', 2};
    ppf.resize(ppf.size() + 50, ' ');
    ppf.insert(ppf.end(), {0, 1, 0, 0});
    ppf.resize(ppf.size() + 1024, 0);
    writeFile(dir / "check.ppf", ppf);
    struct Row {
        Args args;
        std::string text;
    };
    const std::vector<Row> rows = {
        {{dir / "cut.bps", dir / "game.z64"}, dir / "cut.bps: offset 0x"},
        {{dir / "hack.bps", dir / "other.z64"}, dir / "other.z64: CRC-32 "},
        {{dir / "hack.bps", dir / "hacked.z64"},
         dir / "hacked.z64: this is already the result of " + dir / "hack.bps"},
        {{dir / "cut.vcdiff", dir / "game.z64"}, dir / "cut.vcdiff: offset 0x8: "},
        {{dir / "bad.xdelta", dir / "game.z64"},
         dir / "bad.xdelta: offset 0x16: the data section has code lengths that make no code"},
        {{dir / "check.ppf", dir / "game.z64"},
         dir / "check.ppf: the 1024 bytes at 0x9320 differ from the patch's block check; no other "
               "layout of the ROM was tried: --expect-crc HEX"},
        {{dir / "bad.bin", dir / "game.z64"},
         dir / "bad.bin: not a patch (starts 4D 5A 90 00 03 00 00 00)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::vector<std::string> before = entries(dir.str());
        Args args = {"patch", "apply"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(contains(r.err, row.text)) << r.err;
        EXPECT_EQ(entries(dir.str()), before);
    }
    // --json names the file and the offset in it.
    const CliResult cut = runCli({"patch", "apply", "--json", dir / "cut.bps", dir / "game.z64"});
    const auto json = nlohmann::json::parse(cut.out);
    EXPECT_EQ(json["status"], "failed");
    EXPECT_EQ(json["error_path"], dir / "cut.bps");
    EXPECT_EQ(json["error_offset"], patch.size() - 5); // the patch CRC of the cut patch
    const CliResult wrong = runCli({"patch", "apply", dir / "hack.bps", dir / "other.z64"});
    EXPECT_TRUE(contains(wrong.err, "Tried: as is (")) << wrong.err;
    EXPECT_TRUE(contains(wrong.err, "rev32 (n64 order)")) << wrong.err;
}

TEST(PatchCli, SeveralPatchesAndTheirConflicts) {
    const TempDir dir;
    writeFile(dir / "rom.sfc", Bytes(64, 0));
    writeFile(dir / "a.ips", {'P', 'A', 'T', 'C', 'H', 0, 0, 16, 0, 2, 1, 2, 'E', 'O', 'F'});
    writeFile(dir / "b.ips", {'P', 'A', 'T', 'C', 'H', 0, 0, 17, 0, 2, 9, 9, 'E', 'O', 'F'});
    const CliResult refused =
        runCli({"patch", "apply", dir / "a.ips", dir / "b.ips", dir / "rom.sfc"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, "1 byte written with different values")) << refused.err;
    EXPECT_TRUE(contains(refused.err,
                         "0x11-0x11: " + dir / "a.ips" + " wrote 02, " + dir / "b.ips" + " 09"))
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "b.sfc"));
    const CliResult last = runCli(
        {"patch", "apply", "--overlap", "last", dir / "a.ips", dir / "b.ips", dir / "rom.sfc"});
    ASSERT_EQ(last.exitCode, 0) << last.err;
    Bytes expected(64, 0);
    expected[16] = 1;
    expected[17] = 9;
    expected[18] = 9;
    EXPECT_EQ(readFile(dir / "b.sfc"), expected); // named after the last patch
    EXPECT_TRUE(contains(last.out, "1 with different values (the later patch won)")) << last.out;
    // -n leaves the result and names what was skipped: the patches and the ROM.
    const CliResult kept = runCli({"patch", "apply", "-n", "--overlap", "last", dir / "a.ips",
                                   dir / "b.ips", dir / "rom.sfc"});
    EXPECT_EQ(kept.exitCode, 0);
    EXPECT_TRUE(contains(kept.err, dir / "b.sfc: exists; left as it is and " + dir / "a.ips + " +
                                       dir / "b.ips + " + dir / "rom.sfc skipped (--no-clobber)"))
        << kept.err;
    EXPECT_EQ(readFile(dir / "b.sfc"), expected);
}

TEST(PatchCli, ChipsAndFormatsMadeByName) {
    const TempDir dir;
    writeFile(dir / "prog.even", {0, 2, 4, 6});
    writeFile(dir / "prog.odd", {1, 3, 5, 7});
    writeFile(dir / "fix.ips", {'P', 'A', 'T', 'C', 'H', 0, 0, 2, 0, 2, 0xAA, 0xBB, 'E', 'O', 'F'});
    const CliResult chips =
        runCli({"patch", "apply", dir / "fix.ips", "--chips", dir / "prog.even", dir / "prog.odd"});
    ASSERT_EQ(chips.exitCode, 0) << chips.err;
    EXPECT_EQ(readFile(dir / "fix.even"), (Bytes{0, 0xAA, 4, 6}));
    EXPECT_EQ(readFile(dir / "fix.odd"), (Bytes{1, 0xBB, 5, 7}));

    const Bytes a = randomBytes(5000, 1);
    Bytes b = a;
    b[10] = ~b[10];
    writeFile(dir / "a.bin", a);
    writeFile(dir / "b.bin", b);
    for (const char* name : {"x.ips", "x.ups", "x.bps"}) {
        SCOPED_TRACE(name);
        const CliResult made =
            runCli({"patch", "create", "-o", dir / name, dir / "a.bin", dir / "b.bin"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const Bytes patch = readFile(dir / name);
        const std::string magic(patch.begin(), patch.begin() + 4);
        EXPECT_EQ(magic, std::string(name) == "x.ips"   ? "PATC"
                         : std::string(name) == "x.ups" ? "UPS1"
                                                        : "BPS1");
        ASSERT_EQ(
            runCli({"patch", "apply", "-o", dir / "out.bin", dir / name, dir / "a.bin"}).exitCode,
            0);
        EXPECT_EQ(readFile(dir / "out.bin"), b);
    }
}

TEST(PatchCli, UsageErrors) {
    const TempDir dir;
    writeFile(dir / "a", {1});
    const std::vector<std::pair<Args, std::string>> rows = {
        {{"patch", dir / "a", dir / "a"}, "patch apply PATCH... ROM, or patch create"},
        {{"patch", "apply", dir / "a"}, "needs a PATCH and the ROM"},
        {{"patch", "create", "--keep-layout", dir / "a", dir / "a"}, "are patch apply's"},
        {{"patch", "apply", "--best", dir / "a", dir / "a"}, "are patch create's"},
        {{"patch", "apply", "--expect-crc", "XYZ", dir / "a", dir / "a"}, "--expect-crc"},
        {{"patch", "create", "--format", "aps", dir / "a", dir / "a"}, "--format"},
        {{"patch", "apply", "--begin", "10", dir / "a", dir / "a"}, "whole files"},
        {{"patch", "apply", "-o", "-", dir / "a", "--chips", dir / "a", dir / "a"},
         "--chips writes a file per chip"},
    };
    for (const auto& [args, text] : rows) {
        SCOPED_TRACE(text);
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(contains(r.err, text)) << r.err;
    }
}

} // namespace
} // namespace morvane::testing_support
