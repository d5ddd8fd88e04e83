#include "run/checksum_run.h"

#include "job/errors.h"
#include "ops/checksums/running_checksum.h"
#include "run/checksum_set.h"
#include "run/chunk_io.h"
#include "run/part_reader.h"

#include <algorithm>
#include <memory>

namespace morvane::run {
namespace {

std::size_t chunkFor(std::size_t asked) {
    return asked == 0 ? kDefaultChunkBytes : asked;
}

// Reads the part in chunks on the pipeline's reader thread.
class PartProducer {
  public:
    PartProducer(PartReader& part, std::size_t chunkBytes) : part_(part), chunkBytes_(chunkBytes) {}

    Chunk next(ChunkBuffer& buffer) {
        const std::size_t got = part_.read({buffer.data(), chunkBytes_});
        const std::uint64_t a = position_;
        position_ += got;
        return {a, position_,
                got < chunkBytes_ || (part_.length() && position_ == *part_.length())};
    }

  private:
    PartReader& part_;
    std::size_t chunkBytes_;
    std::uint64_t position_ = 0;
};

// Feeds [first, last) of a seekable source to `use` in chunks.
template <typename Use>
void forEachChunk(RangeReader& reader, std::vector<std::uint8_t>& buffer, std::uint64_t first,
                  std::uint64_t last, Use use) {
    for (std::uint64_t at = first; at < last;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), last - at));
        readExactly(reader, at, buffer.data(), length);
        use(std::span<const std::uint8_t>(buffer.data(), length));
        at += length;
    }
}

// A source as the header rules read it: the ranges they ask for, when they ask. With a
// progress callback, each read reports how far into the image it reached (the sum reads the
// image front to back, so that is how far the check has come), which also lets a face cancel
// the check of a large image.
class SourceView final : public ops::ImageView {
  public:
    SourceView(SourceFile& source, std::uint64_t size, std::size_t chunkBytes,
               const RunCallbacks* progress)
        : reader_(source, chunkBytes), size_(size), progress_(progress) {}
    std::uint64_t size() const override { return size_; }
    void read(std::uint64_t offset, std::span<std::uint8_t> bytes) const override {
        readExactly(reader_, offset, bytes.data(), bytes.size());
        if (progress_ != nullptr && progress_->onProgress) {
            progress_->onProgress(offset + bytes.size(), size_);
        }
    }

  private:
    mutable RangeReader reader_;
    std::uint64_t size_;
    const RunCallbacks* progress_;
};

// Copies the whole source to the result, the bytes [at, at + field.size()) replaced by `field`,
// the reading overlapped with the writing.
void copyWithField(SourceFile& image, std::uint64_t size, std::uint64_t at,
                   std::span<const std::uint8_t> field, const Emitter& out) {
    const std::size_t chunkBytes = chunkFor(out.callbacks().chunkBytes);
    PartReader part(image, 0, size, chunkBytes);
    PartProducer producer(part, chunkBytes);
    pipeline(producer, chunkBytes, size <= chunkBytes,
             [&](ChunkBuffer& buffer, const Chunk& chunk) {
                 const std::span<std::uint8_t> bytes(
                     buffer.data(), static_cast<std::size_t>(chunk.end - chunk.begin));
                 const std::uint64_t first = std::max(chunk.begin, at);
                 const std::uint64_t last = std::min(chunk.end, at + field.size());
                 for (std::uint64_t i = first; i < last; ++i) {
                     bytes[i - chunk.begin] = field[i - at];
                 }
                 out.put(bytes);
                 out.progress(chunk.end, size);
             });
}

// A field after all the bytes it covers (appended, or a trailer): the value is complete when
// the copy reaches the field, so one read does both, the reading overlapped with the writing.
void stampInOnePass(SourceFile& image, const ops::StampLayout& layout,
                    const ops::StampRequest& request, const Emitter& out,
                    ops::StampOutcome& outcome) {
    const std::size_t chunkBytes = chunkFor(out.callbacks().chunkBytes);
    const std::uint64_t size = *image.size();
    PartReader part(image, 0, size, chunkBytes);
    PartProducer producer(part, chunkBytes);
    const ops::ChecksumAlgorithm* one[] = {request.algorithm};
    ChecksumSet set(one);
    outcome.oldBytes.assign(layout.appended ? 0 : layout.fieldBytes, 0);
    const auto finishValue = [&] {
        if (outcome.newBytes.empty()) {
            outcome.newBytes = ops::fieldBytes(set.finish().front(), request.order);
        }
    };
    pipeline(producer, chunkBytes, size <= chunkBytes,
             [&](ChunkBuffer& buffer, const Chunk& chunk) {
                 const std::span<std::uint8_t> bytes(
                     buffer.data(), static_cast<std::size_t>(chunk.end - chunk.begin));
                 const std::uint64_t first = std::max(chunk.begin, layout.begin);
                 const std::uint64_t last = std::min(chunk.end, layout.end);
                 if (first < last) {
                     set.update(bytes.subspan(first - chunk.begin, last - first));
                 }
                 const std::uint64_t fieldFirst = std::max(chunk.begin, layout.at);
                 const std::uint64_t fieldLast = std::min(chunk.end, layout.at + layout.fieldBytes);
                 if (fieldFirst < fieldLast) {
                     finishValue();
                     for (std::uint64_t i = fieldFirst; i < fieldLast; ++i) {
                         outcome.oldBytes[i - layout.at] = bytes[i - chunk.begin];
                         bytes[i - chunk.begin] = outcome.newBytes[i - layout.at];
                     }
                 }
                 out.put(bytes);
                 out.progress(chunk.end, layout.resultSize);
             });
    finishValue();
    if (layout.appended) {
        out.put(outcome.newBytes);
    }
}

// The stamp's layout and its field's bytes, before and after.
struct Stamped {
    ops::StampLayout layout;
    ops::StampOutcome outcome;
};

Stamped stampSource(SourceFile& source, ops::StampRequest request, ByteSink* result,
                    const RunCallbacks& callbacks) {
    // Read at positions: execute() hands a stream over spooled (needsPositions).
    SourceFile& image = source;
    const std::uint64_t size = image.size().value();
    if (size == 0) {
        throw EmptySourceError();
    }
    if (request.end) {
        request.end = std::min(*request.end, size);
    }
    if (request.begin >= size) {
        throw EmptyBlockError();
    }
    Stamped report;
    const ops::StampLayout& layout = report.layout = ops::planStamp(size, request);
    const ops::ChecksumAlgorithm& algorithm = *request.algorithm;
    const std::size_t chunkBytes = chunkFor(callbacks.chunkBytes);
    const Emitter out(result, callbacks);
    if (!request.balanceTarget && layout.at >= layout.end &&
        (result != nullptr || callbacks.onOutput)) {
        stampInOnePass(image, layout, request, out, report.outcome);
        return report;
    }
    RangeReader reader(image, chunkBytes);
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(chunkBytes, size));

    // First pass: the value over the range without the field (or with it zero, to balance).
    const ops::BalanceStream stream = ops::balanceStream(layout);
    const std::uint64_t before = layout.begin + stream.before;
    const std::uint64_t after = layout.end - (stream.total - stream.before - layout.fieldBytes);
    if (request.balanceTarget) {
        ops::RunningChecksum running(algorithm);
        const auto feed = [&](std::span<const std::uint8_t> bytes) { running.update(bytes); };
        forEachChunk(reader, buffer, layout.begin, before, feed);
        running.update(std::vector<std::uint8_t>(layout.fieldBytes, 0));
        forEachChunk(reader, buffer, after, layout.end, feed);
        report.outcome.newBytes =
            ops::solveBalance(algorithm, layout, *request.balanceTarget, running.value());
    } else {
        const ops::ChecksumAlgorithm* one[] = {&algorithm};
        ChecksumSet set(one);
        const auto feed = [&](std::span<const std::uint8_t> bytes) { set.update(bytes); };
        forEachChunk(reader, buffer, layout.begin, before, feed);
        forEachChunk(reader, buffer, after, layout.end, feed);
        report.outcome.newBytes = ops::fieldBytes(set.finish().front(), request.order);
    }
    if (!layout.appended) {
        report.outcome.oldBytes.resize(layout.fieldBytes);
        readExactly(reader, layout.at, report.outcome.oldBytes.data(), layout.fieldBytes);
    }

    // Second pass: the image with the field in its place.
    if (result != nullptr || callbacks.onOutput) {
        std::uint64_t done = 0;
        forEachChunk(reader, buffer, 0, size, [&](std::span<const std::uint8_t> bytes) {
            const std::uint64_t first = std::max(done, layout.at);
            const std::uint64_t last = std::min(done + bytes.size(), layout.at + layout.fieldBytes);
            for (std::uint64_t i = first; i < last; ++i) {
                buffer[i - done] = report.outcome.newBytes[i - layout.at];
            }
            out.put(bytes);
            done += bytes.size();
            out.progress(done, layout.resultSize);
        });
        if (layout.appended) {
            out.put(report.outcome.newBytes);
        }
    }
    return report;
}

} // namespace

RunReport runSum(const SumJob& job, SourceFile& source, const RunCallbacks& callbacks) {
    SumDetails details;
    for (const std::string& name : job.algorithms) {
        details.algorithms.push_back(&ops::findChecksum(name));
    }
    const std::size_t chunkBytes = chunkFor(callbacks.chunkBytes);
    RunReport report;
    try {
        PartReader part(source, job.part.begin, job.part.end, chunkBytes);
        PartProducer producer(part, chunkBytes);
        ChecksumSet set(details.algorithms);
        std::uint64_t done = 0;
        const bool singleChunk = part.length() && *part.length() <= chunkBytes;
        const Emitter out(nullptr, callbacks);
        pipeline(producer, chunkBytes, singleChunk, [&](ChunkBuffer& buffer, const Chunk& chunk) {
            set.update({buffer.data(), static_cast<std::size_t>(chunk.end - chunk.begin)});
            done = chunk.end;
            out.progress(done, part.length());
        });
        details.values = set.finish();
        report.begin = part.begin();
        report.end = part.begin() + done;
    } catch (const EmptySourceError&) {
        // An empty FILE has values too, as cksum and rhash give them; only a part that begins
        // past its end is refused.
        if (job.part.begin != 0) {
            throw EmptyBlockError();
        }
        details.values = ChecksumSet(details.algorithms).finish();
    }
    report.details = std::move(details);
    return report;
}

RunReport runStamp(const StampJob& job, SourceFile& source, ByteSink* result,
                   const RunCallbacks& callbacks) {
    ops::StampRequest request;
    request.algorithm = &ops::findChecksum(job.algorithm);
    request.at = job.at;
    request.order = job.littleEndian ? ops::FieldOrder::Little : ops::FieldOrder::Big;
    request.begin = job.part.begin;
    request.end = job.part.end;
    request.rangeGiven = job.partGiven;
    request.balanceTarget = job.balanceTarget;
    Stamped stamped = stampSource(source, request, result, callbacks);
    RunReport report;
    report.begin = stamped.layout.begin;
    report.end = stamped.layout.end;
    report.resultBytes = stamped.layout.resultSize;
    report.details = StampDetails{request.algorithm, stamped.layout, std::move(stamped.outcome)};
    return report;
}

RunReport runFixsum(const FixsumJob& job, SourceFile& source, ByteSink* result,
                    const RunCallbacks& callbacks) {
    std::optional<ops::HeaderTarget> target;
    if (!job.system.empty()) {
        target = ops::findHeaderTarget(job.system);
        if (!target) {
            throw JobError("unknown system '" + job.system + "'");
        }
    }
    // The rules read headers at their places and the sum before the copy: execute() hands a
    // stream over spooled (needsPositions).
    SourceFile& image = source;
    const std::uint64_t size = image.size().value();
    if (size == 0) {
        throw EmptySourceError();
    }
    // A check's reads are all its work, and report its progress; a fix reports the copy's.
    const bool copies = result != nullptr || static_cast<bool>(callbacks.onOutput);
    const SourceView view(image, size, chunkFor(callbacks.chunkBytes),
                          copies ? nullptr : &callbacks);
    ops::HeaderCheck check = target ? ops::checkHeader(view, *target) : ops::detectHeader(view);
    if (copies) {
        copyWithField(image, size, check.offset, check.expected, Emitter(result, callbacks));
    }
    if (job.check && !check.valid()) {
        throw ops::HeaderMismatchError(std::move(check));
    }
    RunReport report;
    report.end = size;
    report.resultBytes = job.check ? 0 : report.end;
    report.details = std::move(check);
    return report;
}

} // namespace morvane::run
