// VCDIFF against xdelta3, where it is installed: what `xdelta3 -e` writes (LZMA by default,
// uncompressed, without checksums or application header, several windows) is decoded here to
// what `xdelta3 -d` decodes, and a wrong source is refused as xdelta3 refuses it.

#include "ops/patch/patch_error.h"
#include "ops/patch/patch_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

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

Bytes applyHere(const Bytes& patch, const Bytes& source) {
    MemoryReader patchReader(patch);
    MemoryReader sourceReader(source);
    VectorOut out;
    applyPatch(readFacts(patchReader), patchReader, sourceReader, &out);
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
    struct Row {
        const char* options;
        bool ours; // decoded here (DJW and FGK are refused, naming the compressor)
    };
    for (const Row row : {Row{"", true}, Row{"-S none", true}, Row{"-S none -A -n", true},
                          Row{"-9", true}, Row{"-W 65536", true}, Row{"-S djw", false}}) {
        SCOPED_TRACE(row.options);
        const std::string patch = dir / "p.vcdiff";
        const std::string command = std::string("cd ") + dir.str() + " && xdelta3 -f -e " +
                                    row.options + " -s s.bin t.bin p.vcdiff";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Bytes bytes = morvane::testing_support::readFile(patch);
        if (!row.ours) {
            try {
                applyHere(bytes, source);
                ADD_FAILURE() << "decoded";
            } catch (const PatchError& e) {
                EXPECT_EQ(e.fault, PatchError::Fault::Unsupported);
                EXPECT_NE(std::string(e.what()).find("DJW"), std::string::npos) << e.what();
            }
            continue;
        }
        ASSERT_EQ(std::system(
                      (std::string("cd ") + dir.str() + " && xdelta3 -f -d -s s.bin p.vcdiff d.bin")
                          .c_str()),
                  0);
        const Bytes decoded = applyHere(bytes, source);
        EXPECT_EQ(decoded, morvane::testing_support::readFile(dir / "d.bin"));
        EXPECT_EQ(decoded, target);
        // A changed source byte inside a copied range: the window's Adler-32 says so.
        if (std::string(row.options).find("-n") == std::string::npos) {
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

} // namespace
