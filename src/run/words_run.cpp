// The streaming run: a reader thread produces the output image chunk by chunk (reading, then
// applying the job to the part of the chunk inside the block); the calling thread writes the
// chunks in order. Two chunk buffers, allocated once, and a third where a source out of the
// cache is read past it (RangeReader), are all the memory a run takes.
//
// In-place jobs read the source sequentially. A chunk covers file bytes [a, b) with a a
// multiple of the chunk size, which is a multiple of 8 bytes: so chunk word indexes keep the
// parity of file word indexes (Replace's 32-bit groups count from the file start), and no word
// is split. A 32-bit group counted from the block start can still straddle b when the block
// starts at an odd word: then the chunk reads one word more, the job does the whole group, and
// that word, already done, opens the next chunk (the carry).
//
// Reverse writes output chunk [a, b) from the mirrored input range, read where it lies, and
// reverses it in place; a unit that straddles a or b is read whole into the buffer's slack on
// either side. It needs positioned reads, so a stream is spooled to an unnamed temporary first.

#include "run/words_run.h"

#include "job/errors.h"
#include "ops/words/job_table.h"
#include "run/chunk_io.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace morvane::run {
namespace {

using run::Chunk;
using run::ChunkBuffer;
using run::kDefaultChunkBytes;
using run::pipeline;
using run::RangeReader;
using run::readBeyondEnd;
using run::readExactly;
using run::Spool;

// Chunk sizes keep whole 32-bit groups and the parity of word indexes.
constexpr std::size_t kChunkGranule = 8;
static_assert(run::kInlineChunkBytes % kChunkGranule == 0);

using ops::Shape;

// Words that differ between `before` and `after` (equal lengths, whole words): four words at a
// time, each 16-bit lane of the difference folded to its lowest bit and the bits counted.
std::uint64_t changedWords(const std::uint8_t* before, const std::uint8_t* after,
                           std::size_t bytes) {
    constexpr std::uint64_t kLaneLowBytes = 0x00FF00FF00FF00FFull;
    constexpr std::uint64_t kLaneLowNibbles = 0x000F000F000F000Full;
    constexpr std::uint64_t kLaneLowPairs = 0x0003000300030003ull;
    constexpr std::uint64_t kLaneLowBits = 0x0001000100010001ull;
    std::uint64_t changed = 0;
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= bytes; i += sizeof(std::uint64_t)) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, before + i, sizeof x);
        std::memcpy(&y, after + i, sizeof y);
        std::uint64_t d = x ^ y;
        d = (d | d >> 8) & kLaneLowBytes;
        d = (d | d >> 4) & kLaneLowNibbles;
        d = (d | d >> 2) & kLaneLowPairs;
        d = (d | d >> 1) & kLaneLowBits;
        changed += static_cast<std::uint64_t>(std::popcount(d));
    }
    for (; i < bytes; i += kWordBytes) {
        changed += (before[i] != after[i]) | (before[i + 1] != after[i + 1]);
    }
    return changed;
}

// What the producer knows of the run, fixed before the first chunk.
struct Plan {
    ops::OpFn run = nullptr;
    Shape shape = Shape::Words;
    std::size_t unit = kWordBytes; // bytes of the job's unit
    ops::Operands operands;
    std::uint64_t firstWord = 0;
    std::uint64_t endWordAsked = 0; // End as asked, before the file's end clamps it
    std::size_t chunkBytes = kDefaultChunkBytes;
    bool countChanges = false;
};

// Produces the chunks of an in-place job from sequential reads.
class SequentialProducer {
  public:
    SequentialProducer(SourceFile& source, const Plan& plan, std::optional<std::uint64_t> size)
        : source_(source), reader_(source, plan.chunkBytes), plan_(plan), size_(size) {}

    Chunk next(ChunkBuffer& buffer) {
        std::uint8_t* const data = buffer.data();
        const std::uint64_t a = position_;
        std::uint64_t b = a + plan_.chunkBytes;
        if (size_) {
            b = std::min(b, *size_);
        }
        // A group counted from the block start that begins one word before b.
        const std::uint64_t bWord = b / kWordBytes;
        const bool wantExtra = plan_.shape == Shape::BlockGroups && bWord >= 1 &&
                               bWord - 1 >= plan_.firstWord && bWord + 1 <= plan_.endWordAsked &&
                               (bWord - plan_.firstWord) % 2 == 1 &&
                               (!size_ || b + kWordBytes <= *size_);
        const std::uint64_t readFrom = a + carryBytes_;
        const std::uint64_t readTo = b + (wantExtra ? kWordBytes : 0);
        const std::size_t want = static_cast<std::size_t>(readTo - readFrom);
        std::memcpy(data, carry_, carryBytes_);
        const std::size_t got = size_ ? reader_.readAt(readFrom, {data + carryBytes_, want})
                                      : source_.read({data + carryBytes_, want});
        bool atEnd = size_ && b == *size_;
        std::size_t extra = wantExtra ? kWordBytes : 0;
        if (got < want) {
            if (size_) {
                throw readBeyondEnd(); // the file shrank since it was measured
            }
            const std::uint64_t total = readFrom + got;
            if (total % kWordBytes != 0) {
                throw readBeyondEnd();
            }
            atEnd = true;
            extra = 0;
            b = std::min(b, total);
        }
        if (atEnd) {
            total_ = b + extra;
        }
        // The words of this chunk inside the block, with the carried word already done.
        const std::uint64_t endWord = std::min(plan_.endWordAsked, (b + extra) / kWordBytes);
        const std::uint64_t from = std::max(readFrom, plan_.firstWord * kWordBytes);
        const std::uint64_t to = endWord * kWordBytes;
        if (from < to) {
            apply(data, a, b + extra, from, to);
        }
        carryBytes_ = extra;
        std::memcpy(carry_, data + (b - a), extra);
        position_ = b;
        return {a, b, atEnd};
    }

    std::optional<std::uint64_t> total() const { return total_; }
    std::uint64_t wordsChanged() const { return changed_; }

  private:
    // Applies the job to file bytes [from, to) of a buffer holding [a, bufferEnd).
    void apply(std::uint8_t* data, std::uint64_t a, std::uint64_t bufferEnd, std::uint64_t from,
               std::uint64_t to) {
        const auto offset = static_cast<std::size_t>(from - a);
        const auto length = static_cast<std::size_t>(to - from);
        if (plan_.countChanges) {
            before_.assign(data + offset, data + offset + length);
        }
        NullProgress progress;
        plan_.run({data, static_cast<std::size_t>(bufferEnd - a)},
                  Block{offset / kWordBytes, (offset + length) / kWordBytes}, plan_.operands,
                  progress);
        if (plan_.countChanges) {
            changed_ += changedWords(before_.data(), data + offset, length);
        }
    }

    SourceFile& source_;
    RangeReader reader_;
    const Plan& plan_;
    std::optional<std::uint64_t> size_;
    std::uint64_t position_ = 0;
    std::uint8_t carry_[kWordBytes] = {};
    std::size_t carryBytes_ = 0;
    std::optional<std::uint64_t> total_;
    std::uint64_t changed_ = 0;
    std::vector<std::uint8_t> before_;
};

// Produces the chunks of a Reverse job from positioned reads of a source of known size.
class MirrorProducer {
  public:
    MirrorProducer(SourceFile& input, const Plan& plan, std::uint64_t size, std::uint64_t endWord)
        : input_(input, plan.chunkBytes), plan_(plan), size_(size),
          blockBegin_(plan.firstWord * kWordBytes) {
        const std::uint64_t blockBytes = (endWord - plan.firstWord) * kWordBytes;
        // A trailing single word of the 32-bit mode stays where it is.
        covered_ = blockBytes - blockBytes % plan.unit;
    }

    Chunk next(ChunkBuffer& buffer) {
        std::uint8_t* const data = buffer.data();
        const std::uint64_t a = position_;
        const std::uint64_t b = std::min(a + plan_.chunkBytes, size_);
        // The mirrored input of the next chunk lies before this one's, where the system's
        // read-ahead does not look: it is asked for while this chunk is read and done.
        if (b < size_) {
            const Mirror after = mirrorOf(b, std::min(b + plan_.chunkBytes, size_));
            if (after.lo < after.hi) {
                input_.prefetch(after.inputFrom, after.hiUnit - after.loUnit);
            }
        }
        const Mirror mirror = mirrorOf(a, b);
        const std::uint64_t lo = mirror.lo;
        const std::uint64_t hi = mirror.hi;
        if (lo < hi) {
            const std::uint64_t loUnit = mirror.loUnit;
            // A unit cut by a lies partly in the slack before data.
            std::uint8_t* const units = loUnit >= a ? data + (loUnit - a) : data - (a - loUnit);
            const std::uint64_t length = mirror.hiUnit - loUnit;
            readExactly(input_, mirror.inputFrom, units, length);
            NullProgress progress;
            plan_.run({units, static_cast<std::size_t>(length)},
                      Block{0, static_cast<std::size_t>(length / kWordBytes)}, plan_.operands,
                      progress);
            if (plan_.countChanges) {
                before_.resize(static_cast<std::size_t>(hi - lo));
                readExactly(input_, lo, before_.data(), hi - lo);
                changed_ += changedWords(before_.data(), data + (lo - a), before_.size());
            }
        }
        // The bytes outside the mirrored part, read where they are.
        if (lo < hi) {
            readExactly(input_, a, data, lo - a);
            readExactly(input_, hi, data + (hi - a), b - hi);
        } else {
            readExactly(input_, a, data, b - a);
        }
        position_ = b;
        return {a, b, b == size_};
    }

    std::uint64_t wordsChanged() const { return changed_; }

  private:
    // The mirrored part [lo, hi) of output chunk [a, b), the whole units around it
    // [loUnit, hiUnit), and where the input that mirrors those units starts.
    struct Mirror {
        std::uint64_t lo, hi, loUnit, hiUnit, inputFrom;
    };
    Mirror mirrorOf(std::uint64_t a, std::uint64_t b) const {
        const std::uint64_t unit = plan_.unit;
        const std::uint64_t coverEnd = blockBegin_ + covered_;
        Mirror m{std::max(a, blockBegin_), std::min(b, coverEnd), 0, 0, 0};
        if (m.lo < m.hi) {
            m.loUnit = blockBegin_ + (m.lo - blockBegin_) / unit * unit;
            m.hiUnit = blockBegin_ + (m.hi - blockBegin_ + unit - 1) / unit * unit;
            m.inputFrom = blockBegin_ + (coverEnd - m.hiUnit);
        }
        return m;
    }

    RangeReader input_;
    const Plan& plan_;
    std::uint64_t size_;
    std::uint64_t blockBegin_;
    std::uint64_t covered_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t changed_ = 0;
    std::vector<std::uint8_t> before_;
};

} // namespace

RunReport runWords(const WordJob& asked, SourceFile& source, ByteSink* sink,
                   const RunCallbacks& callbacks) {
    const ops::JobEntry* job = ops::findJob(asked.code);
    if (job == nullptr) {
        throw JobError("Unknown job");
    }
    Plan plan;
    plan.run = job->run;
    plan.shape = job->shape;
    plan.unit = job->unit;
    plan.operands = asked.operands;
    plan.firstWord = asked.block.begin / kWordBytes;
    plan.endWordAsked = asked.block.end ? *asked.block.end / kWordBytes : UINT64_MAX;
    plan.countChanges = callbacks.countChanges;
    plan.chunkBytes = chunkBytesFor(source.size());
    if (callbacks.chunkBytes != 0) {
        plan.chunkBytes =
            std::max(kChunkGranule, callbacks.chunkBytes / kChunkGranule * kChunkGranule);
    }
    if (plan.endWordAsked <= plan.firstWord) {
        throw EmptyBlockError();
    }

    // Reverse reads where the mirrored bytes lie: a stream is spooled first.
    std::optional<Spool> spooled;
    std::optional<std::uint64_t> size = source.size();
    if (plan.shape == Shape::Reverse && !size) {
        spooled.emplace(source);
        size = spooled->file().size();
    }
    std::uint64_t endWord = plan.endWordAsked;
    if (size) {
        if (*size == 0) {
            throw EmptySourceError();
        }
        if (*size % kWordBytes != 0) {
            throw readBeyondEnd();
        }
        endWord = std::min(endWord, *size / kWordBytes);
        if (endWord <= plan.firstWord) {
            throw EmptyBlockError();
        }
    }

    RunReport report;
    std::uint64_t wordsChanged = 0;
    const Emitter out(sink, callbacks);
    const auto consume = [&](ChunkBuffer& buffer, const Chunk& chunk) {
        out.put({buffer.data(), static_cast<std::size_t>(chunk.end - chunk.begin)});
        report.resultBytes = chunk.end;
        out.progress(chunk.end, size);
    };
    // A small file runs on the calling thread: in small chunks when read forwards, in chunks that
    // can be read past the cache when read backwards (an evicted file gets no read-ahead then).
    const bool small = run::runsInline(size, callbacks.chunkBytes);
    if (small && plan.shape != Shape::Reverse) {
        plan.chunkBytes = run::kInlineChunkBytes;
    }
    // A file of one chunk runs on the calling thread too, in a buffer of its own size.
    const bool singleChunk = size && *size <= plan.chunkBytes;
    const bool onCallingThread = singleChunk || small;
    const std::size_t bufferBytes = singleChunk ? static_cast<std::size_t>(*size) : plan.chunkBytes;

    if (plan.shape == Shape::Reverse) {
        MirrorProducer producer(spooled ? spooled->file() : source, plan, *size, endWord);
        pipeline(producer, bufferBytes, onCallingThread, consume);
        wordsChanged = producer.wordsChanged();
    } else {
        SequentialProducer producer(source, plan, size);
        pipeline(producer, bufferBytes, onCallingThread, consume);
        wordsChanged = producer.wordsChanged();
        if (!size) {
            // A stream: its end is known only now.
            const std::uint64_t total = producer.total().value_or(report.resultBytes);
            if (total == 0) {
                throw EmptySourceError();
            }
            endWord = std::min(endWord, total / kWordBytes);
            if (endWord <= plan.firstWord) {
                throw EmptyBlockError();
            }
        }
    }
    report.begin = plan.firstWord * kWordBytes;
    report.end = endWord * kWordBytes;
    if (callbacks.countChanges) {
        report.wordsChanged = wordsChanged;
    }
    return report;
}

} // namespace morvane::run
