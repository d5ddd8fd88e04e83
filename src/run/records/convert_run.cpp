#include "run/records/convert_run.h"

#include "job/errors.h"
#include "run/chips_run.h"

#include <algorithm>

namespace morvane::run {
namespace {

// The part of an image decoded straight from its record text: [begin, end) goes on to the
// result.
class PartSink final : public ByteSink {
  public:
    PartSink(std::uint64_t begin, std::uint64_t end, const Emitter& out)
        : begin_(begin), end_(end), out_(out) {}
    void write(std::span<const std::uint8_t> bytes) override {
        const std::uint64_t from = std::max(at_, begin_);
        const std::uint64_t to = std::min(at_ + bytes.size(), end_);
        at_ += bytes.size();
        if (from >= to) {
            return;
        }
        out_.put(bytes.subspan(static_cast<std::size_t>(from - (at_ - bytes.size())),
                               static_cast<std::size_t>(to - from)));
        out_.progress(to - begin_, end_ - begin_);
    }

  private:
    std::uint64_t begin_;
    std::uint64_t end_;
    const Emitter& out_;
    std::uint64_t at_ = 0;
};

// The end of the job's part in an image of `size` bytes; an empty part is refused.
std::uint64_t partEnd(const ConvertJob& job, std::uint64_t size) {
    const std::uint64_t end = std::min(job.image.end.value_or(size), size);
    if (end <= job.image.begin) {
        throw EmptyBlockError();
    }
    return end;
}

} // namespace

RunReport runConvert(const ConvertJob& job, SourceFile& source, const SourceDecoder* decoder,
                     ByteSink* result, const RunCallbacks& callbacks) {
    if (decoder == nullptr) {
        FitJob fit;
        fit.size = partEnd(job, source.size().value_or(0)) - job.image.begin;
        fit.image = job.image;
        return runFit(fit, source, result, callbacks);
    }
    const std::uint64_t end = partEnd(job, decoder->imageBytes());
    const Emitter out(result, callbacks);
    PartSink part(job.image.begin, end, out);
    decoder->decode(source, part);
    RunReport report;
    report.begin = job.image.begin;
    report.end = end;
    report.resultBytes = end - job.image.begin;
    return report;
}

} // namespace morvane::run
