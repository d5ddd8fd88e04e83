#include "run/execute.h"

#include "run/chip_run.h"
#include "run/stream_run.h"

#include <variant>

namespace morvane::run {
namespace {

ChipCallbacks chipCallbacks(const RunCallbacks& callbacks) {
    return {callbacks.onOutput, callbacks.onProgress};
}

RunReport fromChips(const ChipReport& chips) {
    RunReport report;
    report.begin = chips.begin;
    report.end = chips.end;
    report.resultBytes = chips.resultBytes;
    return report;
}

ImagePart partOf(const ByteRange& range) {
    return {range.begin, range.end};
}

// NEWJOB: one overload that runs the job through its producer (chunk_io.h's pipeline).
RunReport run(const WordJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    StreamRequest request;
    request.jobCode = job.code;
    request.operands = job.operands;
    request.beginByte = job.block.begin;
    request.endByte = job.block.end;
    request.countChanges = callbacks.countChanges;
    request.chunkBytes = callbacks.chunkBytes;
    StreamCallbacks stream;
    if (callbacks.onOutput) {
        stream.onOutput = [&](std::span<const std::uint8_t> bytes) {
            callbacks.onOutput(0, bytes);
        };
    }
    stream.onProgress = callbacks.onProgress;
    const StreamReport words = streamJob(*sources[0], request, results[0], stream);
    RunReport report;
    report.begin = words.blockBegin;
    report.end = words.blockEnd;
    report.resultBytes = words.bytes;
    if (callbacks.countChanges) {
        report.wordsChanged = words.wordsChanged;
    }
    return report;
}

RunReport run(const SplitJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return fromChips(splitImage(*sources[0],
                                {job.ways, job.width, partOf(job.image), callbacks.chunkBytes},
                                results, chipCallbacks(callbacks)));
}

RunReport run(const InterleaveJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return fromChips(interleaveChips(sources, {job.width, callbacks.chunkBytes}, results[0],
                                     chipCallbacks(callbacks)));
}

RunReport run(const FitJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    FitRequest request;
    request.size = job.size;
    request.fill = job.fill;
    request.mirror = job.mirror;
    request.crop = job.crop;
    request.part = partOf(job.image);
    request.chunkBytes = callbacks.chunkBytes;
    return fromChips(fitImage(*sources[0], request, results[0], chipCallbacks(callbacks)));
}

} // namespace

RunReport execute(const JobSpec& job, std::span<SourceFile* const> sources,
                  std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    return std::visit([&](const auto& j) { return run(j, sources, results, callbacks); }, job);
}

} // namespace morvane::run
