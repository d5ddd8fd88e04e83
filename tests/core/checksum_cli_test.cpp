// sum, stamp and fixsum from the command line, on both platforms: the reports, the results, the
// refusals (nothing written, exit code 1 for a FILE's error, 2 for a bad command line), and the
// console table on the design model's synthetic images (vectors/03-check-vectors.py).

#include "cli_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace morvane {
namespace {

using testing_support::Bytes;
using testing_support::CliResult;
using testing_support::readFile;
using testing_support::runCli;
using testing_support::TempDir;
using testing_support::writeFile;

// Runs the command-line program through runCli on small files in a fresh temporary directory, then
// compares its exit code, printed text and the files it leaves behind with known values. Inputs
// are built in memory, written out, and named as arguments or passed as standard input. Most
// expected values are fixed literals, with zlib as a second reference for the record file. The
// console table is shared by the two fixsum tests that write a field, and its images are built
// afresh from pattern and put. Each test owns its directory, so no test depends on another's
// files.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The bytes 31 to 39 without a terminator, nine in all. This is the customary check input for
// CRCs, so the expected values can be compared with published check values.
Bytes digits() {
    const std::string text = "123456789";
    return Bytes(text.begin(), text.end());
}

// Each byte is the low byte of i * 7 + i / 256. The second term shifts every 256-byte page, so
// neighbouring pages differ: byte 0 is 00 and byte 0x100 is 01. The sequence repeats after 64 KiB.
// The literals in the console table depend on this formula, so changing it invalidates them.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    return bytes;
}

TEST(ChecksumCli, SumReportsTheValues) {
    const TempDir dir;
    const std::string file = dir / "d.bin";
    writeFile(file, digits());
    CliResult r = runCli({"sum", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(
        contains(r.out, "CRC-32/ISO-HDLC=CBF43926 SHA-1=F7C3BC1D808E04732ADF679965CCC34CA7AE3441"))
        << r.out;

    // Names are accepted in either case and in short form, and the values come out in the order
    // asked for. SUM-16 can be checked by hand: 0x31 to 0x39 add up to 477, which is 01DD.
    r = runCli({"sum", "--algo", "crc32,CRC-16/IBM-3740,adler32,sum16,kermit", file});
    EXPECT_TRUE(contains(r.out, "CRC-32/ISO-HDLC=CBF43926 CRC-16/IBM-3740=29B1 ADLER-32=091E01DE "
                                "SUM-16=01DD CRC-16/KERMIT=2189"))
        << r.out;

    // The range is half open: beginning at 1 with length 4 gives end 5 and covers the bytes
    // "2345".
    r = runCli(
        {"sum", "--json", "--algo", "crc16/xmodem,md5", "--begin", "1", "--length", "4", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["status"], "done");
    EXPECT_EQ(report["begin"], 1);
    EXPECT_EQ(report["end"], 5);
    EXPECT_EQ(report["sums"]["MD5"], "81B073DE9370EA873F548E31B8ADC081"); // MD5("2345")
    EXPECT_EQ(report["parameters"]["CRC-16/XMODEM"]["poly"], "1021");
    // MD5 has no polynomial or similar settings to report, so it gets a value under sums but no
    // entry under parameters.
    EXPECT_FALSE(report["parameters"].contains("MD5"));

    // Standard input, and no result written beside the FILE.
    r = runCli({"sum", "--algo", "sum8", "-"}, file);
    // DD is the low byte of the 01DD that sum16 gives for the same nine digits.
    EXPECT_TRUE(contains(r.out, "SUM-8=DD")) << r.out;
    EXPECT_EQ(testing_support::entries(dir.str()).size(), 1u);
}

// An empty FILE has values, as cksum and rhash give them; a part past its end is refused.
TEST(ChecksumCli, SumOfAnEmptyFileGivesTheValuesOfNothing) {
    const TempDir dir;
    const std::string file = dir / "empty.bin";
    writeFile(file, {});
    // With no input, a CRC is its initial value after the final XOR. CRC-32/ISO-HDLC starts at
    // FFFFFFFF and inverts to 0, while CRC-32/CKSUM starts at 0 and inverts to FFFFFFFF.
    const std::string values = "CRC-32/ISO-HDLC=00000000 CRC-32/CKSUM=FFFFFFFF SHA-256="
                               "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    // The empty file is given once by path and once as standard input, and both must yield the
    // same values.
    for (const std::string& name : {file, std::string("-")}) {
        const CliResult r = runCli({"sum", "--algo", "crc32,crc32/cksum,sha256", name}, file);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(contains(r.out, values)) << r.out;
    }
    const CliResult past = runCli({"sum", "--begin", "1", file});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_TRUE(contains(past.err, "empty")) << past.err;
}

// A record FILE's values are its image's, and the line says which image; --from bin sums the
// text itself.
TEST(ChecksumCli, SumOfARecordFileSaysWhichImage) {
    const TempDir dir;
    const std::string file = dir / "fw.hex";
    // Intel HEX: four data bytes at address 0, four at 0x10, then the end record. Addresses 0x4 to
    // 0xF are a hole.
    const std::string text = ":0400000001020304F2\n:0400100005060708D2\n:00000001FF\n";
    writeFile(file, Bytes(text.begin(), text.end()));
    Bytes image{1, 2, 3, 4};
    // Padding to 0x10 must come before the insert, so that the second record's bytes land at their
    // own address. The image is then 20 bytes long, 0x0 to 0x13.
    image.resize(0x10, 0xFF);
    image.insert(image.end(), {5, 6, 7, 8});
    // Computes the expected CRC with zlib rather than with the code under test. The buffer holds
    // eight hex digits and the terminator, and %08lX keeps leading zeros.
    const auto crc = [](const Bytes& bytes) {
        char text[9];
        std::snprintf(text, sizeof text, "%08lX",
                      static_cast<unsigned long>(::crc32(0, bytes.data(), bytes.size())));
        return std::string(text);
    };
    CliResult r = runCli({"sum", "--algo", "crc32", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole line is compared, so wording matters too. The printed end is the last address,
    // 0x13, not one past it.
    EXPECT_EQ(r.out,
              file + " (ihex image 0x0-0x13, holes as FF): CRC-32/ISO-HDLC=" + crc(image) + "\n");
    // From 0x10 on there is no hole, so the note about the fill byte must disappear from the line.
    r = runCli({"sum", "--algo", "crc32", "--begin", "0x10", file});
    EXPECT_EQ(r.out, file + " (ihex image 0x10-0x13): CRC-32/ISO-HDLC=" +
                         crc(Bytes(image.begin() + 0x10, image.end())) + "\n");
    r = runCli({"sum", "--algo", "crc32", "--from", "bin", file});
    EXPECT_EQ(r.out, file + ": CRC-32/ISO-HDLC=" + crc(Bytes(text.begin(), text.end())) + "\n");
}

// Jobs that write no result take standard input with --json: there is nothing to name.
TEST(ChecksumCli, ReportsWithJsonReadStandardInput) {
    const TempDir dir;
    const std::string file = dir / "d.bin";
    writeFile(file, digits());
    // The third byte of an option ROM header counts 512-byte blocks, so 1 agrees with the size of
    // this image.
    Bytes optionRom(512, 0); // one block, its checksum byte wrong
    optionRom[0] = 0x55;
    optionRom[1] = 0xAA;
    optionRom[2] = 1;
    writeFile(dir / "rom.bin", optionRom);
    // Each pair holds a command line and the file to feed to its standard input.
    for (const auto& [args, input] :
         {std::pair{std::vector<std::string>{"sum", "--json", "--algo", "crc32", "-"}, file},
          std::pair{
              std::vector<std::string>{"fixsum", "--check", "--json", "--system", "optrom", "-"},
              dir / "rom.bin"},
          std::pair{std::vector<std::string>{"guess", "--json", "-"}, file}}) {
        const CliResult r = runCli(args, input);
        // Exit codes 0 and 1 both pass here, since a check may report a mismatch. Code 2 would
        // mean that the command line itself was refused.
        EXPECT_NE(r.exitCode, 2) << args.front() << ": " << r.err;
        EXPECT_FALSE(contains(r.err, "-o PATH")) << r.err;
        // Parsing empty text would throw, so an empty output stops the test here with the
        // program's error text.
        ASSERT_FALSE(r.out.empty()) << args.front() << ": " << r.err;
        const nlohmann::json report = nlohmann::json::parse(r.out);
        EXPECT_EQ(report["source"], "-");
    }
    const CliResult sum = runCli({"sum", "--json", "--algo", "crc32", "-"}, file);
    EXPECT_EQ(nlohmann::json::parse(sum.out)["sums"]["CRC-32/ISO-HDLC"], "CBF43926");
}

TEST(ChecksumCli, SumNamesAndRefusals) {
    const TempDir dir;
    const std::string file = dir / "d.bin";
    writeFile(file, digits());
    // The list takes no FILE, and it shows names of systems beside those of algorithms.
    CliResult r = runCli({"sum", "--algo", "list"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(contains(r.out, "CRC-16/SPI-FUJITSU")) << r.out;
    EXPECT_TRUE(contains(r.out, "stm32")) << r.out;

    // A short name that fits several algorithms is refused instead of resolved to one of them. The
    // message gives each candidate's check value and alias, as 29B1 here, the same value the first
    // test gets for the nine digits.
    r = runCli({"sum", "--algo", "crc16", file});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "crc16 is ambiguous")) << r.err;
    EXPECT_TRUE(contains(r.err, "CRC-16/IBM-3740 (29B1, CCITT-FALSE)")) << r.err;

    // One unknown name refuses the command even though the name before it is valid.
    r = runCli({"sum", "--algo", "crc32,adler23", file});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "did you mean adler32?")) << r.err;
}

TEST(ChecksumCli, StampWritesTheField) {
    const TempDir dir;
    const std::string file = dir / "d.bin";
    writeFile(file, digits());
    struct Row {
        std::vector<std::string> args;
        Bytes expected;
    };
    Bytes appended = digits();
    // Without --le the field is written high byte first, so CBF43926 becomes CB F4 39 26 after the
    // nine digits.
    appended.insert(appended.end(), {0xCB, 0xF4, 0x39, 0x26});
    // Balancing picks the field that brings the sum to the target. '1' to '8' add up to 1A4, whose
    // low byte is A4, and A4 + 5C = 100, so the low byte becomes 00.
    const Bytes balanced = {'1', '2', '3', '4', '5', '6', '7', '8', 0x5C};
    const Row rows[] = {
        {{"--algo", "crc32", "--append"}, appended},
        {{"--algo", "sum8", "--balance", "--target", "00", "--at", "8"}, balanced},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"stamp"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        // The options go before the FILE, and both rows write to the same out.bin, so the second
        // run replaces the first result.
        args.insert(args.end(), {"-o", dir / "out.bin", file});
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile(dir / "out.bin"), row.expected) << args[2];
    }

    // The four-byte field at 5 covers "6789", which is why the old value is 36373839. Without -o
    // the result goes to FILE.stm.
    CliResult r = runCli({"stamp", "--algo", "crc32", "--at", "5", "--le", "--json", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["old"], "36373839");
    const Bytes stamped = readFile(file + ".stm");
    // The field overwrites bytes in place, so the size stays 9. The check also guards the indexing
    // below.
    ASSERT_EQ(stamped.size(), 9u);
    // The field is left out: the value is the CRC-32 of "12345" alone (CBF53A1C), little-endian.
    EXPECT_EQ(report["new"], "1C3AF5CB");
    EXPECT_EQ(stamped[5], 0x1C);
}

TEST(ChecksumCli, StampRefusalsWriteNothing) {
    const TempDir dir;
    const std::string file = dir / "d.bin";
    writeFile(file, digits());
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        const char* words;
    };
    // A CRC-32 at 7 would need bytes 7 to 10 of a nine-byte file. For sum16 at 0, the other seven
    // bytes add up to 17A and two field bytes add at most 1FE, so the sum can't exceed 378 and
    // never reaches 8000.
    const Row rows[] = {
        {{"--algo", "crc32", "--at", "7"}, 1, "does not fit"},
        {{"--algo", "crc32", "--at", "9"}, 1, "does not fit"},
        {{"--algo", "crc32", "--at", "2", "--begin", "0", "--end", "9"},
         1,
         "lies inside the range"},
        {{"--algo", "crc32", "--balance", "--target", "0", "--at", "0"}, 1, "forcing a CRC"},
        {{"--algo", "sum16", "--balance", "--target", "8000", "--at", "0"}, 1, "cannot be reached"},
        {{"--algo", "crc16", "--append"}, 2, "ambiguous"},
        {{"--algo", "crc32"}, 2, "--at HEX"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"stamp"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        args.push_back(file);
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.words;
        EXPECT_TRUE(contains(r.err, row.words)) << r.err;
        // Code 1 is about the FILE, so its message must name it; code 2 is about the command line.
        if (row.exitCode == 1) {
            EXPECT_TRUE(contains(r.err, "d.bin: ")) << "names the file: " << r.err;
        }
        EXPECT_FALSE(std::filesystem::exists(file + ".stm")) << row.words;
    }
}

// One console image and the field fixsum must write into it. The label also serves as the file
// name, and build is a function so that the larger images exist only while a test uses them.
struct ConsoleCase {
    const char* label;
    std::function<Bytes()> build;
    const char* system;
    // Counted from the start of the file, so a copier's header is included: 0x7FDC + 0x200 =
    // 0x81DC.
    std::size_t offset;
    // The bytes in file order; their number is also taken as the field's length. In the SNES rows
    // these are two little-endian words, complement then checksum, that add up to FFFF: 0037 +
    // FFC8.
    Bytes expected;
};

// Overwrites bytes in place and never grows the image, so the offset plus the length must not go
// past its end.
void put(Bytes& image, std::size_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

const ConsoleCase kConsoleCases[] = {
    {"Genesis",
     [] {
         Bytes image = pattern(0x20000);
         const std::string sega = "SEGA MEGA DRIVE ";
         put(image, 0x100, Bytes(sega.begin(), sega.end()));
         return image;
     },
     "genesis",
     0x18E,
     {0x80, 0x80}},
    {"SnesLoRom", [] { return pattern(0x80000); }, "snes-lorom", 0x7FDC, {0x37, 0x00, 0xC8, 0xFF}},
    {"Snes3MiB", [] { return pattern(0x300000); }, "snes-hirom", 0xFFDC, {0x37, 0xFE, 0xC8, 0x01}},
    // A copier's 512-byte header in front: the same image and field, 512 bytes further on.
    {"SnesCopierHeader",
     [] {
         // The EE bytes must stay out of the sum, since the expected field is the same as in the
         // row without this header.
         Bytes image(512, 0xEE);
         const Bytes rom = pattern(0x80000);
         image.insert(image.end(), rom.begin(), rom.end());
         return image;
     },
     "snes-lorom",
     0x81DC,
     {0x37, 0x00, 0xC8, 0xFF}},
    {"Kickstart",
     [] {
         Bytes image = pattern(0x40000);
         put(image, 0, {0x11, 0x11, 0x4E, 0xF9});
         // The image's own size, 0x40000 as a big-endian long, stored at 0x3FFEC. The four
         // checksum bytes lie directly before it at 0x3FFE8.
         put(image, image.size() - 20, {0x00, 0x04, 0x00, 0x00});
         return image;
     },
     "kickstart",
     0x3FFE8,
     {0xB9, 0xCA, 0xA6, 0x10}},
    {"OptionRom",
     [] {
         Bytes image = pattern(0x2000);
         // 0x10 blocks of 512 bytes are 0x2000, the size of the image; the checksum is its last
         // byte.
         put(image, 0, {0x55, 0xAA, 0x10});
         return image;
     },
     "optrom",
     0x1FFF,
     {0x1E}},
    {"N64",
     [] {
         // A 0x1000-byte header and boot area followed by 1 MiB of data. The first four bytes mark
         // big-endian order.
         Bytes image = pattern(0x101000);
         put(image, 0, {0x80, 0x37, 0x12, 0x40});
         return image;
     },
     "n64-6102",
     0x10,
     {0xF8, 0xCE, 0x4D, 0xDC, 0x8D, 0x5C, 0xCD, 0x0E}},
};

TEST(ChecksumCli, FixsumWritesTheModelsFieldAndChecks) {
    const TempDir dir;
    for (const ConsoleCase& c : kConsoleCases) {
        SCOPED_TRACE(c.label);
        const std::string file = dir / c.label;
        const Bytes image = c.build();
        writeFile(file, image);
        // The unfixed image must fail first, which shows that the later success comes from the
        // written field.
        CliResult r = runCli({"fixsum", "--check", "--system", c.system, file});
        EXPECT_EQ(r.exitCode, 1) << "the unfixed image: " << r.err;
        EXPECT_TRUE(contains(r.err, "should be")) << r.err;

        r = runCli({"fixsum", "--system", c.system, file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(contains(r.out, " -> ")) << r.out;
        const Bytes fixed = readFile(file + ".fix");
        // The size is asserted before slicing, because an iterator past the end would be undefined
        // behaviour.
        ASSERT_EQ(fixed.size(), image.size());
        EXPECT_EQ(Bytes(fixed.begin() + static_cast<std::ptrdiff_t>(c.offset),
                        fixed.begin() + static_cast<std::ptrdiff_t>(c.offset + c.expected.size())),
                  c.expected);
        // Puts the expected field into a copy of the original, so the comparison covers every byte
        // outside the field as well.
        Bytes rest = image;
        put(rest, c.offset, c.expected);
        EXPECT_EQ(fixed, rest) << "only the field changes";

        r = runCli({"fixsum", "--check", "--system", c.system, file + ".fix"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "correct")) << r.out;
    }
}

// fixsum --check answers as cmp does: 0 all right, 1 a checksum wrong, 2 a FILE it could not
// check (missing, no header of any system), whatever else the run found.
TEST(ChecksumCli, FixsumCheckAnswersAsCmpDoes) {
    const TempDir dir;
    const ConsoleCase& c = kConsoleCases[0];
    const std::string wrong = dir / "wrong";
    writeFile(wrong, c.build());
    // Makes a correct image with fixsum itself and leaves the source unchanged, so that one right
    // and one wrong file are at hand.
    ASSERT_EQ(runCli({"fixsum", "--system", c.system, "-o", dir / "right", wrong}).exitCode, 0);
    writeFile(dir / "noise", Bytes(4096, 0x00));
    const std::string missing = dir / "missing";
    struct Case {
        std::vector<std::string> files;
        int status;
    };
    // The highest status wins. The wrong and the missing file appear in both orders, to show that
    // 2 outranks 1 whichever comes first.
    for (const Case& k :
         {Case{{dir / "right"}, 0}, Case{{wrong}, 1}, Case{{missing}, 2}, Case{{wrong, missing}, 2},
          Case{{missing, wrong}, 2}, Case{{dir / "right", wrong}, 1}}) {
        std::vector<std::string> line = {"fixsum", "--check", "--system", c.system};
        line.insert(line.end(), k.files.begin(), k.files.end());
        const CliResult r = runCli(line);
        EXPECT_EQ(r.exitCode, k.status) << testing::PrintToString(k.files) << r.err;
    }
    // Without --system, a FILE that no system's header fits cannot be checked.
    EXPECT_EQ(runCli({"fixsum", "--check", dir / "noise"}).exitCode, 2);
    // Without --check, every failure is 1, as for every job.
    EXPECT_EQ(runCli({"fixsum", "--system", c.system, "-o", dir / "x", missing}).exitCode, 1);
}

TEST(ChecksumCli, FixsumRefusals) {
    const TempDir dir;
    Bytes v64 = pattern(0x101000);
    // The N64 marker 80 37 12 40 with the bytes of each pair swapped. The refusal points to the
    // swap command instead of fixing the image in this order.
    put(v64, 0, {0x37, 0x80, 0x40, 0x12});
    writeFile(dir / "game.v64", v64);
    CliResult r = runCli({"fixsum", dir / "game.v64"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "morvane-cli swap)")) << r.err;

    writeFile(dir / "plain.bin", digits());
    r = runCli({"fixsum", dir / "plain.bin"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "no system recognised")) << r.err;
    // Naming a system skips recognition, so the nine-byte file fails for its size instead: the
    // Genesis field lies at 0x18E.
    r = runCli({"fixsum", "--system", "genesis", dir / "plain.bin"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "too small")) << r.err;
    r = runCli({"fixsum", "--system", "snez", dir / "plain.bin"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "did you mean snes?")) << r.err;
    // The two entries are the inputs, so none of the refused runs left a result.
    EXPECT_EQ(testing_support::entries(dir.str()).size(), 2u) << "nothing written";
}

} // namespace
} // namespace morvane
