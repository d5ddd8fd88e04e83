// VCDIFF against xdelta3, where it is installed: what `xdelta3 -e` writes (LZMA by default,
// uncompressed, without checksums or application header, several windows, DJW and FGK Huffman
// sections) is decoded here to what `xdelta3 -d` decodes, a wrong source is refused as xdelta3
// refuses it, and a damaged Huffman-coded patch is refused or still gives the target.

#include "ops/patch/patch_error.h"
#include "ops/patch/patch_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace morvane::ops::patch;
using morvane::testing_support::Bytes;
using morvane::testing_support::TempDir;

bool haveXdelta3() {
    return std::system("command -v xdelta3 >/dev/null 2>&1") == 0;
}

Bytes applyHere(const Bytes& patch, const Bytes& source, ApplyOptions options = {}) {
    MemoryReader patchReader(patch);
    MemoryReader sourceReader(source);
    VectorOut out;
    applyPatch(readFacts(patchReader), patchReader, sourceReader, &out, options);
    return out.bytes();
}

Bytes image(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::size_t k = 0; k < size; ++k) {
        bytes[k] = static_cast<std::uint8_t>(k % 4096 < 2048 ? random() : k / 3);
    }
    return bytes;
}

// Text of random words: new to the source, so the patch carries it in its data section, where
// a Huffman coder has something to gain.
Bytes text(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const std::string letters = "etaoinshrdlucmfwypvbgkjqxz";
    Bytes bytes;
    while (bytes.size() < size) {
        const std::size_t word = 1 + random() % 9;
        for (std::size_t k = 0; k < word; ++k) {
            // Early letters far more often than late ones.
            const std::size_t pick = (random() % letters.size()) * (random() % letters.size());
            bytes.push_back(static_cast<std::uint8_t>(letters[pick / letters.size()]));
        }
        bytes.push_back(random() % 12 == 0 ? '\n' : ' ');
    }
    bytes.resize(size);
    return bytes;
}

// `source` with `inserted` bytes of text at 300000 (or in the middle of a smaller one) and a
// byte changed every `changeEvery` bytes.
Bytes edited(const Bytes& source, std::size_t inserted, std::size_t changeEvery) {
    Bytes target = source;
    const Bytes words = text(inserted, 5);
    target.insert(target.begin() +
                      static_cast<std::ptrdiff_t>(std::min<std::size_t>(300000, source.size() / 2)),
                  words.begin(), words.end());
    for (std::size_t k = changeEvery / 2; k < target.size(); k += changeEvery) {
        target[k] ^= 0x5A;
    }
    return target;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
            out.append(buffer, got);
        }
        pclose(pipe);
    }
    return out;
}

// How many windows of the patch xdelta3 says have a section compressed.
int compressedWindows(const std::string& patch) {
    const std::string headers = run("xdelta3 printhdrs " + patch);
    int windows = 0;
    for (std::size_t at = headers.find("delta indicator:"); at != std::string::npos;
         at = headers.find("delta indicator:", at + 1)) {
        const std::string line = headers.substr(at, headers.find('\n', at) - at);
        windows += line.find("COMP") != std::string::npos ? 1 : 0;
    }
    return windows;
}

TEST(PatchXdelta3, DecodesWhatXdelta3Encodes) {
    if (!haveXdelta3()) {
        GTEST_SKIP() << "xdelta3 is not installed";
    }
    const TempDir dir;
    const Bytes source = image(3 << 20, 1);
    Bytes target = source;
    // Text inserted (compressible: LZMA sections), a block moved, bytes changed, a tail added.
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    for (int k = 0; k < 1500; ++k) {
        target.insert(target.begin() + 1000000, text.begin(), text.end());
    }
    std::rotate(target.begin() + 100000, target.begin() + 200000, target.begin() + 400000);
    for (std::size_t k = 0; k < target.size(); k += 77777) {
        target[k] ^= 0xA5;
    }
    target.insert(target.end(), source.begin(), source.begin() + 5000);
    morvane::testing_support::writeFile(dir / "s.bin", source);
    morvane::testing_support::writeFile(dir / "t.bin", target);
    for (const char* options : {"", "-S none", "-S none -A -n", "-9", "-W 65536"}) {
        SCOPED_TRACE(options);
        const std::string patch = dir / "p.vcdiff";
        const std::string command = std::string("cd ") + dir.str() + " && xdelta3 -f -e " +
                                    options + " -s s.bin t.bin p.vcdiff";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Bytes bytes = morvane::testing_support::readFile(patch);
        ASSERT_EQ(std::system(
                      (std::string("cd ") + dir.str() + " && xdelta3 -f -d -s s.bin p.vcdiff d.bin")
                          .c_str()),
                  0);
        const Bytes decoded = applyHere(bytes, source);
        EXPECT_EQ(decoded, morvane::testing_support::readFile(dir / "d.bin"));
        EXPECT_EQ(decoded, target);
        // A changed source byte inside a copied range: the window's Adler-32 says so.
        if (std::string(options).find("-n") == std::string::npos) {
            Bytes wrong = source;
            wrong[2000000] ^= 1;
            EXPECT_THROW(applyHere(bytes, wrong), PatchError);
        }
        // A source too short for the windows' segments.
        const Bytes shorter(source.begin(), source.begin() + 1000000);
        try {
            applyHere(bytes, shorter);
            ADD_FAILURE() << "decoded";
        } catch (const PatchError& e) {
            EXPECT_EQ(e.fault, PatchError::Fault::SourceMismatch) << e.what();
        }
    }
}

TEST(PatchXdelta3, DecodesDjwAndFgkSections) {
    if (!haveXdelta3()) {
        GTEST_SKIP() << "xdelta3 is not installed";
    }
    const TempDir dir;
    const Bytes source = image(1 << 20, 2);
    const Bytes target = edited(source, 64 << 10, 100000);
    morvane::testing_support::writeFile(dir / "s.bin", source);
    morvane::testing_support::writeFile(dir / "t.bin", target);
    struct Row {
        const char* options;
        int windows; // with a compressed section, at least
        bool theirs; // xdelta3 reads it back
    };
    // -W: many windows, so that FGK's coders carry over from one to the next. With -W 16384
    // some sections are coded but stored (the coding saved too little), which xdelta3 3.0.11
    // cannot read back ("secondary decoder garbage"): there the target is the check.
    for (const Row row :
         {Row{"-S djw", 1, true}, Row{"-S djw -9", 1, true}, Row{"-S djw -W 65536", 2, true},
          Row{"-S djw -9 -n -A", 1, true}, Row{"-S fgk", 1, true}, Row{"-S fgk -9", 1, true},
          Row{"-S fgk -W 65536", 2, true}, Row{"-S fgk -W 16384", 2, false}}) {
        SCOPED_TRACE(row.options);
        const std::string patch = dir / "p.vcdiff";
        ASSERT_EQ(std::system((std::string("cd ") + dir.str() + " && xdelta3 -f -e " + row.options +
                               " -s s.bin t.bin p.vcdiff")
                                  .c_str()),
                  0);
        EXPECT_GE(compressedWindows(patch), row.windows);
        const bool theirs = std::system((std::string("cd ") + dir.str() +
                                         " && xdelta3 -f -d -s s.bin p.vcdiff d.bin 2>/dev/null")
                                            .c_str()) == 0;
        EXPECT_TRUE(theirs || !row.theirs);
        const Bytes bytes = morvane::testing_support::readFile(patch);
        const Bytes decoded = applyHere(bytes, source);
        if (theirs) {
            EXPECT_EQ(decoded, morvane::testing_support::readFile(dir / "d.bin"));
        }
        EXPECT_EQ(decoded, target);
        if (std::string(row.options).find("-n") == std::string::npos) {
            Bytes wrong = source;
            wrong[700000] ^= 1;
            EXPECT_THROW(applyHere(bytes, wrong), PatchError);
        }
    }
}

// Every cut and many single-bit flips of a real DJW and a real FGK patch: each is refused with
// a PatchError, or decodes to the target (a flip in what the decoder skips) or, when cut at a
// window's end, to the start of it. Nothing else: no other exception, no read out of range
// (the sanitizer build runs this too).
TEST(PatchXdelta3, DamagedHuffmanPatchesAreRefused) {
    if (!haveXdelta3()) {
        GTEST_SKIP() << "xdelta3 is not installed";
    }
    const TempDir dir;
    const Bytes source = image(48 << 10, 3);
    const Bytes target = edited(source, 6 << 10, 1000);
    morvane::testing_support::writeFile(dir / "s.bin", source);
    morvane::testing_support::writeFile(dir / "t.bin", target);
    for (const char* options : {"-S djw -W 16384", "-S fgk -W 16384"}) {
        SCOPED_TRACE(options);
        const std::string patch = dir / "p.vcdiff";
        ASSERT_EQ(std::system((std::string("cd ") + dir.str() + " && xdelta3 -f -e " + options +
                               " -s s.bin t.bin p.vcdiff")
                                  .c_str()),
                  0);
        ASSERT_GE(compressedWindows(patch), 2);
        const Bytes bytes = morvane::testing_support::readFile(patch);
        ASSERT_EQ(applyHere(bytes, source), target);
        int refused = 0;
        int wrong = 0;
        // The least history the result keeps: these windows read none of it.
        ApplyOptions options;
        options.historyBytes = 1;
        const auto check = [&](const Bytes& damaged, bool cut) {
            try {
                const Bytes result = applyHere(damaged, source, options);
                const bool fits =
                    cut ? std::equal(result.begin(), result.end(), target.begin(),
                                     target.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(result.size(), target.size())))
                        : result == target;
                wrong += fits && result.size() <= target.size() ? 0 : 1;
            } catch (const PatchError&) {
                ++refused;
            }
        };
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            check(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)), true);
        }
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            Bytes flipped = bytes;
            flipped[at] ^= static_cast<std::uint8_t>(1u << (at * 5 % 8));
            check(flipped, false);
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(refused, static_cast<int>(bytes.size())); // most cuts and flips
    }
}

} // namespace
