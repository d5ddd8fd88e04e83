// BPS and IPS creation on a generated image, in memory: the patch sizes and times of each
// writer, for comparison with xdelta3 (bench/patch.sh runs both). The image is the one the
// design's figures were measured on: random 4 KiB blocks, erased blocks and near-copies of
// earlier blocks; the change: 256 scattered bytes, 64 KiB inserted, 64 KiB dropped 8 MiB later.
//
//   morvane_patch_create [MIB] [DIR]   with DIR: also writes DIR/original.bin, DIR/modified.bin

#include "ops/patch/patch_create.h"
#include "ops/patch/byte_io.h"
#include "ops/patch/patch_format.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace morvane::ops::patch;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes romLike(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    Bytes image;
    image.reserve(size);
    constexpr std::size_t kBlock = 4096;
    while (image.size() < size) {
        const unsigned kind = random() % 3;
        const std::size_t at = image.size();
        image.resize(at + kBlock);
        if (kind == 0 && at >= kBlock) {
            const std::size_t from = random() % (at - kBlock + 1);
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(from), kBlock,
                        image.begin() + static_cast<std::ptrdiff_t>(at));
            for (int k = 0; k < 8; ++k) {
                image[at + random() % kBlock] = static_cast<std::uint8_t>(random());
            }
        } else if (kind == 1) {
            std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), kBlock, 0xFF);
        } else {
            for (std::size_t k = 0; k < kBlock; ++k) {
                image[at + k] = static_cast<std::uint8_t>(random());
            }
        }
    }
    image.resize(size);
    return image;
}

Bytes changed(const Bytes& s) {
    std::mt19937_64 random(2);
    Bytes t = s;
    for (int k = 0; k < 256; ++k) {
        t[random() % t.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    }
    const std::size_t insertAt = t.size() / 4;
    Bytes inserted(65536);
    for (auto& byte : inserted) {
        byte = static_cast<std::uint8_t>(random());
    }
    t.insert(t.begin() + static_cast<std::ptrdiff_t>(insertAt), inserted.begin(), inserted.end());
    const std::size_t dropAt = insertAt + (std::size_t{8} << 20);
    if (dropAt + 65536 < t.size()) {
        t.erase(t.begin() + static_cast<std::ptrdiff_t>(dropAt),
                t.begin() + static_cast<std::ptrdiff_t>(dropAt + 65536));
    }
    return t;
}

void save(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const Bytes s = romLike(mib << 20, 1);
    const Bytes t = changed(s);
    if (argc > 2) {
        save(std::string(argv[2]) + "/original.bin", s);
        save(std::string(argv[2]) + "/modified.bin", t);
    }
    MemoryReader a(s);
    MemoryReader b(t);
    struct Row {
        const char* name;
        CreateFormat format;
        BpsMode mode;
    };
    for (const Row row : {Row{"bps delta", CreateFormat::Bps, BpsMode::Delta},
                          Row{"bps best", CreateFormat::Bps, BpsMode::Best},
                          Row{"bps linear", CreateFormat::Bps, BpsMode::Linear},
                          Row{"ups", CreateFormat::Ups, BpsMode::Linear}}) {
        CreateOptions options;
        options.format = row.format;
        options.mode = row.mode;
        VectorOut out;
        const auto start = std::chrono::steady_clock::now();
        createPatch(a, b, out, options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Checked: the patch gives MODIFIED back.
        MemoryReader patch(out.bytes());
        VectorOut result;
        ApplyOptions whole; // in memory: the whole result stays readable
        whole.historyBytes = t.size();
        applyPatch(readFacts(patch), patch, a, &result, whole);
        std::printf("%-11s %10zu bytes %7.3f s %s\n", row.name, out.bytes().size(), seconds,
                    result.bytes() == t ? "ok" : "WRONG");
    }
    return 0;
}
