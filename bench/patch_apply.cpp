// Applying a patch to a large ROM through the engine into a durable result file, timed:
//
//   morvane_patch_apply PATCH ROM RESULT
//   morvane_patch_apply --create ips|ips32|ups|bps|bps-linear|bps-best ORIGINAL MODIFIED PATCH
//
// prints the seconds from opening to the committed (flushed, named) result and the peak
// resident memory. bench/patch.sh makes the files and puts cp + sync and xdelta3 beside it.

#include "io/result_file.h"
#include "io/source_file.h"
#include "run/patch_run.h"

#include <any>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>

// Returns 0 once the result is committed, 1 when an exception derived from std::exception is
// caught, and 2 when the arguments fit neither form.
int main(int argc, char** argv) {
    // The count includes the program name. It is tested first, so argv[1] is read only when it
    // exists.
    if (argc == 6 && std::string(argv[1]) == "--create") {
        try {
            const std::string kind = argv[2];
            morvane::PatchCreateJob job;
            // The last branch takes plain bps, bps-linear and bps-best alike, along with any other
            // word; the search below tells them apart.
            job.kind = kind == "ips"     ? morvane::PatchKind::Ips
                       : kind == "ips32" ? morvane::PatchKind::Ips32
                       : kind == "ups"   ? morvane::PatchKind::Ups
                                         : morvane::PatchKind::Bps;
            job.search = kind == "bps-linear" ? morvane::PatchSearch::Linear
                         : kind == "bps-best" ? morvane::PatchSearch::Best
                                              : morvane::PatchSearch::Delta;
            const auto start = std::chrono::steady_clock::now();
            morvane::SourceFile original = morvane::SourceFile::open(argv[3]);
            morvane::SourceFile modified = morvane::SourceFile::open(argv[4]);
            morvane::ResultFile result(argv[5]);
            // Position gives each source its role: the original comes first, then the modified
            // file.
            morvane::SourceFile* sources[] = {&original, &modified};
            morvane::ByteSink* sinks[] = {&result};
            const auto report = morvane::run::createPatchFile(job, sources, sinks);
            // An exception before this point skips the commit. The clock is read afterwards, so
            // the flush is part of the time.
            result.commit();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            // Linux reports ru_maxrss in KiB, so 524288 prints as 512 MiB.
            std::printf("%.3f s %ld MiB %llu bytes\n", seconds, usage.ru_maxrss / 1024,
                        static_cast<unsigned long long>(report.result.bytes));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: morvane_patch_apply PATCH ROM RESULT\n");
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        morvane::SourceFile patch = morvane::SourceFile::open(argv[1]);
        morvane::SourceFile rom = morvane::SourceFile::open(argv[2]);
        morvane::ResultFile result(argv[3]);
        // Here the patch comes first and the ROM second.
        morvane::SourceFile* sources[] = {&patch, &rom};
        morvane::ByteSink* sinks[] = {&result};
        const morvane::run::RunReport run =
            morvane::run::runPatchApply(morvane::PatchApplyJob{}, sources, sinks, {});
        // The reference points into run.details, so run has to outlive it. A details object of
        // another type throws std::bad_any_cast, which the handler below catches before anything
        // is committed.
        const auto& report = std::any_cast<const morvane::run::PatchApplyReport&>(run.details);
        result.commit();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%.3f s %ld MiB %llu bytes via %s\n", seconds, usage.ru_maxrss / 1024,
                    static_cast<unsigned long long>(report.bytes), report.viewId.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
