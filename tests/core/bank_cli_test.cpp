// morvane-cli bank end to end, through the built program: each layout against the chip built
// byte by byte here, bank --split giving the images back, the selection table, and the refused
// layouts that write nothing.

#include "cli_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace morvane {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// "prefix" followed by k and "suffix" (built by appends: GCC 12 warns falsely of a literal
// joined to a number's text).
std::string numbered(const char* prefix, std::size_t k, const char* suffix = "") {
    std::string name(prefix);
    name.append(std::to_string(k)).append(suffix);
    return name;
}

Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 71 + (i >> 8) * 17) & 0xFF);
    }
    return bytes;
}

struct Placed {
    std::size_t bytes;
    std::size_t at; // where its bank begins
    std::size_t bank;
    bool mirror = false;
    bool swap = false;
};

// The chip the layout should give: every bank its image, repeated or filled (FF), words swapped.
Bytes expectedChip(std::size_t chip, const std::vector<Placed>& layout) {
    Bytes out(chip, 0xFF);
    for (std::size_t i = 0; i < layout.size(); ++i) {
        Bytes image = pattern(layout[i].bytes, static_cast<unsigned>(i));
        if (layout[i].swap) {
            for (std::size_t k = 0; k + 1 < image.size(); k += 2) {
                std::swap(image[k], image[k + 1]);
            }
        }
        for (std::size_t k = 0; k < layout[i].bank; ++k) {
            if (k < image.size() || layout[i].mirror) {
                out[layout[i].at + k] = image[k % image.size()];
            }
        }
    }
    return out;
}

TEST(BankCli, LayoutsGiveTheChipBuiltByteByByteAndSplitGivesTheBanksBack) {
    struct Case {
        const char* name;
        std::string size;
        std::size_t chip;
        std::vector<Placed> layout;
        std::vector<std::string> suffixes; // each IMAGE's text after its path
        Args options;
    };
    const Case cases[] = {
        {"two halves",
         "27C512",
         0x10000,
         {{0x8000, 0, 0x8000}, {0x8000, 0x8000, 0x8000}},
         {"", ""},
         {}},
        {"three in four banks, one mirrored",
         "27C512",
         0x10000,
         {{0x4000, 0, 0x4000}, {0x1000, 0x4000, 0x4000, true}, {0x3000, 0x8000, 0x4000}},
         {"", ":mirror", ""},
         {}},
        {"eight, words swapped",
         "27C322",
         0x400000,
         [] {
             std::vector<Placed> list;
             for (std::size_t k = 0; k < 8; ++k) {
                 list.push_back({0x80000, k * 0x80000, 0x80000, false, true});
             }
             return list;
         }(),
         Args(8, ""),
         {"--swap-word"}},
        {"offsets given",
         "0x2000",
         0x2000,
         {{0x1000, 0, 0x1000}, {0x800, 0x1000, 0x800}, {0x400, 0x1800, 0x800, true}},
         {"@0", "@0x1000", "@1800:mirror"},
         {}},
        {"one image swapped by its suffix",
         "27C256",
         0x8000,
         {{0x2000, 0, 0x4000, false, true}, {0x4000, 0x4000, 0x4000}},
         {":swap", ""},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Args args = {"bank", "--size", c.size, "-o", dir / "chip.bin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        for (std::size_t i = 0; i < c.layout.size(); ++i) {
            const std::string path = dir / numbered("img", i, ".bin");
            writeFile(path, pattern(c.layout[i].bytes, static_cast<unsigned>(i)));
            args.push_back(path + c.suffixes[i]);
        }
        const CliResult made = runCli(args);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const Bytes chip = expectedChip(c.chip, c.layout);
        EXPECT_EQ(readFile(dir / "chip.bin"), chip);

        // Chunks of the chip, in order, are the chip.
        Args chunked = args;
        chunked[4] = dir / "chunks";
        chunked.insert(chunked.begin() + 1, {"--chunk", numbered("", c.chip / 4 / 1024, "K")});
        if (c.chip / 4 >= 1024) {
            const CliResult chunks = runCli(chunked);
            ASSERT_EQ(chunks.exitCode, 0) << chunks.err;
            Bytes joined;
            for (int k = 0; k < 4; ++k) {
                const Bytes part =
                    readFile(dir / numbered("chunks.chunk", static_cast<std::size_t>(k)));
                joined.insert(joined.end(), part.begin(), part.end());
            }
            EXPECT_EQ(joined, chip);
        }

        // Equal banks cut back: each bank's bytes; an image that fills its bank is itself.
        const std::size_t banks = c.layout.size() <= 2 ? 2 : (c.layout.size() <= 4 ? 4 : 8);
        if (c.layout.front().at == 0 && c.layout.back().at + c.layout.back().bank == c.chip &&
            c.layout.front().bank * banks == c.chip) {
            const CliResult cut = runCli({"bank", "--split", "--size", c.size, "--banks",
                                          std::to_string(banks), dir / "chip.bin"});
            ASSERT_EQ(cut.exitCode, 0) << cut.err;
            for (std::size_t k = 0; k < banks; ++k) {
                const Bytes bank = readFile(dir / numbered("chip.bin.bank", k));
                EXPECT_TRUE(
                    std::equal(bank.begin(), bank.end(),
                               chip.begin() + static_cast<std::ptrdiff_t>(k * bank.size())));
            }
        }
    }
}

TEST(BankCli, TheTableNamesTheLinesThatSelectEachBank) {
    TempDir dir;
    for (int k = 0; k < 4; ++k) {
        writeFile(dir / numbered("k", static_cast<std::size_t>(k)),
                  pattern(0x4000, static_cast<unsigned>(k)));
    }
    const CliResult made = runCli({"bank", "--size", "27C512", "--active-low", "-o", dir / "sw.bin",
                                   dir / "k0", dir / "k1", dir / "k2", dir / "k3"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("A15=1 A14=0 (switches: A15 off, A14 on)  0x8000-0xBFFF  " +
                            (dir / "k2") + " (16384 bytes)"),
              std::string::npos)
        << made.out;

    // A 16-bit part counts words: two 1 MiB banks of a 27C160 are selected by A19.
    writeFile(dir / "a", pattern(0x100000, 1));
    writeFile(dir / "b", pattern(0x100000, 2));
    const CliResult wide =
        runCli({"--json", "bank", "--size", "27C160", "-o", dir / "w.bin", dir / "a", dir / "b"});
    ASSERT_EQ(wide.exitCode, 0) << wide.err;
    const auto report = nlohmann::json::parse(outputLines(wide.out).at(0));
    EXPECT_EQ(report["banks"][1]["lines"], nlohmann::json({{"A19", 1}}));
    EXPECT_EQ(report["banks"][1]["image_bytes"], 0x100000);
    EXPECT_EQ(report["banks"][0]["crc32"].get<std::string>().size(), 8u);

    // bank --split finds a bank that is a smaller image doubled.
    Bytes doubled = pattern(0x2000, 5);
    doubled.insert(doubled.end(), doubled.begin(), doubled.end());
    Bytes chip = pattern(0x4000, 6);
    chip.insert(chip.end(), doubled.begin(), doubled.end());
    writeFile(dir / "two", chip);
    const CliResult cut = runCli({"bank", "--split", "--size", "0x8000", dir / "two"});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_NE(cut.out.find("bank 1 (a 8192 bytes image repeated)"), std::string::npos) << cut.out;

    // A bank that no lines select is shown by its range, once.
    const CliResult odd = runCli(
        {"bank", "--size", "0x10000", "-o", dir / "r.bin", dir / "k0@0x800", dir / "k1@0x4800"});
    ASSERT_EQ(odd.exitCode, 0) << odd.err;
    EXPECT_NE(odd.out.find("\n  0x0800-0x47FF  " + (dir / "k0") + " ("), std::string::npos)
        << odd.out;
}

TEST(BankCli, ANameThatHoldsASuffixIsTheFileItNames) {
    TempDir dir;
    const Bytes image = pattern(0x1000, 1);
    writeFile(dir / "rom:mirror", image);
    writeFile(dir / "v2@4000", image);
    const std::pair<std::string, bool> cases[] = {
        {dir / "rom:mirror", false},       // the file as it is
        {dir / "rom:mirror:mirror", true}, // that file, repeated
        {dir / "v2@4000:mirror", true},    // a file with an @ in its name, repeated
    };
    for (const auto& [text, mirrored] : cases) {
        SCOPED_TRACE(text);
        const CliResult made = runCli({"bank", "--size", "0x2000", "-o", dir / "out.bin", text});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        Bytes chip = image;
        chip.resize(0x2000, 0xFF);
        if (mirrored) {
            std::copy(image.begin(), image.end(), chip.begin() + 0x1000);
        }
        EXPECT_EQ(readFile(dir / "out.bin"), chip);
    }
}

TEST(BankCli, RefusedLayoutsSayWhyAndWriteNothing) {
    TempDir dir;
    writeFile(dir / "big", pattern(0x5000, 1));
    writeFile(dir / "small", pattern(0x3000, 2));
    writeFile(dir / "odd", pattern(0x101, 3));
    writeFile(dir / "blank", {});
    const std::string big = dir / "big";
    const std::string small = dir / "small";
    // Each refusal names the images by the paths given (one given twice by its place too).
    const std::pair<Args, std::string> cases[] = {
        {{big, small},
         big + " (20480 bytes) is larger than its bank (16384 bytes at 0x0000); a larger --size "
               "or fewer images make room"},
        {{small + ":mirror", small},
         ":mirror repeats " + small +
             " as image 1 (12288 bytes) whole, so its bank (16384 bytes) must be a multiple of it"},
        {{big + "@0", small + "@0x4000"},
         small + " at 0x4000 overlaps " + big +
             "; give them offsets (IMAGE@HEX) that keep them "
             "apart"},
        {{small + "@8000"}, small + "'s offset 0x8000 lies past the chip's 32768 bytes"},
        {{dir / "odd:swap"},
         dir / "odd" + std::string(" (257 bytes) is not whole 16-bit words, so --swap-word cannot "
                                   "swap it")},
        {{small, dir / "blank"}, dir / "blank" + std::string(" is empty")},
        {{"--ways", "3", small}, "not a multiple of 3 bytes (--ways 3 x --width 1)"},
    };
    for (const auto& [options, text] : cases) {
        Args args = {"bank", "--size", "27C256", "-o", dir / "out.bin"};
        args.insert(args.end(), options.begin(), options.end());
        const CliResult refused = runCli(args);
        EXPECT_EQ(refused.exitCode, 1) << text;
        EXPECT_NE(refused.err.find(text), std::string::npos) << refused.err;
        EXPECT_EQ(refused.err.find("image 2"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
        EXPECT_FALSE(fs::exists(dir / "out.bin.0"));
        // --json words it the same (on the line of each result), and a dry run refuses it too.
        args.push_back("--json");
        const CliResult json = runCli(args);
        EXPECT_EQ(json.exitCode, 1) << json.out;
        const nlohmann::json line = nlohmann::json::parse(json.out.substr(0, json.out.find('\n')));
        EXPECT_NE(line["error"].get<std::string>().find(text), std::string::npos) << json.out;
        args.push_back("--dry-run");
        EXPECT_EQ(runCli(args).exitCode, 1) << text;
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
    }
    // Usage errors.
    EXPECT_EQ(runCli({"bank", "--size", "27C256", dir / "small"}).exitCode, 2); // no -o
    EXPECT_EQ(runCli({"bank", "-o", dir / "o", dir / "small"}).exitCode, 2);    // no --size
    EXPECT_EQ(
        runCli({"bank", "--size", "27C256", "--chunk", "part", "-o", dir / "o", dir / "small"})
            .exitCode,
        2);
    // Several results have no one standard output.
    for (const Args& several : {Args{"--chunk", "8K"}, Args{"--ways", "2"}}) {
        Args args = {"bank", "--size", "27C256", "-o", "-", dir / "small"};
        args.insert(args.begin() + 1, several.begin(), several.end());
        const CliResult refused = runCli(args);
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        EXPECT_NE(refused.err.find("-o - writes one image"), std::string::npos) << refused.err;
    }
    // bank --split names its banks after IMAGE: standard input has no name to give.
    writeFile(dir / "chip", pattern(0x8000, 4));
    const CliResult piped =
        runCli({"bank", "--split", "--size", "27C256", "--out", dir.str(), "-"}, dir / "chip");
    EXPECT_EQ(piped.exitCode, 2) << piped.err;
    EXPECT_FALSE(fs::exists(dir / "-.bank0"));
    // A chip of one chunk is still OUT.chunk0.
    const CliResult one = runCli(
        {"bank", "--size", "27C256", "--chunk", "32K", "-o", dir / "one.bin", dir / "small"});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(readFile(dir / "one.bin.chunk0").size(), 0x8000u);
    EXPECT_FALSE(fs::exists(dir / "one.bin"));

    // A kept result names what was skipped.
    writeFile(dir / "kept.bin", pattern(0x10, 9));
    const CliResult kept = runCli(
        {"bank", "-n", "--size", "27C256", "-o", dir / "kept.bin", dir / "small", dir / "big"});
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_NE(kept.err.find("left as it is and the images skipped"), std::string::npos) << kept.err;
}

} // namespace
} // namespace morvane
