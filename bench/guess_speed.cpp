// The byte-order guess's time on a large file: reads the sample plan's extents and judges them,
// as the command does, and prints the time, the bytes read and the peak memory.
//   morvane_guess_speed FILE

#include "ops/guess/guess.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/resource.h>

namespace guess = morvane::ops::guess;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t size = std::filesystem::file_size(argv[1]);
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<std::span<const std::uint8_t>> parts;
    std::uint64_t read = 0;
    for (const guess::Extent& e : guess::samplePlan(size)) {
        buffers.emplace_back(e.length);
        in.seekg(static_cast<std::streamoff>(e.offset));
        in.read(reinterpret_cast<char*>(buffers.back().data()),
                static_cast<std::streamsize>(e.length));
        read += e.length;
    }
    for (const auto& b : buffers) {
        parts.emplace_back(b);
    }
    const guess::Judgement j = guess::judge(size, parts);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: %llu bytes, %llu read, %.3f s, peak memory %ld MiB, %s: %s\n", argv[1],
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(read),
                seconds, usage.ru_maxrss / 1024,
                j.answered() ? guess::transformId(j.ranking[0].transform).c_str() : "abstain",
                guess::reasonText(j).c_str());
    return 0;
}
