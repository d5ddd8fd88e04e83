#include "run/execute.h"

#include "run/bank_run.h"
#include "run/checksum_run.h"
#include "run/chips_run.h"
#include "run/chunk_io.h"
#include "run/compare_run.h"
#include "run/guess_run.h"
#include "run/identify/identify_job.h"
#include "run/lines_run.h"
#include "run/patch_run.h"
#include "run/records/convert_run.h"
#include "run/words_run.h"

#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

namespace morvane::run {
namespace {

// Whether a job reads its source at positions, or twice (a value computed over the source before
// its result is written): a stream is then spooled before it runs. NEWJOB: one overload.
// (reverse and lines spool a stream themselves, only when their block needs it.)
bool needsPositions(const WordJob&) {
    return false;
}
bool needsPositions(const SplitJob&) {
    return false;
}
bool needsPositions(const InterleaveJob&) {
    return false;
}
bool needsPositions(const FitJob&) {
    return false;
}
// convert copies the part as it is, so it measures the part first.
bool needsPositions(const ConvertJob&) {
    return true;
}
bool needsPositions(const LinesJob&) {
    return false;
}
bool needsPositions(const SumJob&) {
    return false;
}
bool needsPositions(const StampJob&) {
    return true;
}
bool needsPositions(const FixsumJob&) {
    return true;
}
bool needsPositions(const GuessJob&) {
    return true;
}
bool needsPositions(const IdentifyJob&) {
    return true;
}
// A patch, a ROM and the two images a patch is made of are read at positions.
bool needsPositions(const PatchApplyJob&) {
    return true;
}
bool needsPositions(const PatchCreateJob&) {
    return true;
}
// bank measures its images before it writes and reads a mirrored one again.
bool needsPositions(const BankJob&) {
    return true;
}
bool needsPositions(const BankSplitJob&) {
    return true;
}
// compare reads its images more than once and at the places an explanation maps to; reads and
// verify read their sources side by side, and spool a stream like any other.
bool needsPositions(const CompareJob&) {
    return true;
}
bool needsPositions(const ReadsJob&) {
    return true;
}
bool needsPositions(const VerifyJob&) {
    return true;
}

// What a run is handed besides its job: the sources as the job reads them, the results' sinks,
// the callbacks, and the record text of a source read straight (a job that reads once in order).
struct RunInput {
    std::span<SourceFile* const> sources;
    std::span<ByteSink* const> results;
    const RunCallbacks& callbacks;
    const SourceDecoder* text = nullptr;

    SourceFile& source() const { return *sources[0]; }
    ByteSink* result() const { return results.empty() ? nullptr : results[0]; }
};

// NEWJOB: one overload that hands the job to its family's run.
RunReport run(const WordJob& job, const RunInput& in) {
    return runWords(job, in.source(), in.result(), in.callbacks);
}
RunReport run(const SplitJob& job, const RunInput& in) {
    return runSplit(job, in.source(), in.results, in.callbacks);
}
RunReport run(const InterleaveJob& job, const RunInput& in) {
    return runInterleave(job, in.sources, in.result(), in.callbacks);
}
RunReport run(const FitJob& job, const RunInput& in) {
    return runFit(job, in.source(), in.result(), in.callbacks);
}
RunReport run(const ConvertJob& job, const RunInput& in) {
    return runConvert(job, in.source(), in.text, in.result(), in.callbacks);
}
RunReport run(const LinesJob& job, const RunInput& in) {
    return runLines(job, in.source(), in.result(), in.callbacks);
}
RunReport run(const SumJob& job, const RunInput& in) {
    return runSum(job, in.source(), in.callbacks);
}
RunReport run(const StampJob& job, const RunInput& in) {
    return runStamp(job, in.source(), in.result(), in.callbacks);
}
RunReport run(const FixsumJob& job, const RunInput& in) {
    return runFixsum(job, in.source(), in.result(), in.callbacks);
}
RunReport run(const GuessJob& job, const RunInput& in) {
    return runGuess(job, in.source(), in.result(), in.callbacks);
}
RunReport run(const IdentifyJob& job, const RunInput& in) {
    return runIdentify(job, in.source(), in.result(), in.callbacks);
}
RunReport run(const PatchApplyJob& job, const RunInput& in) {
    return runPatchApply(job, in.sources, in.results, in.callbacks);
}
RunReport run(const PatchCreateJob& job, const RunInput& in) {
    return runPatchCreate(job, in.sources, in.result(), in.callbacks);
}
RunReport run(const BankJob& job, const RunInput& in) {
    return runBank(job, in.sources, in.results, in.callbacks);
}
RunReport run(const BankSplitJob& job, const RunInput& in) {
    return runBankSplit(job, in.source(), in.results, in.callbacks);
}
RunReport run(const CompareJob& job, const RunInput& in) {
    return runCompare(job, in.sources, in.callbacks);
}
RunReport run(const ReadsJob& job, const RunInput& in) {
    return runReads(job, in.sources, in.result(), in.callbacks);
}
RunReport run(const VerifyJob& job, const RunInput& in) {
    return runVerify(job, in.sources, in.callbacks);
}

} // namespace

RunReport execute(const JobSpec& job, std::span<SourceFile* const> sources,
                  std::span<ByteSink* const> results, const RunCallbacks& callbacks,
                  const Forms& forms) {
    // A record text read straight by a job that reads its image once, in order: no spool.
    const bool straight = forms.from && readsOnceInOrder(job) && sources.size() == 1;
    // Sources decoded (or streams spooled) into temporaries that live for the run; convert takes
    // its image straight from the decoder.
    std::vector<std::unique_ptr<Spool>> spools;
    std::vector<SourceFile*> read(sources.begin(), sources.end());
    const bool positions = std::visit([](const auto& j) { return needsPositions(j); }, job);
    if (!straight) {
        for (SourceFile*& source : read) {
            if (forms.from) {
                SourceFile& raw = *source;
                spools.push_back(std::make_unique<Spool>(
                    [&](ByteSink& image) { forms.from->decode(raw, image); }, raw.path()));
                source = &spools.back()->file();
            } else if (positions && !source->seekable()) {
                spools.push_back(std::make_unique<Spool>(*source));
                source = &spools.back()->file();
            }
        }
    }
    std::vector<std::unique_ptr<EncodingSink>> encoders;
    std::vector<ByteSink*> written(results.begin(), results.end());
    if (forms.to) {
        for (std::size_t k = 0; k < written.size(); ++k) {
            if (written[k] != nullptr) {
                encoders.push_back(forms.to->encode(*written[k], k));
                written[k] = encoders.back().get();
            }
        }
    }
    const RunInput input{read, written, callbacks, straight ? forms.from.get() : nullptr};
    RunReport report = std::visit([&](const auto& j) { return run(j, input); }, job);
    for (const std::unique_ptr<EncodingSink>& encoder : encoders) {
        encoder->finish();
    }
    return report;
}

} // namespace morvane::run
