// The DAT readers, one row per quirk of the formats; broken DATs with their file and line; the
// header-skipper rules; DATs in a zip and in a folder.

#include "io/dat_files.h"
#include "io/paths.h"
#include "job/job_value.h"
#include "ops/identify/cmpro_dat.h"
#include "ops/identify/skipper.h"
#include "ops/identify/xml_dat.h"
#include "run/file_jobs.h"
#include "run/identify/dat_load.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstdio>
#include <cstdlib>

namespace morvane {
namespace {

using namespace ops::identify;
using testing_support::Bytes;
using testing_support::TempDir;

// Every finding as one line of text, in order.
class Recorder : public DatSink {
  public:
    // A DAT that gives neither a name nor a version still gets a line, "dat" followed by two
    // spaces, which is why several expected lists start with it. The skipper is added only when it
    // is not empty, so a row without one also checks that none was read.
    void header(const DatHeader& h) override {
        lines.push_back("dat " + h.name + " " + h.version +
                        (h.skipper.empty() ? "" : " skipper=" + h.skipper));
    }
    void set(const SetRecord& s) override {
        lines.push_back("set " + s.name +
                        (s.description.empty() ? "" : " \"" + s.description + "\""));
    }
    void rom(const RomRecord& r) override {
        // The dash stays until a CRC is present. The field is tested as an optional and not by its
        // value, so a CRC of zero would print as 00000000 and stay distinct from a missing one.
        char crc[16] = "-";
        if (r.crc) {
            std::snprintf(crc, sizeof crc, "%08x", *r.crc);
        }
        std::string line =
            "rom " + r.name + " " + (r.size ? std::to_string(*r.size) : "?") + " " + crc;
        line += " " + std::string(statusName(r.status));
        // The digests are noted by presence alone, so a row shows that a SHA-1 or MD5 was accepted
        // but not that its bytes are right.
        line += r.sha1 ? " sha1" : "";
        line += r.md5 ? " md5" : "";
        if (!r.region.empty()) {
            line += " " + r.region;
        }
        // Printed in decimal, and also when it is 0, so a zero offset differs from a missing one:
        // "00000" gives maincpu@0, and the hex 20001 of a MAME listing gives maincpu@131073.
        if (r.offset) {
            line += "@" + std::to_string(*r.offset);
        }
        // Every flag other than None gives the same word: the line tells that a flag was read, not
        // which one.
        if (r.loadFlag != LoadFlag::None) {
            line += " loadflag";
        }
        if (!r.header.empty()) {
            line += " header" + std::to_string(r.header.size());
        }
        lines.push_back(line);
    }
    // Warnings share the list with the records, so a row also fixes where they fall among them. In
    // XmlBadNumbersAreWarnings both come before "dat" and "set g", ahead of the first ROM that is
    // kept.
    void warning(std::uint64_t line, const std::string& text) override {
        lines.push_back("warning " + std::to_string(line) + ": " + text);
    }
    void detector(const Detector& d) override {
        lines.push_back("detector " + d.name + " rules " + std::to_string(d.rules.size()));
    }
    std::vector<std::string> lines;
};

// Picks the reader by the first character of the text and returns what the recorder noted.
// feedBytes matters to XML alone, as the clrmamepro reader takes the whole text at once. A
// DatError passes through to the caller, and the lines noted up to then are lost with the
// recorder.
std::vector<std::string> readDat(const std::string& text, std::size_t feedBytes = 7) {
    Recorder recorder;
    // True when the first character that is not a space, a newline or a byte of the UTF-8 mark is
    // "<". After a mark both searches give 3, and 3 < 3 + 1 holds; with a word before the "<" the
    // second search stops earlier and the text goes to the clrmamepro reader.
    const bool xml = text.find('<') != std::string::npos &&
                     text.find('<') < text.find_first_not_of(" \n\xEF\xBB\xBF") + 1;
    if (xml) {
        XmlDatReader reader(recorder, "t.xml");
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        // Fed in small pieces: the reader keeps its place across any split.
        for (std::size_t at = 0; at < text.size(); at += feedBytes) {
            // The last piece is cut to what is left: 16 bytes are fed as 7, 7 and 2. It is still
            // passed as not final, because the end is told separately below.
            reader.feed({bytes + at, std::min(feedBytes, text.size() - at)}, false);
        }
        // An empty final piece tells the reader that no more text comes. Without it a document cut
        // off in the middle of an element would look like one still waiting for its next piece.
        reader.feed({}, true);
    } else {
        readCmproDat(text, recorder, "t.dat");
    }
    return recorder.lines;
}

// Forty hex digits, the length a SHA-1 has. It need not be the digest of anything, since the
// recorder prints only that one was read.
constexpr const char* kSha1 = "86ac00a3c1f2e4d5b6a7980f1e2d3c4b5a697887";

// One DAT text and the exact lines it must give. The name becomes part of the test's name, where
// googletest wants letters, digits and underscores, and no two rows alike.
struct ReaderCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
};

std::vector<ReaderCase> readerCases() {
    // A std::string, because the rows join it to string literals with +, which two plain character
    // pointers do not allow.
    const std::string sha1 = kSha1;
    // The numbers show how each format is read: a software list's 0x80000 gives 524288 and its
    // plain 524288 gives the same, while 33,554,432 is accepted with a warning. What must leave no
    // line matters as well: the disk, the nameless "continue" ROM, the device_ref and the ROMs
    // with bad numbers are absent from the expected lists.
    return {
        {"LogiqxGameWithHeaderAndSkipper",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM "
         "Management Datafile//EN\" \"x.dtd\">\n"
         "<datafile><header><name>Nintendo - NES</name><version>20260101</version>"
         "<clrmamepro header=\"No-Intro_NES.xml\"/></header>\n"
         "<game name=\"A (World)\"><description>A game</description>"
         "<rom name=\"a.nes\" size=\"16\" crc=\"ABCDEF01\" sha1=\"" +
             sha1 +
             "\" status=\"verified\" header=\"4E 45 53 1A 00 00 00 00 00 00 00 00 00 00 00 00\"/>"
             "<rom name=\"b.nes\" size=\"32\" crc=\"0xabcdef02\" "
             "md5=\"0123456789abcdef0123456789ABCDEF\"/></game></datafile>",
         {"dat Nintendo - NES 20260101 skipper=No-Intro_NES.xml", "set A (World) \"A game\"",
          "rom a.nes 16 abcdef01 verified sha1 header16", "rom b.nes 32 abcdef02 good md5"}},
        {"LogiqxMachineNoSizeNodumpBaddumpDisk",
         "<datafile><machine name=\"m\"><rom name=\"x\" crc=\"00000001\"/>"
         "<rom name=\"y\" size=\"4\" status=\"nodump\"/><rom name=\"z\" size=\"4\" "
         "crc=\"00000002\" status=\"baddump\"/>"
         "<disk name=\"d\" sha1=\"" +
             sha1 + "\"/></machine></datafile>",
         {"dat  ", "set m", "rom x ? 00000001 good", "rom y 4 - nodump",
          "rom z 4 00000002 baddump"}},
        {"ListXmlHexOffsetsRegionsDevices",
         "<?xml version=\"1.0\"?>\n<mame build=\"0.251\">\n<machine "
         "name=\"shinobi\"><description>Shinobi</description>\n"
         "<rom name=\"e\" size=\"65536\" crc=\"7df7f4a2\" region=\"maincpu\" offset=\"20001\"/>\n"
         "<device_ref name=\"z80\"/></machine>\n<machine name=\"z80\" isdevice=\"yes\"/></mame>",
         {"dat MAME 0.251", "set shinobi \"Shinobi\"", "rom e 65536 7df7f4a2 good maincpu@131073",
          "set z80"}},
        {"SoftwareListHexSizesZeroOffsetsLoadflags",
         "<softwarelist name=\"neogeo\" description=\"Neo Geo\"><software name=\"nam1975\">"
         "<description>NAM-1975</description><part name=\"cart\" interface=\"neo_cart\">"
         "<dataarea name=\"maincpu\" width=\"16\" endianness=\"big\" size=\"0x100000\">"
         "<rom loadflag=\"load16_byte\" name=\"p1\" offset=\"00000\" size=\"0x80000\" "
         "crc=\"cc088e0b\"/>"
         "<rom loadflag=\"load16_byte\" name=\"p2\" offset=\"0x000001\" size=\"524288\" "
         "crc=\"cc088e0c\"/>"
         "<rom size=\"0x80000\" offset=\"0x100000\" "
         "loadflag=\"continue\"/></dataarea></part></software></softwarelist>",
         {"dat Neo Geo ", "set neogeo:nam1975 \"NAM-1975\"",
          "rom p1 524288 cc088e0b good maincpu@0 loadflag",
          "rom p2 524288 cc088e0c good maincpu@1 loadflag"}},
        {"XmlBadNumbersAreWarnings",
         "<datafile>\n<game name=\"g\">\n<rom name=\"a\" size=\"x\" crc=\"00000001\"/>\n<rom "
         "name=\"b\" size=\"1\" crc=\"123456789\"/>\n"
         "<rom name=\"c\" size=\"1\" crc=\"00000003\"/></game></datafile>",
         {"warning 3: ROM a: size \"x\" is not a number",
          "warning 4: ROM b: crc \"123456789\" is not 8 hex digits", "dat  ", "set g",
          "rom c 1 00000003 good"}},
        {"CmproQuotesEscapesParenthesesCommasFlags",
         "clrmamepro (\n\tname \"Homebrew\"\n\tversion 2\n\theader \"No-Intro_NES.xml\"\n)\n"
         "emulator ( name \"x\" )\n"
         "game (\n\tname \"Say \\\"Hi\\\"\"\n\tregion \"USA\"\n\trom ( name Farmyfarm(v1.0).p8 "
         "size 33,554,432 crc 0xDEADBEEF sha1 " +
             sha1 +
             " serial X )\n)\n"
             "game ( name g2 rom ( name r size 4 crc 00000004 flags baddump ) rom ( name n size 4 "
             "flags nodump ) )\n",
         {"dat Homebrew 2 skipper=No-Intro_NES.xml", "set Say \"Hi\"",
          "warning 10: rom Farmyfarm(v1.0).p8: size \"33,554,432\" is written with commas",
          "rom Farmyfarm(v1.0).p8 33554432 deadbeef good sha1", "set g2",
          "rom r 4 00000004 baddump", "rom n 4 - nodump"}},
        {"CmproBrokenBlocksAreSkippedTheRestKept",
         "game ( name a rom \"bare value\" )\n"
         "game ( name b rom ( name \"open\n size 4 crc 00000005 ) )\n"
         "game ( name c rom ( name ok size 4 crc 00000006 ) )\n",
         {"dat  ", "set a", "warning 1: a rom without its ( ... ) is skipped",
          "warning 2: a quoted value is not closed on its line", "set b",
          "rom open 4 00000005 good", "set c", "rom ok 4 00000006 good"}},
        {"SkipperDetector",
         "<?xml version=\"1.0\"?>\n<detector><name>Custom</name><author>x</author>"
         "<rule start_offset=\"10\" end_offset=\"-8\" operation=\"byteswap\"><data offset=\"0\" "
         "value=\"4E4553\"/>"
         "<file size=\"PO2\" result=\"false\"/></rule><rule/></detector>",
         {"dat Custom ", "detector Custom rules 2"}},
    };
}

class IdentifyReaders : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(IdentifyReaders, ReadWhatTheDatSays) {
    // The whole lists are compared, so an extra line, a missing one or two in the wrong order
    // fails the row.
    EXPECT_EQ(readDat(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, IdentifyReaders, ::testing::ValuesIn(readerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct BrokenCase {
    const char* name;
    std::string text;
    std::string error;
};

class IdentifyBrokenDats : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(IdentifyBrokenDats, FailWithTheFileAndLine) {
    // Stays in place when nothing is thrown, so a broken DAT that is read without complaint fails
    // with a message that says so.
    std::string error = "(no error)";
    try {
        // Each of these texts is shorter than 1000 bytes, so an XML one arrives in a single piece,
        // followed by the empty final one.
        readDat(GetParam().text, 1000);
    } catch (const DatError& fault) {
        error = fault.what();
    }
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, IdentifyBrokenDats,
    ::testing::Values(
        BrokenCase{"XmlNotClosed",
                   "<datafile>\n<game name=\"a\">\n<rom name=\"x\"/>\n</datafile>\n",
                   "t.xml:4: mismatched tag"},
        BrokenCase{"XmlTruncated", "<datafile>\n<game name=\"a\">\n", "t.xml:3: no element found"},
        BrokenCase{
            "XmlOtherDocument", "<html>\n</html>",
            "t.xml:1: <html> is not the start of a DAT (datafile, mame, softwarelist or detector)"},
        BrokenCase{"SkipperBadHex", "<detector>\n<rule start_offset=\"zz\"/></detector>",
                   "t.xml:2: <rule> has an offset, size, value or mask that is not hex"},
        BrokenCase{"CmproNotClosed", "clrmamepro ( name x )\ngame (\n name a\n",
                   "t.dat:2: the block opened here is not closed"},
        BrokenCase{"CmproNotADat", "just some words\n",
                   "t.dat:1: \"just\" is not followed by \"(\": not a clrmamepro DAT"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of `bytes` read at offsets.
ByteReader readerOf(const Bytes& bytes) {
    // The function keeps a reference to the bytes and not a copy, so they must outlive it.
    // detected() keeps to this by making the reader inside the very call that uses it.
    return [&bytes](std::uint64_t offset, std::span<std::uint8_t> into) {
        // A read is all or nothing: one that would pass the end by a single byte returns false and
        // leaves the target untouched. A read that stops exactly at the end succeeds.
        if (offset + into.size() > bytes.size()) {
            return false;
        }
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
        return true;
    };
}

Bytes withStart(std::size_t size, std::string_view start, std::size_t at = 0) {
    // The filler is not zero, because zeros in the right place can themselves count as a header.
    // The start text has to fit: at + start.size() must not exceed size.
    Bytes bytes(size, 0x11);
    std::copy(start.begin(), start.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

std::string detected(const Detector& detector, const Bytes& file) {
    const std::optional<SkipResult> r = detect(detector, file.size(), readerOf(file));
    if (!r) {
        return "whole file";
    }
    // The end is exclusive, so "iNES 16..16400" means 16384 bytes of data. The operation is
    // printed as its enum number, so reordering that enum would change the expected strings: 0 is
    // no operation here, 1 bitswap, 2 byteswap and 3 wordswap.
    return r->detector + " " + std::to_string(r->begin) + ".." + std::to_string(r->end) + " op" +
           std::to_string(static_cast<int>(r->operation));
}

std::string builtIn(const Bytes& file) {
    // The detectors are tried in the order they are given and the first one that finds a header
    // answers. A file that two of them accept is therefore named by the earlier one.
    for (const Detector& detector : builtInDetectors()) {
        const std::string found = detected(detector, file);
        if (found != "whole file") {
            return found;
        }
    }
    return "whole file";
}

TEST(IdentifySkippers, BuiltInRulesFindTheirHeaders) {
    using namespace std::string_view_literals;
    // Each size is the header plus a round block of data: 0x4010 is 16 + 16384, and the block must
    // reach the end of the file.
    EXPECT_EQ(builtIn(withStart(0x4010, "NES\x1A")), "iNES 16..16400 op0");
    // The sv suffix keeps the zero bytes. As a plain literal the text would end at the first of
    // them, and 0x11 filler would follow where the header has zeros.
    EXPECT_EQ(builtIn(withStart(0x10010, "FDS\x1A\x02\0\0\0\0\0\0\0\0\0\0\0"sv)),
              "FDS 16..65552 op0");
    // Two different marks lead to the same 128-byte header: the name at offset 1, or the sentence
    // at 0x64 that ends it.
    EXPECT_EQ(builtIn(withStart(0x10080, "ATARI7800", 1)), "A78 128..65664 op0");
    EXPECT_EQ(builtIn(withStart(0x10080, "ACTUAL CART DATA STARTS HERE", 0x64)),
              "A78 128..65664 op0");
    EXPECT_EQ(builtIn(withStart(0x20040, "LYNX")), "LNX 64..131136 op0");
    EXPECT_EQ(builtIn(withStart(0x8200, "SUPERUFO", 0x16)), "SMC 512..33280 op0");
    // This mark begins with a zero byte, so without the sv suffix the text would be empty and
    // nothing would be placed in the file.
    EXPECT_EQ(builtIn(withStart(0x8200, "\x00\x01ME DOCTOR SF 3"sv)), "SMC 512..33280 op0");
    // The three letters alone are not enough: the fourth byte here is filler and not 0x1A.
    EXPECT_EQ(builtIn(withStart(0x8000, "NES")), "whole file");
    // Zeros at 0x16 are a FIG header only before whole KiB.
    EXPECT_EQ(builtIn(Bytes(0x8000, 0)), "whole file");
    EXPECT_EQ(builtIn(withStart(0x8, "NES\x1A")), "whole file"); // no data after the header
}

TEST(IdentifySkippers, UserRulesWithEveryTest) {
    const std::string xml =
        "<detector><name>Every</name>"
        // 1: and/or/xor with masks, a negative offset; a byteswapped block to 8 before the end.
        "<rule start_offset=\"4\" end_offset=\"-8\" operation=\"byteswap\">"
        "<and offset=\"0\" mask=\"F0F0\" value=\"A050\"/><or offset=\"-2\" mask=\"0F\" "
        "value=\"FF\"/>"
        "<xor offset=\"2\" mask=\"FF\" value=\"00\"/></rule>"
        // 2: a size test with an operator and result false, a data test at EOF-relative offset.
        "<rule start_offset=\"2\" operation=\"wordswap\"><file size=\"100\" operator=\"less\" "
        "result=\"false\"/>"
        "<data offset=\"-1\" value=\"77\"/></rule>"
        // 3: a power of two, bits reversed.
        "<rule operation=\"bitswap\" start_offset=\"0\" end_offset=\"EOF\"><file "
        "size=\"PO2\"/></rule>"
        "</detector>";
    // Recorder notes only how many rules a detector has, so this one copies the Detector itself
    // for detect() to run.
    struct Keep : Recorder {
        void detector(const Detector& d) override { kept = d; }
        Detector kept;
    } keep;
    XmlDatReader reader(keep, "every.xml");
    // The whole text goes in as one final piece, so no empty piece has to follow.
    reader.feed({reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()}, true);
    const Detector& d = keep.kept;
    // An assertion that stops the test, since the results below mean nothing if a rule was lost in
    // reading.
    ASSERT_EQ(d.rules.size(), 3U);

    // For the first rule. AB 5C masked with F0 F0 gives A0 50, FF xor FF gives 00, and offset -2
    // of 40 bytes is byte 38, where F3 or 0F gives FF. The block then runs from 4 to 40 - 8 = 32.
    Bytes first(40, 0);
    first[0] = 0xAB;
    first[1] = 0x5C;  // & F0F0 = A050
    first[2] = 0xFF;  // ^ FF = 00
    first[38] = 0xF3; // | 0F = FF
    EXPECT_EQ(detected(d, first), "Every 4..32 op2");
    // For the second rule. A file of 258 bytes is not "less" than the rule's size, which is what
    // result false asks for, and offset -1 is the last byte. It is no power of two, so the third
    // rule cannot answer in its place.
    Bytes second(0x102, 0);
    second.back() = 0x77;
    EXPECT_EQ(detected(d, second), "Every 2..258 op3");
    // One changed byte is enough: the data test of the second rule fails, the zeros at the start
    // fail the first rule, and the size still rules out the third.
    second.back() = 0x78;
    EXPECT_EQ(detected(d, second), "whole file");
    // 64 is a power of two, so the third rule takes the file from 0 to its end. The second cannot,
    // as 64 is below its size.
    EXPECT_EQ(detected(d, Bytes(64, 0)), "Every 0..64 op1");
    // A rule whose block does not fit its operation gives the whole file: 0x101 - 2 is odd.
    Bytes odd(0x103, 0);
    // Both tests of the second rule pass here as they did for 0x102 bytes. Only the block, 259 - 2
    // = 257 bytes, cannot be cut into words.
    odd.back() = 0x77;
    EXPECT_EQ(detected(d, odd), "whole file");
}

void zipFiles(const std::string& zipPath,
              const std::vector<std::pair<std::string, std::string>>& members) {
    // The ASSERT macros return from the function they stand in, so this helper must return void,
    // and a failure here ends the helper but not the test that called it.
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, text] : members) {
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size())),
                  ZIP_OK);
        // A member has to be closed before the next is opened, and zipClose at the end writes the
        // directory without which the archive cannot be read.
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

void writeText(const std::string& path, const std::string& text) {
    testing_support::writeFile(path, Bytes(text.begin(), text.end()));
}

TEST(IdentifyDatFiles, ZipsFoldersAndBrokenMembers) {
    TempDir dir;
    const std::string textDat =
        "clrmamepro ( name \"Text\" )\ngame ( name t rom ( name r size 4 crc 00000001 ) )\n";
    const std::string xmlDat = "<datafile><header><name>Xml</name></header><game name=\"x\"><rom "
                               "name=\"r\" size=\"4\" crc=\"00000002\"/></game></datafile>";
    // Five members but three DATs: the __MACOSX entry and readme.txt must be passed over without
    // being listed as failures, while broken.xml is a DAT by its name and has to be reported.
    zipFiles(dir / "all.zip", {{"text.dat", textDat},
                               {"sub/xml.xml", xmlDat},
                               {"__MACOSX/._xml.xml", "junk"},
                               {"readme.txt", "not a DAT"},
                               {"broken.xml", "<datafile>\n<game>\n"}});
    std::filesystem::create_directories(dir / "folder/deeper");
    std::filesystem::create_directories(dir / "folder/.hidden");
    writeText(dir / "folder/b.dat", textDat);
    writeText(dir / "folder/deeper/a.xml", xmlDat);
    // A good DAT in a hidden folder. If it were read, the count of entries for size 4 and CRC 1
    // below would be 4 instead of 3.
    writeText(dir / "folder/.hidden/c.dat", textDat);
    writeText(dir / "folder/notes.txt", "words");
    std::filesystem::copy_file(dir / "all.zip", dir / "folder/deeper/z.zip");

    run::LoadedDats loaded = run::loadDats({dir / "all.zip", dir / "folder"});
    std::vector<std::string> sources;
    for (const DatInfo& dat : loaded.index.dats()) {
        // Cuts off the temporary folder and the separator after it, so the expected names do not
        // depend on where the test runs.
        sources.push_back(dat.source.substr(dir.str().size() + 1) + " " + dat.header.name + " " +
                          std::to_string(dat.roms));
    }
    // Folders are joined with the platform's separator, but a member is joined to its zip with "/"
    // everywhere, as names inside a zip are written.
    const std::string sep(1, kPathSeparator);
    EXPECT_EQ(sources,
              (std::vector<std::string>{"all.zip/text.dat Text 1", "all.zip/sub/xml.xml Xml 1",
                                        "all.zip/broken.xml  0", "folder" + sep + "b.dat Text 1",
                                        "folder" + sep + "deeper" + sep + "a.xml Xml 1",
                                        "folder" + sep + "deeper" + sep + "z.zip/text.dat Text 1",
                                        "folder" + sep + "deeper" + sep + "z.zip/sub/xml.xml Xml 1",
                                        "folder" + sep + "deeper" + sep + "z.zip/broken.xml  0"}));
    // The broken member is met twice, in all.zip and in its copy z.zip. Such a DAT stays in the
    // list of DATs with 0 ROMs and does not stop the ones after it.
    ASSERT_EQ(loaded.failures.size(), 2U);
    EXPECT_EQ(loaded.failures[0].source, dir / "all.zip" + "/broken.xml");
    EXPECT_EQ(loaded.failures[0].line, 3U);
    // Looked up by size and CRC. The clrmamepro entry comes from all.zip, b.dat and z.zip, and the
    // XML one from all.zip, a.xml and z.zip, so equal entries of different DATs are all kept.
    EXPECT_EQ(loaded.index.find(4, 1).size(), 3U);
    EXPECT_EQ(loaded.index.find(4, 2).size(), 3U);
    // A path that does not exist is listed as a failure, and the path after it is still read.
    const run::LoadedDats missing = run::loadDats({dir / "missing.dat", dir / "folder/b.dat"});
    ASSERT_EQ(missing.failures.size(), 1U);
    EXPECT_EQ(missing.failures[0].source, dir / "missing.dat");
    EXPECT_EQ(missing.failures[0].reason, "File not found");
    EXPECT_EQ(missing.index.romCount(), 1U);
}

// A cancel while the DATs are read gives the read up, whatever holds them: it is no DAT's fault,
// so it is thrown rather than listed among the failures, and the job is left unprepared.
TEST(IdentifyDatFiles, ACancelGivesTheReadUp) {
    TempDir dir;
    const std::string textDat =
        "clrmamepro ( name \"Text\" )\ngame ( name t rom ( name r size 4 crc 00000001 ) )\n";
    const std::string xmlDat = "<datafile><header><name>Xml</name></header><game name=\"x\"><rom "
                               "name=\"r\" size=\"4\" crc=\"00000002\"/></game></datafile>";
    writeText(dir / "text.dat", textDat);
    writeText(dir / "a.xml", xmlDat);
    std::filesystem::create_directories(dir / "folder");
    writeText(dir / "folder/b.xml", xmlDat);
    std::vector<std::string> paths = {dir / "text.dat", dir / "a.xml", dir / "folder"};
    // The zip is added only where the build can read one, so the test holds either way.
    if (readsZips()) {
        zipFiles(dir / "all.zip", {{"x.xml", xmlDat}});
        paths.push_back(dir / "all.zip");
    }
    // The flag is already set when the read begins, so the outcome does not depend on timing. The
    // second flag stays false and shows that merely passing one changes nothing.
    const std::atomic<bool> cancelled = true;
    const std::atomic<bool> going = false;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_THROW(run::loadDats({path}, &cancelled), run::DatReadCancelled);
        EXPECT_EQ(run::loadDats({path}, &going).failures.size(), 0U);
        // A new job for each path, so that a null loaded after the throw cannot come from an
        // earlier round.
        JobSpec job = IdentifyJob{};
        std::get<IdentifyJob>(job).dats = {path};
        EXPECT_THROW(run::prepareFileJobs(job, {path}, &cancelled), run::DatReadCancelled);
        EXPECT_EQ(std::get<IdentifyJob>(job).loaded, nullptr);
        // The same job is prepared again after its cancelled attempt and must now succeed, so the
        // attempt may leave nothing behind that hinders the next one.
        run::prepareFileJobs(job, {path}, &going);
        EXPECT_NE(std::get<IdentifyJob>(job).loaded, nullptr);
    }
}

TEST(IdentifyDatFiles, PathListsFromTheEnvironment) {
    // Lists are split at ":" where paths use "/", and at ";" elsewhere, because a Windows path
    // holds a colon after its drive letter.
    const std::string sep = kPathSeparator == '/' ? ":" : ";";
    // Empty items, from a doubled or a trailing separator, are dropped, while a space inside an
    // item is part of it.
    EXPECT_EQ(splitPathList("a" + sep + sep + "b c" + sep), (std::vector<std::string>{"a", "b c"}));
    EXPECT_TRUE(splitPathList("").empty());
}

} // namespace
} // namespace morvane
