#include "run/execute.h"

#include "run/checksum_run.h"
#include "run/chips_run.h"
#include "run/chunk_io.h"
#include "run/guess_run.h"
#include "run/lines_run.h"
#include "run/words_run.h"

#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

namespace morvane::run {
namespace {

// The callbacks of a run with one result, in the streaming runs' form.
StreamCallbacks oneResult(const RunCallbacks& callbacks) {
    StreamCallbacks stream;
    if (callbacks.onOutput) {
        stream.onOutput = [&callbacks](std::span<const std::uint8_t> bytes) {
            callbacks.onOutput(0, bytes);
        };
    }
    stream.onProgress = callbacks.onProgress;
    return stream;
}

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

ChecksumCallbacks checksumCallbacks(const RunCallbacks& callbacks) {
    ChecksumCallbacks checksum;
    if (callbacks.onOutput) {
        checksum.onOutput = [&callbacks](std::span<const std::uint8_t> bytes) {
            callbacks.onOutput(0, bytes);
        };
    }
    checksum.onProgress = callbacks.onProgress;
    checksum.chunkBytes = callbacks.chunkBytes;
    return checksum;
}

// NEWJOB: one overload that runs the job through its producer (chunk_io.h's pipeline).
RunReport run(const WordJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    StreamRequest request;
    request.jobCode = job.code;
    request.operands = job.operands;
    request.block = job.block;
    request.countChanges = callbacks.countChanges;
    request.chunkBytes = callbacks.chunkBytes;
    const StreamCallbacks stream = oneResult(callbacks);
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
    return fromChips(splitImage(*sources[0], {job.ways, job.width, job.image, callbacks.chunkBytes},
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
    request.part = job.image;
    request.chunkBytes = callbacks.chunkBytes;
    return fromChips(fitImage(*sources[0], request, results[0], chipCallbacks(callbacks)));
}

// The part copied as it is (the result's format is the encoder's business), through fit with
// the part's own size.
RunReport run(const ConvertJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    const std::uint64_t size = sources[0]->size().value_or(0);
    const std::uint64_t end = std::min(job.image.end.value_or(size), size);
    if (end <= job.image.begin) {
        throw EmptyBlockError();
    }
    FitRequest request;
    request.size = end - job.image.begin;
    request.part = job.image;
    request.chunkBytes = callbacks.chunkBytes;
    return fromChips(fitImage(*sources[0], request, results[0], chipCallbacks(callbacks)));
}

// The part of an image decoded straight from its record text (a decoder that writes the whole
// image in order): [begin, end) goes on to the result.
class PartSink final : public ByteSink {
  public:
    PartSink(std::uint64_t begin, std::uint64_t end, ByteSink* result,
             const RunCallbacks& callbacks)
        : begin_(begin), end_(end), result_(result), callbacks_(callbacks) {}
    void write(std::span<const std::uint8_t> bytes) override {
        const std::uint64_t from = std::max(at_, begin_);
        const std::uint64_t to = std::min(at_ + bytes.size(), end_);
        at_ += bytes.size();
        if (from >= to) {
            return;
        }
        const auto part = bytes.subspan(static_cast<std::size_t>(from - (at_ - bytes.size())),
                                        static_cast<std::size_t>(to - from));
        if (result_ != nullptr) {
            result_->write(part);
        }
        if (callbacks_.onOutput) {
            callbacks_.onOutput(0, part);
        }
        if (callbacks_.onProgress) {
            callbacks_.onProgress(to - begin_, end_ - begin_);
        }
    }

  private:
    std::uint64_t begin_;
    std::uint64_t end_;
    ByteSink* result_;
    const RunCallbacks& callbacks_;
    std::uint64_t at_ = 0;
};

// convert of a record file whose decoder writes the image in order: straight to the result.
RunReport convertDecoded(const ConvertJob& job, SourceFile& text, const SourceDecoder& decoder,
                         ByteSink* result, const RunCallbacks& callbacks) {
    const std::uint64_t size = decoder.imageBytes();
    const std::uint64_t end = std::min(job.image.end.value_or(size), size);
    if (end <= job.image.begin) {
        throw EmptyBlockError();
    }
    PartSink part(job.image.begin, end, result, callbacks);
    decoder.decode(text, part);
    RunReport report;
    report.begin = job.image.begin;
    report.end = end;
    report.resultBytes = end - job.image.begin;
    return report;
}

RunReport run(const LinesJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    LinesRequest request;
    request.map = job.map;
    request.key = job.key;
    request.direction = job.direction;
    request.beginByte = job.block.begin;
    request.endByte = job.block.end;
    request.verify = job.verify;
    request.chunkBytes = callbacks.chunkBytes;
    const StreamCallbacks stream = oneResult(callbacks);
    const LinesReport lines = runLines(*sources[0], request, results[0], stream);
    RunReport report;
    report.begin = lines.begin;
    report.end = lines.end;
    report.resultBytes = lines.resultBytes;
    if (lines.verifiedSha256) {
        report.details = LinesVerified{*lines.verifiedCrc32, *lines.verifiedSha256};
    }
    return report;
}

RunReport run(const SumJob& job, std::span<SourceFile* const> sources, std::span<ByteSink* const>,
              const RunCallbacks& callbacks) {
    SumDetails details;
    for (const std::string& name : job.algorithms) {
        details.algorithms.push_back(&ops::findChecksum(name));
    }
    SumReport sums = sumSource(*sources[0], job.part.begin, job.part.end, details.algorithms,
                               checksumCallbacks(callbacks));
    details.values = std::move(sums.values);
    RunReport report;
    report.begin = sums.begin;
    report.end = sums.end;
    report.details = std::move(details);
    return report;
}

RunReport run(const StampJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    ops::StampRequest request;
    request.algorithm = &ops::findChecksum(job.algorithm);
    request.at = job.at;
    request.order = job.littleEndian ? ops::FieldOrder::Little : ops::FieldOrder::Big;
    request.begin = job.part.begin;
    request.end = job.part.end;
    request.rangeGiven = job.partGiven;
    request.balanceTarget = job.balanceTarget;
    StampReport stamped =
        stampSource(*sources[0], request, results[0], checksumCallbacks(callbacks));
    RunReport report;
    report.begin = stamped.layout.begin;
    report.end = stamped.layout.end;
    report.resultBytes = stamped.layout.resultSize;
    report.details = StampDetails{request.algorithm, stamped.layout, stamped.outcome};
    return report;
}

RunReport run(const FixsumJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    std::optional<ops::HeaderTarget> target;
    if (!job.system.empty()) {
        target = ops::findHeaderTarget(job.system);
        if (!target) {
            throw JobError("unknown system '" + job.system + "'");
        }
    }
    ByteSink* result = results.empty() ? nullptr : results[0];
    ops::HeaderCheck check = fixSource(*sources[0], target, result, checksumCallbacks(callbacks));
    if (job.check && !check.valid()) {
        throw ops::HeaderMismatchError(std::move(check));
    }
    RunReport report;
    report.end = *sources[0]->size();
    report.resultBytes = results.empty() ? 0 : report.end;
    report.details = std::move(check);
    return report;
}

RunReport run(const GuessJob& job, std::span<SourceFile* const> sources,
              std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    GuessCallbacks guess;
    if (callbacks.onOutput) {
        guess.onOutput = [&callbacks](std::span<const std::uint8_t> bytes) {
            callbacks.onOutput(0, bytes);
        };
    }
    guess.onProgress = callbacks.onProgress;
    guess.chunkBytes = callbacks.chunkBytes;
    ByteSink* result = results.empty() ? nullptr : results[0];
    RunReport report;
    report.details = guessSource(*sources[0], job.apply, result, guess);
    report.end = *sources[0]->size();
    report.resultBytes = job.apply ? report.end : 0;
    return report;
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
        straight ? convertDecoded(*convert, *read[0], *forms.from,
                                  written.empty() ? nullptr : written[0], callbacks)
                 : std::visit([&](const auto& j) { return run(j, read, written, callbacks); }, job);
    for (const std::unique_ptr<EncodingSink>& encoder : encoders) {
        encoder->finish();
    }
    return report;
}

} // namespace morvane::run
