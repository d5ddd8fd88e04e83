#include "run/lines_run.h"

#include "ops/line_steps.h"
#include "run/chunk_io.h"

#include <algorithm>
#include <vector>

namespace morvane {
namespace {

using run::Chunk;
using run::ChunkBuffer;
using run::kDefaultChunkBytes;
using run::RangeReader;
using run::readBeyondEnd;
using run::readExactly;
using run::Spool;

// Chunk sizes keep words whole.
constexpr std::size_t kChunkGranule = 8;

struct Plan {
    ops::LineSteps steps;
    std::uint64_t begin = 0;
    std::uint64_t end = 0; // a stream's: as asked, until its end is known
    std::size_t chunkBytes = kDefaultChunkBytes;
};

class LinesProducer {
  public:
    LinesProducer(SourceFile& source, const Plan& plan)
        : source_(source), reader_(source, plan.chunkBytes), plan_(plan), size_(source.size()) {
        if (plan.steps.address && plan.steps.address->blockBytes() <= plan.chunkBytes) {
            blocksPerChunk_ = plan.chunkBytes / plan.steps.address->blockBytes();
            scratch_.resize(
                static_cast<std::size_t>(blocksPerChunk_ * plan.steps.address->blockBytes()));
        }
    }

    Chunk next(ChunkBuffer& buffer) {
        std::uint8_t* const data = buffer.data();
        const std::uint64_t a = position_;
        std::uint64_t b = a + plan_.chunkBytes;
        // One chunk is one kind of bytes: before the block, in it, or after it.
        if (a < plan_.begin) {
            b = std::min(b, plan_.begin);
        } else if (a < plan_.end) {
            b = std::min(b, plan_.end);
            if (blocksPerChunk_ != 0) {
                const std::uint64_t blockBytes = plan_.steps.address->blockBytes();
                b = std::min(plan_.end, a + blocksPerChunk_ * blockBytes);
            }
        }
        if (size_) {
            b = std::min(b, *size_);
        }
        const bool inBlock = a >= plan_.begin && a < plan_.end;
        std::uint64_t got = b - a;
        if (inBlock && plan_.steps.address) {
            moveBytes(data, a, b);
        } else {
            got = read(a, data, b - a);
        }
        if (inBlock && !plan_.steps.address && plan_.steps.data) {
            plan_.steps.data->apply({data, static_cast<std::size_t>(got)});
        }
        const bool last = size_ ? b == *size_ : got < b - a;
        b = a + got;
        position_ = b;
        if (last) {
            total_ = b;
        }
        return {a, b, last};
    }

    std::optional<std::uint64_t> total() const { return total_; }

  private:
    // Reads [offset, offset + length): in order from a stream, where it lies from a file.
    std::uint64_t read(std::uint64_t offset, std::uint8_t* into, std::uint64_t length) {
        if (size_) {
            readExactly(reader_, offset, into, length);
            return length;
        }
        std::uint64_t got = 0;
        while (got < length) {
            const std::size_t n =
                source_.read({into + got, static_cast<std::size_t>(length - got)});
            if (n == 0) {
                break;
            }
            got += n;
        }
        return got;
    }

    // Result bytes [a, b) of the block, from the source bytes the address lines name.
    void moveBytes(std::uint8_t* data, std::uint64_t a, std::uint64_t b) {
        const ops::AddressLines& address = *plan_.steps.address;
        if (blocksPerChunk_ != 0) {
            // Whole blocks: read in order, rearranged in memory.
            const std::span<std::uint8_t> in(scratch_.data(), static_cast<std::size_t>(b - a));
            readExactly(reader_, a, in.data(), in.size());
            plan_.steps.apply(in, {data, in.size()});
            return;
        }
        const std::uint64_t blockMask = address.blockBytes() - 1;
        const std::uint64_t runBytes = address.runBytes();
        // Words are made after the bytes move, and undone before they move back; single bytes
        // moving to the chip are read with their word to undo it first.
        const bool wordFirst = runBytes == 1 && plan_.steps.data &&
                               plan_.steps.data->unitBytes() == 2 &&
                               plan_.steps.direction == LineDirection::ToChip;
        for (std::uint64_t at = a; at < b;) {
            const std::uint64_t offset = at - plan_.begin;
            const std::uint64_t runStart = offset & ~(runBytes - 1);
            const std::uint64_t length = std::min(b - at, runStart + runBytes - offset);
            const std::uint64_t from = plan_.begin + (offset & ~blockMask) +
                                       address.source(runStart & blockMask) + (offset - runStart);
            if (wordFirst) {
                const std::uint64_t inWord = (from - plan_.begin) % 2;
                std::uint8_t word[2];
                readExactly(reader_, from - inWord, word, 2);
                plan_.steps.data->apply(word);
                data[at - a] = word[inWord];
            } else {
                readExactly(reader_, from, data + (at - a), length);
            }
            at += length;
        }
        if (plan_.steps.data && !wordFirst) {
            plan_.steps.data->apply({data, static_cast<std::size_t>(b - a)});
        }
    }

    SourceFile& source_;
    RangeReader reader_;
    const Plan& plan_;
    std::optional<std::uint64_t> size_;
    std::uint64_t blocksPerChunk_ = 0; // address blocks read whole per chunk; 0: by runs
    std::vector<std::uint8_t> scratch_;
    std::uint64_t position_ = 0;
    std::optional<std::uint64_t> total_;
};

} // namespace

LinesReport runLines(SourceFile& source, const LinesRequest& request, ByteSink* sink,
                     const StreamCallbacks& callbacks) {
    Plan plan;
    plan.steps = ops::lineSteps(request.map, request.key, request.direction);
    const bool words = request.map.dataLines == kWordDataLines;
    plan.begin = words ? request.beginByte / 2 * 2 : request.beginByte;
    plan.end = request.endByte.value_or(UINT64_MAX);
    if (request.chunkBytes != 0) {
        plan.chunkBytes =
            std::max(kChunkGranule, request.chunkBytes / kChunkGranule * kChunkGranule);
    }
    if (plan.end <= plan.begin) {
        throw EmptyBlockError();
    }

    // Address lines read where the bytes lie: a stream is spooled first.
    std::optional<Spool> spooled;
    SourceFile* input = &source;
    if (plan.steps.address && !source.seekable()) {
        spooled.emplace(source);
        input = &spooled->file();
    }
    const std::optional<std::uint64_t> size = input->size();
    if (size) {
        if (*size == 0) {
            throw EmptySourceError();
        }
        plan.end = std::min(plan.end, *size);
        if (plan.end <= plan.begin) {
            throw EmptyBlockError();
        }
        checkLineBlock(request.map, plan.end - plan.begin);
    }

    LinesReport report;
    const auto consume = [&](ChunkBuffer& buffer, const Chunk& chunk) {
        const std::span<const std::uint8_t> bytes(
            buffer.data(), static_cast<std::size_t>(chunk.end - chunk.begin));
        if (!bytes.empty()) {
            if (sink != nullptr) {
                sink->write(bytes);
            }
            if (callbacks.onOutput) {
                callbacks.onOutput(bytes);
            }
        }
        report.resultBytes = chunk.end;
        if (callbacks.onProgress) {
            callbacks.onProgress(chunk.end, size);
        }
    };
    const bool singleChunk = size && *size <= plan.chunkBytes;
    const std::size_t bufferBytes = singleChunk ? static_cast<std::size_t>(*size) : plan.chunkBytes;
    LinesProducer producer(*input, plan);
    run::pipeline(producer, bufferBytes, singleChunk, consume);
    if (!size) {
        // A stream: its end is known only now. Its result is not kept when the block is wrong.
        const std::uint64_t total = producer.total().value_or(report.resultBytes);
        if (total == 0) {
            throw EmptySourceError();
        }
        plan.end = std::min(plan.end, total);
        if (plan.end <= plan.begin) {
            throw EmptyBlockError();
        }
        checkLineBlock(request.map, plan.end - plan.begin);
    }
    report.begin = plan.begin;
    report.end = plan.end;
    return report;
}

} // namespace morvane
