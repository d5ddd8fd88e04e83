// The two passes' shuffles of address lines in memory, one 16 MiB chunk on one thread, beside a
// plain copy of it: how far the register tiles are from memory's speed.
//
//     morvane_lines_shuffle [LINES] [ROUNDS]     # LINES reversed (28 by default)

#include "io/aligned_buffer.h"
#include "io/platform.h"
#include "ops/lines/address_passes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace morvane::ops;

namespace {

template <typename Work> double median(int rounds, Work work) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const unsigned n = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 28;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    constexpr unsigned kChunkLines = 24;
    constexpr unsigned kPieceLines = 22;
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    std::vector<unsigned> reversed(n);
    for (unsigned k = 0; k < n; ++k) {
        reversed[k] = n - 1 - k;
    }
    const AddressLines lines(reversed);
    const AddressPasses passes(lines, kChunkLines, kPieceLines);
    const std::size_t bytes = std::size_t{1} << kChunkLines;
    // As the run's chunk buffers: aligned to, and advised as, huge pages.
    const morvane::AlignedBuffer inBuffer(bytes, kHugePage);
    const morvane::AlignedBuffer outBuffer(bytes, kHugePage);
    morvane::platform::adviseHugePages(inBuffer.data(), bytes);
    morvane::platform::adviseHugePages(outBuffer.data(), bytes);
    const std::span<std::uint8_t> in(inBuffer.data(), bytes);
    const std::span<std::uint8_t> out(outBuffer.data(), bytes);
    std::memset(out.data(), 2, bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        in[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    }
    const double copy = median(rounds, [&] { std::memcpy(out.data(), in.data(), bytes); });
    const double first = median(rounds, [&] { passes.first().apply(in.data(), 0, out); });
    const double second = median(rounds, [&] {
        for (std::size_t piece = 0; piece < bytes; piece += std::size_t{1} << kPieceLines) {
            passes.second().apply(in.data(), piece,
                                  {out.data() + piece, std::size_t{1} << kPieceLines});
        }
    });
    const double mib = static_cast<double>(bytes) / (1 << 20);
    std::printf("%u lines reversed, 16 MiB chunk, one thread (MiB/s): memcpy %.0f, first pass "
                "%.0f (tiles: %s), second pass %.0f (tiles: %s)\n",
                n, mib / copy, mib / first, passes.first().tiles(kChunkLines) ? "yes" : "no",
                mib / second, passes.second().tiles(kPieceLines) ? "yes" : "no");
}
