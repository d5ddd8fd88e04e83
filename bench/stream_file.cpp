// Runs one job through the streaming run into a result file and prints the time of each phase:
// the stream (read, transform, write) and the commit (flush, name, rename, directory flush).
//   morvane_stream_file CODE SOURCE RESULT [CHUNK_BYTES]

#include "io/result_file.h"
#include "io/source_file.h"
#include "run/words_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CODE SOURCE RESULT [CHUNK_BYTES]\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    try {
        morvane::WordJob job;
        job.code = static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 16));
        job.operands.data = 0xA55A;
        morvane::run::RunCallbacks callbacks;
        if (argc > 4) {
            callbacks.chunkBytes = std::strtoull(argv[4], nullptr, 10);
        }
        const auto start = Clock::now();
        morvane::SourceFile source = morvane::SourceFile::open(argv[2]);
        morvane::ResultFile result(argv[3], source.identity());
        const auto opened = Clock::now();
        const morvane::run::RunReport report =
            morvane::run::runWords(job, source, &result, callbacks);
        const auto streamed = Clock::now();
        result.commit();
        const auto committed = Clock::now();
        std::printf("%llu bytes: open %.1f ms, stream %.1f ms, commit %.1f ms\n",
                    static_cast<unsigned long long>(report.resultBytes), ms(opened - start),
                    ms(streamed - opened), ms(committed - streamed));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
