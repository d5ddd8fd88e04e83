// morvane-cli identify end to end: its lines and exit codes, --json, --apply with -o and
// --name-from-dat, a broken DAT named by file and line, a user's header skipper, chip files
// matched together, and a collection identified on every core reporting as one by one would.

#include "cli_test_support.h"
#include "io/digest.h"
#include "ops/guess/transform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdio>

namespace morvane {
namespace {

using namespace testing_support;

// Expected when no DAT is given or none can be read. A run that did read a DAT but left a file
// unidentified ends with 1 instead.
constexpr int kExitUsageCode = 2;

// Pads to eight lower-case digits, so a CRC with leading zeros keeps them. The starting value 0 is
// the one zlib defines for a fresh checksum.
std::string crcHex(const Bytes& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", crc32_z(0, bytes.data(), bytes.size()));
    return text;
}

// Prints the 20 digest bytes as 40 lower-case digits. The buffer holds two digits and the
// terminator that snprintf adds.
std::string sha1Hex(const Bytes& bytes) {
    HashDigest hash(HashKind::Sha1);
    hash.update(bytes);
    std::string text;
    for (const std::uint8_t b : hash.finish()) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

void writeText(const std::string& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

// A text DAT's rom line for `data`.
std::string romOf(const std::string& rom, const Bytes& data) {
    // The leading blank lets the result follow a game's name or another rom directly, so one game
    // block can hold several roms, as the pair of chips needs.
    return " rom ( name \"" + rom + "\" size " + std::to_string(data.size()) + " crc " +
           crcHex(data) + " sha1 " + sha1Hex(data) + " )";
}

// A text DAT's game block for `data`.
std::string game(const std::string& name, const std::string& rom, const Bytes& data) {
    return "game ( name \"" + name + "\"" + romOf(rom, data) + " )\n";
}

// googletest builds a new fixture for each test, so files that one test adds to its DAT folder do
// not reach another.
struct IdentifyCli : ::testing::Test {
    TempDir dir;
    Bytes image = randomBytes(65536, 3);
    Bytes other = randomBytes(32768, 4);
    Bytes chips = randomBytes(16384, 5);
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string dats = dir / "dats";

    // Leaves two files in the DAT folder, and both count in the report: the tests expect "3 ROMs
    // in 2 DATs", the detector among the DATs though it lists no ROM.
    void SetUp() override {
        std::filesystem::create_directories(dats);
        writeText(dats + "/console.dat", "clrmamepro ( name \"Console\" version 7 )\n" +
                                             game("Image (World)", "image.bin", image) +
                                             game("Other (World)", "other.bin", other) +
                                             game("Merged", "merged.bin", chipsMerged()));
        // A header of the user's own: "MYHD" and 28 bytes more.
        writeText(dats + "/my-header.xml",
                  "<detector><name>MyHeader</name><rule start_offset=\"20\">"
                  "<data offset=\"0\" value=\"4D594844\"/></rule></detector>");
    }

    // The image two chips of `chips` and its reverse make, a byte from each in turn.
    Bytes chipsMerged() const {
        // Each byte is followed by its bitwise complement, so 0x12 yields 12 ED. The bytes of
        // `chips` come first, which fixes the order in which chip files must be reported.
        Bytes merged;
        for (std::size_t i = 0; i < chips.size(); ++i) {
            merged.push_back(chips[i]);
            merged.push_back(static_cast<std::uint8_t>(~chips[i]));
        }
        return merged;
    }

    // Returns the full path because the expected output lines and commands repeat it as it was
    // passed.
    std::string dump(const std::string& name, const Bytes& bytes) {
        writeFile(dir / name, bytes);
        return dir / name;
    }
};

TEST_F(IdentifyCli, NamesTheEntryTheViewAndTheCommandAndExitsByWhatItFound) {
    // Swapping byte pairs undoes itself, so the step that disguises the image is also the view
    // that recovers it.
    const std::string swapped =
        dump("swapped.bin", ops::guess::applyTransform({ops::guess::Step::Swap16}, image));
    const CliResult found = runCli({"identify", "--dat", dats, swapped});
    EXPECT_EQ(found.exitCode, 0) << found.err;
    EXPECT_EQ(outputLines(found.out).at(0),
              swapped +
                  ": \"Image (World)\" (Console 7) after swap16; apply: morvane-cli swap --word " +
                  swapped);
    // Position 0 means the line starts with this text, not just that it contains it.
    EXPECT_EQ(outputLines(found.out).at(2).find("  view swap16: 65536 bytes, crc32 "), 0U);

    const std::string unknown = dump("unknown.bin", randomBytes(65536, 99));
    // One unidentified file is enough for exit code 1, although the other one still matches.
    const CliResult none = runCli({"identify", "--dat", dats, swapped, unknown});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.out.find(unknown + ": no match among 3 ROMs in 2 DATs"), std::string::npos);
    EXPECT_NE(none.out.find("same size (65536 bytes): 1 entries"), std::string::npos);

    const std::string blank = dump("blank.bin", Bytes(4096, 0xFF));
    EXPECT_EQ(runCli({"identify", "--dat", dats, blank}).exitCode, 1);
    // Without --dat there is nothing to match against, which is a usage error and not a failed
    // search.
    EXPECT_EQ(runCli({"identify", swapped}).exitCode, kExitUsageCode);
}

TEST_F(IdentifyCli, JsonListsEveryViewAndTheAnswer) {
    const std::string headered = dump("headered.bin", [&] {
        Bytes bytes = {'M', 'Y', 'H', 'D'};
        // Keeps the four letters and pads with zeros up to the 32 bytes the detector strips.
        bytes.resize(32, 0);
        bytes.insert(bytes.end(), other.begin(), other.end());
        return bytes;
    }());
    const CliResult r = runCli({"identify", "--json", "--dat", dats, headered});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json object = nlohmann::json::parse(outputLines(r.out).at(0));
    EXPECT_EQ(object["source"], headered);
    EXPECT_EQ(object["identified"], true);
    // The user's rule is expected last in the list of headers.
    EXPECT_EQ(object["headers"].back()["rule"], "MyHeader");
    EXPECT_EQ(object["answer"]["view"], "MyHeader header stripped (32)");
    EXPECT_EQ(object["answer"]["rom"], "other.bin");
    EXPECT_EQ(object["answer"]["confirmed"], "sha1");
    // The command spells out the stripped view: skip 0x20 bytes and take the 0x8000, or 32768,
    // bytes of `other`.
    EXPECT_EQ(object["answer"]["commands"][0],
              "morvane-cli fit --begin 0x20 --size 0x8000 " + headered);
    EXPECT_EQ(object["views"][0]["view"], "as-is");
    // The as-is view is hashed with its header, so its digest differs from the one in the DAT.
    EXPECT_EQ(object["views"][0]["sha1"], sha1Hex(readFile(headered)));
    EXPECT_GT(object["views"].size(), 20U);
}

TEST_F(IdentifyCli, ApplyWritesTheViewUnderItsNameOrTheDats) {
    const std::string inverted =
        dump("inverted.bin", ops::guess::applyTransform({ops::guess::Step::Xorff}, image));
    const std::string unknown = dump("unknown.bin", randomBytes(4000, 98));
    const CliResult r = runCli({"identify", "--apply", "--dat", dats, inverted, unknown});
    // The code is 1 for the unknown file alone; the inverted one is still written beside its
    // source with ".idf" added.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(readFile(inverted + ".idf"), image);
    EXPECT_NE(r.err.find(unknown + ": --apply: no entry of the DATs matches any view of it"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(unknown + ".idf"));

    // The output name now comes from the DAT's rom, image.bin, and not from inverted.bin.
    const CliResult named = runCli(
        {"identify", "--apply", "--name-from-dat", "--out", dir / "out", "--dat", dats, inverted});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(readFile(dir / "out/image.bin"), image);
    // The dry run must come before the real one to the same path, or the check that nothing exists
    // there would fail.
    const CliResult dry =
        runCli({"identify", "--apply", "--dry-run", "-o", dir / "chosen", "--dat", dats, inverted});
    EXPECT_NE(dry.out.find("65536 bytes would be written to " + dir / "chosen (dry run)"),
              std::string::npos)
        << dry.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "chosen"));
    const CliResult output =
        runCli({"identify", "--apply", "-o", dir / "chosen", "--dat", dats, inverted});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_EQ(readFile(dir / "chosen"), image);
    // A merged image of a set's two chips is not written: the command that splits it is given.
    Bytes pair;
    // Interleaves `chips` with a copy XORed with 0x5A, so 0x10 is followed by 0x4A. The loop below
    // builds that second chip by itself for the DAT.
    for (const std::uint8_t b : chips) {
        pair.insert(pair.end(), {b, static_cast<std::uint8_t>(b ^ 0x5A)});
    }
    const std::string merged = dump("pair.bin", pair);
    Bytes odd = chips;
    for (auto& b : odd) {
        b ^= 0x5A;
    }
    // Both roms sit in one game and the merged image is not listed, so only splitting the file can
    // give what the DAT describes.
    writeText(dir / "pair.dat",
              "game ( name \"Pair\"" + romOf("pair.even", chips) + romOf("pair.odd", odd) + " )\n");
    const CliResult split = runCli({"identify", "--apply", "--dat", dir / "pair.dat", merged});
    EXPECT_EQ(split.exitCode, 1);
    EXPECT_NE(split.err.find("apply: morvane-cli split " + merged + "\n"), std::string::npos)
        << split.err;
    EXPECT_FALSE(std::filesystem::exists(merged + ".idf"));
    EXPECT_NE(runCli({"identify", "--name-from-dat", "--dat", dats, inverted})
                  .err.find("has no place without --apply"),
              std::string::npos);
}

TEST_F(IdentifyCli, ABrokenDatIsNamedByFileAndLineAndTheOthersAreRead) {
    writeText(dats + "/broken.xml", "<datafile>\n<game name=\"x\">\n</datafile>\n");
    // The unreadable size is on the second line and gives only a warning. Neither file changes the
    // exit code, because console.dat still identifies the image.
    writeText(dats + "/sizes.dat", "game ( name \"y\"\nrom ( name y.bin size zz crc 1 ) )\n");
    const std::string plain = dump("plain.bin", image);
    const CliResult r = runCli({"identify", "--dat", dats, plain});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("broken.xml:3: mismatched tag"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sizes.dat:2: warning: rom y.bin: size \"zz\""), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("\"Image (World)\" (Console 7) as it is"), std::string::npos);
    // One DAT is broken and the other missing, so none is left to search and the code is 2, not
    // the 1 of a search without a match.
    const CliResult only =
        runCli({"identify", "--dat", dats + "/broken.xml", "--dat", dir / "missing.dat", plain});
    EXPECT_EQ(only.exitCode, kExitUsageCode);
    EXPECT_NE(only.err.find("missing.dat: File not found"), std::string::npos);
    EXPECT_NE(only.err.find("no DAT could be read"), std::string::npos);
}

TEST_F(IdentifyCli, AHitIsConfirmedByTheDigestTheDatHas) {
    const Bytes md5Only = randomBytes(2048, 7);
    HashDigest md5(HashKind::Md5);
    md5.update(md5Only);
    std::string md5Hex;
    for (const std::uint8_t b : md5.finish()) {
        char two[3];
        // Upper case here, unlike the lower-case CRC-32 and SHA-1 of the helpers, and the entry
        // must match all the same.
        std::snprintf(two, sizeof two, "%02X", b);
        md5Hex += two;
    }
    // Its entry will have the true size and CRC-32 but the SHA-1 of other bytes.
    const Bytes forged = randomBytes(1024, 8);
    writeText(dir / "digests.dat",
              "game ( name md5 rom ( name m size 2048 crc " + crcHex(md5Only) + " md5 " + md5Hex +
                  " ) )\ngame ( name forged rom ( name f size 1024 crc " + crcHex(forged) +
                  " sha1 " + sha1Hex(randomBytes(1024, 9)) + " ) )\n");
    const CliResult confirmed =
        runCli({"identify", "--dat", dir / "digests.dat", dump("m.bin", md5Only)});
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.out;
    EXPECT_NE(confirmed.out.find("(confirmed by MD5: the DAT has no SHA-1)"), std::string::npos);
    // The CRC-32 alone is no match: the SHA-1 refutes it.
    const CliResult refuted =
        runCli({"identify", "--dat", dir / "digests.dat", dump("f.bin", forged)});
    EXPECT_EQ(refuted.exitCode, 1);
    EXPECT_NE(refuted.out.find("no match"), std::string::npos);
    EXPECT_NE(refuted.out.find("1 entries had a view's CRC-32 but not its SHA-1"),
              std::string::npos)
        << refuted.out;
}

TEST_F(IdentifyCli, ChipFilesAreMatchedTogether) {
    // The complement of `chips`, the second half of what chipsMerged interleaves. The DAT lists
    // only the merged image, so neither file matches by itself.
    Bytes inverse = chips;
    for (auto& b : inverse) {
        b = static_cast<std::uint8_t>(~b);
    }
    const std::string low = dump("u2.bin", inverse);
    const std::string high = dump("u1.bin", chips);
    // Given in the wrong order: the report gives them in the order that makes the entry.
    const CliResult r = runCli({"identify", "--dat", dats, low, high});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(high + " + " + low + ": \"Merged\" (Console 7) as their interleave"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("apply: morvane-cli interleave -o OUT " + high + " " + low),
              std::string::npos);
}

#ifndef _WIN32
// Chips identified together print their names in --json as every line does: readable, and
// where a name is not UTF-8, the exact bytes beside them.
TEST_F(IdentifyCli, ChipSetJsonGivesTheBytesOfNamesThatAreNotUtf8) {
    Bytes inverse = chips;
    for (auto& b : inverse) {
        b = static_cast<std::uint8_t>(~b);
    }
    // The byte 0xFF cannot occur in UTF-8, so this name has no exact form as a JSON string. The
    // escape ends at the dot, which is no hex digit.
    const std::string high = dump("u1\xff.bin", chips);
    const std::string low = dump("u2.bin", inverse);
    const CliResult r = runCli({"--json", "identify", "--dat", dats, high, low});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::optional<nlohmann::json> set;
    for (const std::string& line : outputLines(r.out)) {
        nlohmann::json parsed = nlohmann::json::parse(line);
        // Each output line is a JSON object of its own. The default of false passes over those
        // without the key.
        if (parsed.value("chip_set", false)) {
            set = parsed;
        }
    }
    ASSERT_TRUE(set.has_value()) << r.out;
    ASSERT_TRUE(set->contains("sources_bytes")) << set->dump();
    ASSERT_EQ((*set)["sources_bytes"].size(), 2U);
    std::string highHex;
    for (const char c : high) {
        char two[3];
        // Without the cast a signed char would be widened with its sign: 0x80 would become
        // FFFFFF80 and be cut to "FF" by the buffer.
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        highHex += two;
    }
    EXPECT_EQ((*set)["sources_bytes"][0], highHex);
}
#endif

TEST_F(IdentifyCli, ACollectionOnEveryCoreReportsAsOneByOne) {
    std::vector<std::string> files;
    std::string alone;
    for (unsigned k = 0; k < 24; ++k) {
        // The files take turns: eight copies of `image`, eight of `other` and eight random ones of
        // differing lengths, which match nothing and make the joint run exit with 1.
        const Bytes bytes = k % 3 == 0 ? image : k % 3 == 1 ? other : randomBytes(4096 + k, k);
        std::string name = "f";
        name += std::to_string(k);
        files.push_back(dump(name, bytes));
        alone += runCli({"identify", "--dat", dats, files.back()}).out;
    }
    std::vector<std::string> args = {"identify", "--dat", dats};
    args.insert(args.end(), files.begin(), files.end());
    const CliResult all = runCli(args);
    EXPECT_EQ(all.exitCode, 1);
    // The texts must be equal as a whole, so the reports have to come out in the order of the
    // arguments, whichever file is finished first.
    EXPECT_EQ(all.out, alone);
}

} // namespace
} // namespace morvane
