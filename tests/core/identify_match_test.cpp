// identify end to end on a synthetic fixture: generated images, DATs written for them in every
// format (zipped together, as No-Intro ships them), and dumps made from the images by the
// inverse of each view. Each dump is named by its entry and view, and the command printed for
// it, run with morvane-cli, gives the DAT's bytes.

#include "cli_test_support.h"
#include "io/digest.h"
#include "io/source_file.h"
#include "ops/identify/apply_command.h"
#include "run/identify/chip_set.h"
#include "run/identify/dat_collection.h"
#include "run/identify/identify_run.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <map>

namespace morvane {
namespace {

using namespace ops::identify;
namespace guess = ops::guess;
using testing_support::Bytes;
using testing_support::TempDir;

// Each byte depends on its offset and a seed, so no two views of an image coincide.
Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The shifted terms make one 256-byte page differ from the next, so halves and lanes do
        // not repeat each other. With seed 1, byte 0 is 101 and byte 8 is (56 + 101) ^ 1 = 156.
        // The same size and seed give the same bytes on every run.
        bytes[i] = static_cast<std::uint8_t>(
            ((i * 7 + (i >> 8) * 13 + seed * 101 + (i >> 16)) ^ (i >> 3)) & 0xFF);
    }
    return bytes;
}

std::uint32_t crcOf(const Bytes& bytes) {
    // zlib's CRC-32 starts from 0, and crc32_z takes the length as a size_t, so no cast to a
    // shorter type is needed.
    return static_cast<std::uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
}

std::string crcHex(const Bytes& bytes) {
    char text[16];
    // Padded to eight digits, since a DAT reader refuses a CRC that is not 8 hex digits long.
    std::snprintf(text, sizeof text, "%08x", crcOf(bytes));
    return text;
}

std::string sha1Hex(const Bytes& bytes) {
    HashDigest hash(HashKind::Sha1);
    hash.update(bytes);
    std::string text;
    for (const std::uint8_t b : hash.finish()) {
        // Room for two digits and the terminating zero that snprintf writes.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

Bytes concat(Bytes a, const Bytes& b) {
    // The first argument is the function's own copy, so an image passed in stays as it was and the
    // same images can serve every row.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Chip k of a bus of `ways` chips of one byte each.
Bytes lane(const Bytes& image, std::size_t ways, std::size_t k) {
    // With ways 4 and k 1, an image of 8 bytes gives bytes 1 and 5. The lanes for k from 0 to ways
    // - 1 together hold each byte of the image once.
    Bytes out;
    for (std::size_t i = k; i < image.size(); i += ways) {
        out.push_back(image[i]);
    }
    return out;
}

Bytes firstHalf(const Bytes& b) {
    // Both halves cut at size / 2, so joining them gives the input back even when the length is
    // odd; the second half then has the extra byte.
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2));
}
Bytes secondHalf(const Bytes& b) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2), b.end());
}

std::string romAttributes(const std::string& name, const Bytes& data) {
    // Size, CRC and SHA-1 are all taken from the data, so an entry cannot drift from its image.
    // The name is written as it is, so it must not hold characters that XML would need escaped.
    return "name=\"" + name + "\" size=\"" + std::to_string(data.size()) + "\" crc=\"" +
           crcHex(data) + "\" sha1=\"" + sha1Hex(data) + "\"";
}

// The images of the fixture.
struct Images {
    // The seeds differ, so images of one size, such as program and program32, still have different
    // bytes.
    Bytes nes = pattern(40960, 1);
    Bytes lynx = pattern(131072, 2);
    Bytes a7800 = pattern(49152, 3);
    // 300000 bytes of pattern and then FF up to 524288, so that a dump cut at 300000 can be
    // completed by padding alone.
    Bytes gba = concat(pattern(300000, 4), Bytes(524288 - 300000, 0xFF));
    // Starts with 80 37 12 40, the first bytes of a Nintendo 64 image in its native order. Swapped
    // in pairs they read 37 80 40 12, and reversed in fours 40 12 37 80. The total is 4 + 262140 =
    // 262144 bytes.
    Bytes n64 = concat(Bytes{0x80, 0x37, 0x12, 0x40}, pattern(262140, 5));
    Bytes bios = pattern(65536, 9);
    Bytes option = pattern(32768, 10);
    // Split into two lanes and then halves, this gives four chips of 0x10000 bytes; program32
    // gives four of the same size from its four lanes.
    Bytes program = pattern(0x40000, 6);
    Bytes program32 = pattern(0x40000, 7);
    Bytes cart = pattern(0x20000, 8);
    Bytes bad = pattern(4096, 11);
};

// The default members create the folder and the images, while dats stays empty until fill() has
// written the DATs into that folder and loaded them.
struct Fixture {
    TempDir dir;
    Images images;
    run::LoadedDats dats;
};

void zipMembers(const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& members) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, text] : members) {
        zipOpenNewFileInZip64(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size()));
        // Each member is closed before the next begins; the final zipClose writes the archive's
        // directory, so the zip can be loaded only after this function returns.
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

// Writes four DATs, each in its own format, from the images and then loads them. The entries
// describe the plain images, or the chips cut from them; headers, swaps and padding exist only in
// the dumps that the rows make.
void fill(Fixture* f) {
    const Images& im = f->images;
    std::string nointro =
        "<?xml version=\"1.0\"?>\n<datafile><header><name>Synthetic - Headerless</name>"
        "<version>20260101</version><clrmamepro header=\"No-Intro_NES.xml\"/></header>\n";
    for (const auto& [game, rom, data] : std::vector<std::tuple<std::string, std::string, Bytes>>{
             {"Synthetic NES (World)", "nes.nes", im.nes},
             {"Synthetic Lynx (World)", "lynx.lyx", im.lynx},
             {"Synthetic 7800 (World)", "a7800.a78", im.a7800},
             {"Synthetic GBA (World)", "gba.gba", im.gba}}) {
        nointro += "<game name=\"" + game + "\"><rom " + romAttributes(rom, data) +
                   " status=\"verified\"/></game>\n";
    }
    // Kept out of the loop above because its status differs: it is the one entry marked baddump,
    // which answerOf must show.
    nointro += "<game name=\"Bad (World)\"><rom " + romAttributes("bad.bin", im.bad) +
               " status=\"baddump\"/></game>\n";
    nointro += "</datafile>\n";

    // This format has no XML attributes, so the entry is spelled out here instead of using
    // romAttributes. Game and ROM names are quoted because the game names hold spaces.
    std::string console = "clrmamepro (\n\tname \"Synthetic - Console\"\n\tversion 20260101\n)\n";
    for (const auto& [game, rom, data] : std::vector<std::tuple<std::string, std::string, Bytes>>{
             {"Synthetic 64 (World)", "s64.z64", im.n64},
             {"Synthetic BIOS", "bios.bin", im.bios},
             {"Synthetic option ROM", "option.rom", im.option}}) {
        console += "game (\n\tname \"" + game + "\"\n\trom ( name \"" + rom + "\" size " +
                   std::to_string(data.size()) + " crc " + crcHex(data) + " sha1 " + sha1Hex(data) +
                   " )\n)\n";
    }

    // Bytes 0, 2, 4 and so on go to the even chip and the rest to the odd one, 0x20000 bytes each.
    // Halving them gives the four entries, two per bank.
    const Bytes even = lane(im.program, 2, 0);
    const Bytes odd = lane(im.program, 2, 1);
    std::string arcade =
        "<?xml version=\"1.0\"?>\n<mame build=\"synthetic\">\n"
        "<machine name=\"synth16\"><description>Synthetic 68000 board</description>\n";
    arcade += "<rom " + romAttributes("p1.even", firstHalf(even)) +
              " region=\"maincpu\" offset=\"0\"/>\n";
    arcade +=
        "<rom " + romAttributes("p1.odd", firstHalf(odd)) + " region=\"maincpu\" offset=\"1\"/>\n";
    // Offsets in this format are hex. The first pair fills 0 to 0x1FFFF and the second is loaded
    // at 0x40000, with a gap between them, yet in the dump the second pair follows the first
    // directly and the row still expects two banks.
    arcade += "<rom " + romAttributes("p2.even", secondHalf(even)) +
              " region=\"maincpu\" offset=\"40000\"/>\n";
    arcade += "<rom " + romAttributes("p2.odd", secondHalf(odd)) +
              " region=\"maincpu\" offset=\"40001\"/>\n";
    arcade +=
        "</machine>\n<machine name=\"synth32\"><description>Synthetic 32-bit board</description>\n";
    // Offsets 0 to 3 in one region tell that chip k holds byte k of every 32-bit word.
    for (std::size_t k = 0; k < 4; ++k) {
        // Appended part by part: GCC 12 at -O3 reports a false -Wrestrict on this chain.
        std::string name = "u";
        name += static_cast<char>('0' + k);
        arcade += "<rom ";
        arcade += romAttributes(name, lane(im.program32, 4, k));
        arcade += " region=\"maincpu\" offset=\"";
        arcade += std::to_string(k);
        arcade += "\"/>\n";
    }
    arcade += "</machine>\n</mame>\n";

    // The sizes agree with the image: a data area of 0x20000 bytes, filled by two chips of half
    // that size, both flagged load16_byte and starting at offsets 0 and 1.
    std::string softlist =
        "<?xml version=\"1.0\"?>\n<softwarelist name=\"synthetic\" description=\"Synthetic carts\">"
        "<software name=\"cart1\"><description>Synthetic cart</description><part name=\"cart\" "
        "interface=\"c\">"
        "<dataarea name=\"maincpu\" width=\"16\" endianness=\"big\" size=\"0x20000\">\n";
    softlist += "<rom loadflag=\"load16_byte\" " + romAttributes("cart.u1", lane(im.cart, 2, 0)) +
                " offset=\"0x000000\"/>\n";
    softlist += "<rom loadflag=\"load16_byte\" " + romAttributes("cart.u2", lane(im.cart, 2, 1)) +
                " offset=\"0x000001\"/>\n";
    softlist += "</dataarea></part></software></softwarelist>\n";

    // The order of the members is the order of the loaded DATs, and the last test relies on it
    // when it takes the first DAT to be nointro.xml. The software list stays outside the zip, so a
    // loose file is read as well.
    zipMembers(f->dir / "all.zip",
               {{"nointro.xml", nointro}, {"console.dat", console}, {"arcade.xml", arcade}});
    testing_support::writeFile(f->dir / "softlist.xml", Bytes(softlist.begin(), softlist.end()));
    f->dats = run::loadDats({f->dir / "all.zip", f->dir / "softlist.xml"});
}

// Built once for every row; its folder goes at the end of the program.
Fixture& fixture() {
    static Fixture made;
    // The comma expression lets a static initialiser call fill(), so it runs once, on the first
    // call, after made has been constructed. The flag itself has no other use.
    static const bool filled = (fill(&made), true);
    (void)filled;
    return made;
}

// A row makes its dump from the images by a function, so no image is needed until the test runs.
// With chips left empty the test stops after comparing the answer and runs no command.
struct Row {
    const char* name;
    std::function<Bytes(const Images&)> dump;
    std::string answer;             // "SET/ROM via VIEW", or the lane sets' chips
    std::vector<std::string> chips; // the entries the command's results are, by ROM name
};

// Turns an identity into the one line that a row compares, trying blank first, then an answer by a
// whole view, then the lanes.
std::string answerOf(const DatIndex& index, const run::DumpIdentity& identity) {
    const Identification& id = identity.identification;
    if (id.blank) {
        return "blank";
    }
    // An answer whose view is a lane does not name the whole dump, so it is left to the lane
    // branch below.
    if (id.answer && id.views[*id.answer].view.view.kind != ViewKind::Lane) {
        const ViewResult& view = id.views[*id.answer];
        // Only the first hit is named, so where several entries have the same bytes their order
        // decides the text.
        const RomView rom = index.rom(view.hits.front().rom);
        return std::string(rom.set) + "/" + std::string(rom.name) + " via " +
               viewName(view.view.view) + (rom.status == RomStatus::BadDump ? " (baddump)" : "");
    }
    if (!id.lanes.empty()) {
        const LaneAnswer& answer = id.lanes.front();
        // "synth16 lanes 2x1 banks 2" reads as two chips side by side, each one byte wide,
        // followed by a second such pair. The set name is taken from the first chip.
        std::string text = std::string(index.rom(answer.chips.front().rom).set) + " lanes " +
                           std::to_string(answer.layout.ways) + "x" +
                           std::to_string(answer.layout.width) +
                           (answer.layout.swapped ? " swapped" : "") + " banks " +
                           std::to_string(answer.banks) + ":";
        // The chips are listed in the order of the answer, bank by bank, so the expected text
        // fixes their places on the bus and not just their names.
        for (const Hit& chip : answer.chips) {
            text += ' ';
            text += index.rom(chip.rom).name;
        }
        return text;
    }
    return "no match";
}

std::vector<Row> rows() {
    // Each answer names the view that undoes the dump. Take an image 0 1 2 3 given as odd chip and
    // then even chip, 1 3 0 2: deint2 gives 1 0 3 2 and swap16 then 0 1 2 3, hence
    // "deint2+swap16". After swap16 of a merged image the odd chip's bytes come first, so that row
    // lists p1.odd before p1.even.
    return {
        {"InesHeader",
         [](const Images& im) {
             // A 16-byte iNES header whose counts fit the image: 2 program banks of 16 KiB and 1
             // character bank of 8 KiB make 40960 bytes.
             return concat(Bytes{'N', 'E', 'S', 0x1A, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, im.nes);
         },
         "Synthetic NES (World)/nes.nes via iNES header stripped (16)",
         {"nes.nes"}},
        {"LynxHeader",
         [](const Images& im) {
             // Four letters and 60 zero bytes make up the 64 bytes to be stripped.
             return concat(concat(Bytes{'L', 'Y', 'N', 'X'}, Bytes(60, 0)), im.lynx);
         },
         "Synthetic Lynx (World)/lynx.lyx via LNX header stripped (64)",
         {"lynx.lyx"}},
        {"A7800Header",
         [](const Images& im) {
             Bytes header(128, 0);
             const std::string magic = "ATARI7800";
             // The mark starts at byte 1 of the 128; byte 0 stays zero.
             std::copy(magic.begin(), magic.end(), header.begin() + 1);
             return concat(header, im.a7800);
         },
         "Synthetic 7800 (World)/a7800.a78 via A78 header stripped (128)",
         {"a7800.a78"}},
        {"TrimmedPaddedWithFF",
         [](const Images& im) { return Bytes(im.gba.begin(), im.gba.begin() + 300000); },
         "Synthetic GBA (World)/gba.gba via padded with FF to 524288",
         {"gba.gba"}},
        {"V64ByteOrder",
         [](const Images& im) { return guess::applyTransform({guess::Step::Swap16}, im.n64); },
         "Synthetic 64 (World)/s64.z64 via swap16",
         {"s64.z64"}},
        {"N64ByteOrder",
         [](const Images& im) { return guess::applyTransform({guess::Step::Rev32}, im.n64); },
         "Synthetic 64 (World)/s64.z64 via rev32",
         {"s64.z64"}},
        {"WordsSwapped",
         [](const Images& im) { return guess::applyTransform({guess::Step::Wswap32}, im.n64); },
         "Synthetic 64 (World)/s64.z64 via wswap32",
         {}},
        {"EvenChipThenOddChip",
         [](const Images& im) { return concat(lane(im.bios, 2, 0), lane(im.bios, 2, 1)); },
         "Synthetic BIOS/bios.bin via deint2",
         {}},
        {"OddChipThenEvenChip",
         [](const Images& im) { return concat(lane(im.bios, 2, 1), lane(im.bios, 2, 0)); },
         "Synthetic BIOS/bios.bin via deint2+swap16",
         {}},
        {"Overdump",
         [](const Images& im) { return concat(im.bios, im.bios); },
         "Synthetic BIOS/bios.bin via first half",
         {"bios.bin"}},
        {"Inverted",
         [](const Images& im) { return guess::applyTransform({guess::Step::Xorff}, im.option); },
         "Synthetic option ROM/option.rom via xorff",
         {"option.rom"}},
        {"HalvesSwapped",
         [](const Images& im) { return concat(secondHalf(im.option), firstHalf(im.option)); },
         "Synthetic option ROM/option.rom via halfswap",
         {}},
        {"MergedByteLanesInBanks",
         [](const Images& im) { return im.program; },
         "synth16 lanes 2x1 banks 2: p1.even p1.odd p2.even p2.odd",
         {"p1.even", "p1.odd", "p2.even", "p2.odd"}},
        {"MergedAfterSwap16",
         [](const Images& im) { return guess::applyTransform({guess::Step::Swap16}, im.program); },
         "synth16 lanes 2x1 banks 2: p1.odd p1.even p2.odd p2.even",
         {"p1.odd", "p1.even", "p2.odd", "p2.even"}},
        {"FourByteLanes",
         [](const Images& im) { return im.program32; },
         "synth32 lanes 4x1 banks 1: u0 u1 u2 u3",
         {"u0", "u1", "u2", "u3"}},
        {"OneChipAlone",
         [](const Images& im) { return firstHalf(lane(im.program, 2, 0)); },
         "synth16/p1.even via as-is",
         {}},
        {"SoftwareListLoad16Byte",
         [](const Images& im) { return im.cart; },
         "synthetic:cart1 lanes 2x1 banks 1: cart.u1 cart.u2",
         {"cart.u1", "cart.u2"}},
        {"BadDumpFlagged",
         [](const Images& im) { return im.bad; },
         "Bad (World)/bad.bin via as-is (baddump)",
         {}},
        {"NoMatch", [](const Images&) { return pattern(65536, 99); }, "no match", {}},
        {"Blank", [](const Images&) { return Bytes(8192, 0xFF); }, "blank", {}},
    };
}

class IdentifyFixture : public ::testing::TestWithParam<Row> {};

// The CRC-32 of the entry named `rom`.
std::optional<std::uint32_t> entryCrc(const DatIndex& index, const std::string& name) {
    // Takes the first entry with the name, whichever DAT it is from, so ROM names must be unique
    // across the fixture for a row's chips to mean one entry.
    for (std::uint32_t id = 0; id < index.romCount(); ++id) {
        if (index.rom(id).name == name) {
            return index.rom(id).crc;
        }
    }
    return std::nullopt;
}

TEST_P(IdentifyFixture, NamesTheEntryAndTheCommandGivesItsBytes) {
    Fixture& f = fixture();
    const Row& row = GetParam();
    // A fresh folder for each row, so that whatever lies in it afterwards, apart from the dump,
    // was written by the command.
    TempDir work;
    const std::string dumpPath = work / "dump.bin";
    const Bytes dump = row.dump(f.images);
    testing_support::writeFile(dumpPath, dump);
    SourceFile source = SourceFile::open(dumpPath);
    const run::DumpIdentity identity = run::identifySource(source, f.dats.index, 4096);
    EXPECT_EQ(answerOf(f.dats.index, identity), row.answer);
    if (row.chips.empty()) {
        return;
    }
    const Identification& id = identity.identification;
    // The same choice as in answerOf: an answer by a whole view gives one kind of command, and
    // anything else is split into the chips of the first lane answer.
    const std::vector<CommandStep> steps =
        id.answer && id.views[*id.answer].view.view.kind != ViewKind::Lane
            ? applyCommand(id.views[*id.answer].view.view, dump.size())
            : laneCommand(id.lanes.front(), dump.size());
    ASSERT_FALSE(steps.empty());
    for (const CommandStep& step : steps) {
        // The words are run through the command line exactly as printed, so a step marked
        // identifyApply ends the row here.
        ASSERT_FALSE(step.identifyApply);
        std::vector<std::string> args = step.words;
        // The bound keeps args[k + 1] inside the list even if "--out" were the last word. The
        // value after it is moved below the work folder; otherwise the results would land in the
        // current directory and not be found.
        for (std::size_t k = 0; k + 1 < args.size(); ++k) {
            if (args[k] == "--out") {
                args[k + 1] = work / args[k + 1]; // the command's folders, under the work folder
            }
        }
        // The input comes last. With an empty suffix it is the dump; otherwise it is a file that
        // an earlier step left beside the dump, such as dump.bin.100 after a swap. The steps must
        // therefore run in order.
        args.push_back(dumpPath + step.inputSuffix);
        const testing_support::CliResult result = testing_support::runCli(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    // The results (in result order: the files the last step wrote, folders in bank order).
    std::vector<std::uint32_t> got;
    std::vector<std::string> results;
    // Searched recursively, since a split with several banks writes a folder for each. The dump
    // lies in the same tree and is left out by its path.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work.str())) {
        if (entry.is_regular_file() && entry.path().string() != dumpPath) {
            results.push_back(entry.path().string());
        }
    }
    std::sort(results.begin(), results.end());
    // Only a swap followed by another step leaves an intermediate file. When the swap is the
    // single step, its output is the result and has to stay in the list.
    if (steps.front().words.front() == "swap" && steps.size() > 1) {
        std::erase(results, dumpPath + ".100"); // the swapped image the split read
    }
    // split names a pair of byte chips .even and .odd, which sort the odd one last.
    std::vector<std::uint32_t> wanted;
    for (const std::string& chip : row.chips) {
        // value() throws for a name that no entry has, so a misspelt chip in a row fails instead
        // of being passed over.
        wanted.push_back(entryCrc(f.dats.index, chip).value());
    }
    for (const std::string& path : results) {
        got.push_back(crcOf(testing_support::readFile(path)));
    }
    // Both lists are sorted by CRC, so the comparison asks for the same contents the same number
    // of times, not for a certain file to hold a certain chip. An extra or a missing file still
    // fails it.
    std::sort(got.begin(), got.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(got, wanted);
}

// rows() runs when the tests are registered, but it holds only functions and texts; the images and
// DATs are built when the first row calls fixture().
INSTANTIATE_TEST_SUITE_P(Views, IdentifyFixture, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IdentifyFixtureFacts, ChipFilesMatchAMergedEntryInTheirOrder) {
    Fixture& f = fixture();
    TempDir work;
    // The BIOS as two byte chips given odd first, and as two 16-bit chips.
    const Bytes& bios = f.images.bios;
    Bytes words0;
    Bytes words1;
    // Deals out pairs of bytes in turn: 0 and 1 to the first chip, 2 and 3 to the second, 4 and 5
    // to the first again. The size must be a multiple of 4, which 65536 is.
    for (std::size_t i = 0; i < bios.size(); i += 4) {
        words0.insert(words0.end(), bios.begin() + static_cast<std::ptrdiff_t>(i),
                      bios.begin() + static_cast<std::ptrdiff_t>(i + 2));
        words1.insert(words1.end(), bios.begin() + static_cast<std::ptrdiff_t>(i + 2),
                      bios.begin() + static_cast<std::ptrdiff_t>(i + 4));
    }
    // order gives the positions of the files as they stand on the bus, so {1, 0} means that the
    // second file comes first. width is the number of bytes that each chip gives in turn.
    struct Case {
        Bytes first;
        Bytes second;
        std::vector<std::size_t> order;
        std::size_t width;
    };
    for (const Case& c :
         {Case{lane(bios, 2, 1), lane(bios, 2, 0), {1, 0}, 1}, Case{words0, words1, {0, 1}, 2}}) {
        testing_support::writeFile(work / "a", c.first);
        testing_support::writeFile(work / "b", c.second);
        // Both files are written again on each round, so they are opened here, after the writing,
        // and closed before the next round.
        SourceFile a = SourceFile::open(work / "a");
        SourceFile b = SourceFile::open(work / "b");
        SourceFile* chips[] = {&a, &b};
        ASSERT_TRUE(run::isChipSet(chips));
        const std::vector<run::ChipSetMatch> matches = run::identifyChipSet(chips, f.dats.index);
        // Exactly one arrangement may match: the reverse order of the chips must not be reported
        // beside the right one.
        ASSERT_EQ(matches.size(), 1U);
        EXPECT_EQ(matches[0].order, c.order);
        EXPECT_EQ(matches[0].width, c.width);
        ASSERT_EQ(matches[0].hits.size(), 1U);
        EXPECT_EQ(f.dats.index.rom(matches[0].hits[0].rom).name, "bios.bin");
        // The joined bytes were compared by SHA-1 as well, not just found by size and CRC.
        EXPECT_EQ(matches[0].hits[0].confirmed, Confirmation::Sha1);
    }
}

// identify's last step over its files: only when one went unanswered, and only two or four
// files of one size that can all be read are tried together; the match gives them in bus order.
TEST(IdentifyFixtureFacts, FilesAreTriedTogetherOnlyAsTheRuleSays) {
    Fixture& f = fixture();
    TempDir work;
    const Bytes& bios = f.images.bios;
    // Writes one file into the work folder and returns its path, so the lists of files below can
    // be put together from the results.
    const auto chip = [&](const std::string& name, const Bytes& bytes) {
        testing_support::writeFile(work / name, bytes);
        return work / name;
    };
    const std::string even = chip("even", lane(bios, 2, 0));
    const std::string odd = chip("odd", lane(bios, 2, 1));
    std::vector<std::string> quarters;
    for (std::size_t k = 0; k < 4; ++k) {
        std::string name = "q"; // built in two steps: GCC 12 takes "q" + to_string for overlap
        name += std::to_string(k);
        quarters.push_back(chip(name, lane(bios, 4, k)));
    }
    const std::string whole = chip("whole", bios);
    IdentifyJob identify;
    identify.dats = {f.dir / "all.zip", f.dir / "softlist.xml"};
    // The DATs are loaded once here, and each case below gets them with its copy of the job.
    identify.loaded = run::DatCollection::load(identify.dats);
    // answered is what the caller says about the single files: true means that each was identified
    // alone, so there is nothing left to try together.
    struct Case {
        const char* name;
        JobSpec job;
        std::vector<std::string> files;
        bool answered;
        std::vector<std::string> together; // empty: not tried, or no match
    };
    // The first two cases match. Each of the others changes one thing: nothing is left unanswered,
    // the count is three, the sizes are 32768 and 65536, a file cannot be opened, the input is
    // standard input, or the job is not identify.
    const std::vector<Case> cases = {
        {"two chips, odd first", identify, {odd, even}, false, {even, odd}},
        {"four chips", identify, quarters, false, quarters},
        {"every file answered alone", identify, {odd, even}, true, {}},
        {"three files", identify, {odd, even, odd}, false, {}},
        {"two sizes", identify, {odd, whole}, false, {}},
        {"a file missing", identify, {odd, work / "missing"}, false, {}},
        {"standard input", identify, {odd, "-"}, false, {}},
        {"another job", SplitJob{}, {odd, even}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<run::ChipFilesMatch> found =
            run::identifyFilesTogether(c.job, c.files, c.answered);
        if (c.together.empty()) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1U);
        // The paths come back in bus order whatever order they were given in: odd and even were
        // passed, and even and odd are returned.
        EXPECT_EQ(found[0].chips, c.together);
        EXPECT_EQ(found[0].match.width, 1U);
        ASSERT_FALSE(found[0].match.hits.empty());
        // A hit's number counts within the collection it was found in, so the name is looked up
        // through the DATs that the match itself carries.
        EXPECT_EQ(found[0].dats->index().rom(found[0].match.hits[0].rom).name, "bios.bin");
    }
}

TEST(IdentifyFixtureFacts, TheDatsAreReadAndNoDumpIsRefuted) {
    Fixture& f = fixture();
    EXPECT_TRUE(f.dats.failures.empty());
    // An assertion that stops the test, because the lines after it take the first DAT by its
    // index.
    ASSERT_EQ(f.dats.index.dats().size(), 4U);
    EXPECT_EQ(f.dats.index.dats()[0].source, f.dir / "all.zip" + "/nointro.xml");
    EXPECT_EQ(f.dats.index.dats()[0].header.skipper, "No-Intro_NES.xml");
    // Five entries from nointro.xml, with the bad dump among them, three from console.dat, four
    // for each of the two arcade boards and two from the software list.
    EXPECT_EQ(f.dats.index.romCount(), 5U + 3U + 8U + 2U);
}

} // namespace
} // namespace morvane
