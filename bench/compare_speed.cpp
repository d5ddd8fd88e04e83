// The comparison run alone on two files (GOOD OTHER), reading them as the command line does:
// prints the rung and the seconds it took.
//
//   morvane_compare_speed GOOD OTHER

#include "run/compare_run.h"

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s GOOD OTHER\n", argv[0]);
        return 2;
    }
    try {
        morvane::SourceFile good = morvane::SourceFile::open(argv[1]);
        morvane::SourceFile other = morvane::SourceFile::open(argv[2]);
        morvane::SourceFile* sources[] = {&good, &other};
        const auto start = std::chrono::steady_clock::now();
        const morvane::run::RunReport report =
            morvane::run::runCompare(morvane::CompareJob{}, sources);
        const auto& details = std::any_cast<const morvane::run::CompareDetails&>(report.details);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf(
            "rung %d, %llu bytes differ, %.3f s\n", static_cast<int>(details.others[0].rung),
            static_cast<unsigned long long>(details.others[0].residual.differing), took.count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
