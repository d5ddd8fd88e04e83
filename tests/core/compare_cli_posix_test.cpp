// compare and verify end to end: each OTHER is made from GOOD by an existing job, compare must
// name the rung, and the commands it prints, run in a shell as printed, must make OTHER from
// GOOD and GOOD back from OTHER byte for byte. Then the exit codes, the words of a read-back,
// several reads and their majority.

#include "cli_test_support.h"
#include "compare_faults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

namespace morvane {
namespace {

using namespace testing_support;
using Args = std::vector<std::string>;
using Json = nlohmann::json;

constexpr int kDifferent = 1;

// Runs a printed command line in `dir`, morvane-cli being the program under test (first on
// PATH, by a link of that name).
int runPrinted(const std::string& line, const TempDir& dir) {
    const std::string bin = dir / "bin";
    std::filesystem::create_directories(bin);
    if (!std::filesystem::exists(bin + "/morvane-cli")) {
        std::filesystem::create_symlink(MORVANE_CLI_PATH, bin + "/morvane-cli");
    }
    const std::string script = "PATH=" + shellQuoted(bin) + ":\"$PATH\"; cd " +
                               shellQuoted(dir.str()) + " && " + line + " >/dev/null 2>&1";
    const int status = std::system(("sh -c " + shellQuoted(script)).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct MadeCase {
    const char* name;
    Args make; // the job that makes other.bin from good.bin (-o other.bin good.bin follow)
    const char* rung;
    const char* transform = nullptr; // where the rung names one
};

TEST(CompareCli, PrintedCommandsMakeEachImageFromTheOther) {
    const MadeCase cases[] = {
        {"words swapped", {"swap", "--word"}, "byte-order", "swap16"},
        {"longs reversed", {"swap", "--long"}, "byte-order", "rev32"},
        {"data lines and a key",
         {"lines", "--to-chip", "--data-bits", "3,1,2,0,7-4", "--xor", "C3"},
         "data-lines"},
        {"16 data lines that swap bytes",
         {"lines", "--to-chip", "--word", "--data-bits", "7-0,15-8"},
         "byte-order",
         "swap16"},
        {"16 data lines",
         {"lines", "--to-chip", "--word", "--data-bits", "8-15,7-0"},
         "data-lines"},
        {"address lines",
         {"lines", "--to-chip", "--swap", "A14,A15", "--swap", "A0,A3"},
         "address-lines"},
        {"address lines by wiring",
         {"lines", "--to-chip", "--wire", "A1=A9,A9=A12,A12=A1"},
         "address-lines"},
        {"both",
         {"lines", "--to-chip", "--data-bits", "0-7", "--address-bits", "14,15,13-0"},
         "lines"},
        {"overdump", {"fit", "--mirror", "--size", "20000"}, "mapping"},
        {"a part", {"fit", "--begin", "2000", "--end", "6000", "--size", "4000"}, "mapping"},
    };
    const Bytes good = codeLike(0x10000, 11);
    for (const MadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "good.bin", good);
        Args make = c.make;
        make.insert(make.end(), {"-o", dir / "other.bin", dir / "good.bin"});
        ASSERT_EQ(runCli(make).exitCode, 0);
        const Bytes other = readFile(dir / "other.bin");

        const CliResult r = runCli({"compare", "--json", dir / "good.bin", dir / "other.bin"});
        ASSERT_EQ(r.exitCode, kDifferent) << r.err;
        const Json report = Json::parse(r.out);
        EXPECT_EQ(report["rung"], c.rung);
        if (c.transform) {
            EXPECT_EQ(report["transform"], c.transform);
        }
        EXPECT_EQ(report["remains"]["differing"], 0);
        ASSERT_TRUE(report["commands"]["to_other"].is_string());
        ASSERT_EQ(runPrinted(report["commands"]["to_other"], dir), 0)
            << report["commands"]["to_other"];
        EXPECT_EQ(readFile(dir / "other.bin.made"), other) << report["commands"]["to_other"];
        if (report["commands"]["to_good"].is_string()) {
            ASSERT_EQ(runPrinted(report["commands"]["to_good"], dir), 0);
            EXPECT_EQ(readFile(dir / "other.bin.good"), good) << report["commands"]["to_good"];
        } else {
            EXPECT_STREQ(c.name, "a part"); // the rest of GOOD was never read
        }
    }
}

TEST(CompareCli, ReportsEachOtherAndExitsByWhetherAllAreIdentical) {
    TempDir dir;
    const Bytes good = codeLike(0x8000, 2);
    writeFile(dir / "good.bin", good);
    writeFile(dir / "same.bin", good);
    writeFile(dir / "bad.bin", flips(good, 9, false, 4));

    const CliResult same = runCli({"compare", dir / "good.bin", dir / "same.bin"});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("identical"), std::string::npos) << same.out;

    const CliResult both =
        runCli({"compare", "--json", dir / "good.bin", dir / "same.bin", dir / "bad.bin"});
    EXPECT_EQ(both.exitCode, kDifferent);
    const std::vector<std::string> lines = outputLines(both.out);
    ASSERT_EQ(lines.size(), 2u) << both.out;
    EXPECT_EQ(Json::parse(lines[0])["rung"], "identical");
    const Json bad = Json::parse(lines[1]);
    EXPECT_EQ(bad["source"], dir / "bad.bin");
    EXPECT_EQ(bad["rung"], "different");
    EXPECT_EQ(bad["remains"]["differing"], 9);
    EXPECT_EQ(bad["remains"]["faults"][0]["class"], "only-0-to-1");
    EXPECT_EQ(bad["remains"]["faults"][0]["count"], 9);

    // OTHER on standard input is named so, and what its commands make goes to standard output.
    ASSERT_EQ(runCli({"swap", "--word", "-o", dir / "swapped.bin", dir / "good.bin"}).exitCode, 0);
    const CliResult piped = runCli({"compare", dir / "good.bin", "-"}, dir / "swapped.bin");
    EXPECT_EQ(piped.out.rfind("standard input: is " + (dir / "good.bin"), 0), 0u) << piped.out;
    const CliResult pipedJson =
        runCli({"compare", "--json", dir / "good.bin", "-"}, dir / "swapped.bin");
    EXPECT_EQ(Json::parse(pipedJson.out)["commands"]["to_good"], "morvane-cli swap --word -o - -");

    // An odd size: the words' order is named, with no job to make it and nothing lacking.
    Bytes odd(good.begin(), good.end() - 1);
    writeFile(dir / "odd.bin", odd);
    for (std::size_t i = 0; i + 1 < odd.size(); i += 2) {
        std::swap(odd[i], odd[i + 1]);
    }
    writeFile(dir / "odd-swapped.bin", odd);
    const CliResult oddly = runCli({"compare", dir / "odd.bin", dir / "odd-swapped.bin"});
    EXPECT_NE(oddly.out.find("swap16"), std::string::npos) << oddly.out;
    EXPECT_EQ(oddly.out.find("morvane-cli swap"), std::string::npos) << oddly.out;
    EXPECT_EQ(oddly.out.find("lacks part"), std::string::npos) << oddly.out;

    // The part compared, at the files' own addresses.
    const CliResult part = runCli(
        {"compare", "--json", "--begin", "100", "--end", "200", dir / "good.bin", dir / "bad.bin"});
    const Json inPart = Json::parse(part.out);
    EXPECT_EQ(inPart["remains"]["begin"], 0x100);
    EXPECT_EQ(inPart["remains"]["end"], 0x200);
    for (const Json& first : inPart["remains"]["first"]) {
        EXPECT_GE(first["address"].get<int>(), 0x100);
        EXPECT_LT(first["address"].get<int>(), 0x200);
    }

    EXPECT_EQ(runCli({"compare", dir / "good.bin"}).exitCode, 2);
    EXPECT_EQ(runCli({"compare", "-o", dir / "x", dir / "good.bin", dir / "bad.bin"}).exitCode, 2);
    EXPECT_EQ(runCli({"verify", dir / "good.bin"}).exitCode, 2);
    // As cmp: a FILE that cannot be read is no answer.
    EXPECT_EQ(runCli({"compare", dir / "good.bin", dir / "missing.bin"}).exitCode, 2);
    EXPECT_EQ(runCli({"verify", dir / "missing.bin", dir / "good.bin"}).exitCode, 2);
    // An empty FILE, or one that ends before --begin, is the one named, wherever it stands.
    writeFile(dir / "empty.bin", {});
    writeFile(dir / "short.bin", Bytes(0x100, 0));
    struct Named {
        Args args;
        std::string path;
        int exitCode = 2; // --reads: 1, its run having failed
    };
    const Named named[] = {
        {{"compare", dir / "good.bin", dir / "same.bin", dir / "empty.bin"}, dir / "empty.bin"},
        {{"compare", "--begin", "200", dir / "good.bin", dir / "short.bin"}, dir / "short.bin"},
        {{"verify", dir / "good.bin", dir / "empty.bin"}, dir / "empty.bin"},
        {{"compare", "--reads", "--dry-run", dir / "good.bin", dir / "empty.bin", dir / "same.bin"},
         dir / "empty.bin",
         kDifferent},
    };
    for (const auto& [args, path, exitCode] : named) {
        const CliResult refused = runCli(args);
        EXPECT_EQ(refused.exitCode, exitCode);
        EXPECT_EQ(refused.err.find(path), std::string("morvane-cli: ").size()) << refused.err;
    }
}

TEST(CompareCli, VerifySaysBufferAndDeviceAndWhetherTheChipTakesTheImage) {
    TempDir dir;
    const Bytes image = codeLike(0x4000, 5);
    Bytes device = image;
    device[0x123] = static_cast<std::uint8_t>(image[0x123] & 0x0F); // bits not yet programmed...
    device[0x124] = 0xFF;                                           // ...an erased byte
    writeFile(dir / "image.bin", image);
    writeFile(dir / "device.bin", device);
    writeFile(dir / "erased.bin", Bytes(image.size(), 0xFF));

    const CliResult r = runCli({"verify", dir / "image.bin", dir / "device.bin"});
    EXPECT_EQ(r.exitCode, kDifferent);
    EXPECT_NE(r.out.find("Buffer"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Device"), std::string::npos) << r.out;
    EXPECT_EQ(runCli({"verify", dir / "image.bin", dir / "image.bin"}).exitCode, 0);

    // A blank chip takes anything; a chip with a bit at 0 that the image has at 1 does not.
    EXPECT_EQ(runCli({"verify", "--can-program", dir / "image.bin", dir / "erased.bin"}).exitCode,
              0);
    const CliResult blocked =
        runCli({"verify", "--json", "--can-program", dir / "image.bin", dir / "device.bin"});
    const Json check = Json::parse(blocked.out);
    EXPECT_EQ(blocked.exitCode, image[0x123] & 0xF0 ? kDifferent : 0);
    EXPECT_EQ(check["program"]["can_program"], (image[0x123] & 0xF0) == 0);

    // A Device smaller than the Buffer neither verifies nor takes the image, even where the
    // part it holds agrees.
    writeFile(dir / "small.bin", Bytes(image.begin(), image.begin() + 0x2000));
    const CliResult small = runCli({"verify", dir / "image.bin", dir / "small.bin"});
    EXPECT_EQ(small.exitCode, kDifferent);
    EXPECT_EQ(small.out.find("Verify OK"), std::string::npos) << small.out;
    const CliResult room =
        runCli({"verify", "--json", "--can-program", dir / "image.bin", dir / "small.bin"});
    EXPECT_EQ(room.exitCode, kDifferent) << room.out;
    EXPECT_EQ(Json::parse(room.out)["program"]["can_program"], false);
    EXPECT_NE(runCli({"verify", "--can-program", dir / "image.bin", dir / "small.bin"})
                  .out.find("smaller than the Buffer"),
              std::string::npos);
}

TEST(CompareCli, ReadsGiveTheMajorityAndRefuseATie) {
    TempDir dir;
    const Bytes good = randomBytes(0x2000, 8);
    Bytes second = good, third = good;
    second[0x10] ^= 0x01;
    third[0x1FFF] ^= 0x80;
    writeFile(dir / "r1.bin", good);
    writeFile(dir / "r2.bin", second);
    writeFile(dir / "r3.bin", third);

    const CliResult r =
        runCli({"compare", "--reads", "--json", dir / "r1.bin", dir / "r2.bin", dir / "r3.bin"});
    EXPECT_EQ(r.exitCode, kDifferent) << r.err;
    const Json report = Json::parse(r.out);
    EXPECT_EQ(report["consistent"], false);
    EXPECT_EQ(report["unstable"], 2);
    EXPECT_EQ(readFile(dir / "r1.bin.maj"), good);

    const CliResult same =
        runCli({"compare", "--reads", "-o", dir / "m.bin", dir / "r1.bin", dir / "r1.bin"});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("consistent"), std::string::npos);
    EXPECT_EQ(readFile(dir / "m.bin"), good);

    const CliResult tie =
        runCli({"compare", "--reads", "-o", dir / "t.bin", dir / "r1.bin", dir / "r2.bin"});
    EXPECT_EQ(tie.exitCode, kDifferent);
    EXPECT_NE(tie.err.find("0x10"), std::string::npos) << tie.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "t.bin"));
}

} // namespace
} // namespace morvane
