#include "run/execute.h"

#include "run/checksum_run.h"
#include "run/chips_run.h"
#include "run/chunk_io.h"
#include "run/guess_run.h"
#include "run/lines_run.h"
#include "run/records/convert_run.h"
#include "run/words_run.h"

#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

namespace morvane::run {
namespace {

// Whether a job reads its source at positions, or twice (a value computed over the source before
// its result is written): a stream is then spooled before it runs. NEWJOB: true where it does.
// (reverse and lines spool a stream themselves, only when their block needs it.)
bool needsPositions(const auto&) {
    return false;
}
// convert copies the part as it is, so it measures the part first.
bool needsPositions(const ConvertJob&) {
    return true;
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

ByteSink* first(std::span<ByteSink* const> results) {
    return results.empty() ? nullptr : results[0];
}

// NEWJOB: one overload that hands the job to its family's run.
RunReport run(const WordJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return runWords(job, *sources[0], first(results), callbacks);
}
RunReport run(const SplitJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return runSplit(job, *sources[0], results, callbacks);
}
RunReport run(const InterleaveJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return runInterleave(job, sources, first(results), callbacks);
}
RunReport run(const FitJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return runFit(job, *sources[0], first(results), callbacks);
}
RunReport run(const ConvertJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return runConvert(job, *sources[0], nullptr, first(results), callbacks);
}
RunReport run(const LinesJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return runLines(job, *sources[0], first(results), callbacks);
}
RunReport run(const SumJob& job, std::span<SourceFile* const> sources, std::span<ByteSink* const>,
              const RunCallbacks& callbacks) {
    return runSum(job, *sources[0], callbacks);
}
RunReport run(const StampJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return runStamp(job, *sources[0], first(results), callbacks);
}
RunReport run(const FixsumJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return runFixsum(job, *sources[0], first(results), callbacks);
}
RunReport run(const GuessJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return runGuess(job, *sources[0], first(results), callbacks);
}

} // namespace

RunReport execute(const JobSpec& job, std::span<SourceFile* const> sources,
                  std::span<ByteSink* const> results, const RunCallbacks& callbacks,
                  const Forms& forms) {
    const auto* convert = std::get_if<ConvertJob>(&job);
    const bool straight = forms.from && convert != nullptr && sources.size() == 1;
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
                    [&](ByteSink& image) { forms.from->decode(raw, image); }));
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
    RunReport report =
        straight ? runConvert(*convert, *read[0], forms.from.get(), first(written), callbacks)
                 : std::visit([&](const auto& j) { return run(j, read, written, callbacks); }, job);
    for (const std::unique_ptr<EncodingSink>& encoder : encoders) {
        encoder->finish();
    }
    return report;
}

} // namespace morvane::run
