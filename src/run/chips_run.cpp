// The chip-set runs. Each has a producer (run on the pipeline's reader thread) that reads a
// chunk and rearranges it into a chunk buffer, and a consumer that writes the buffer out:
//   split: reads a chunk of the image into a buffer of its own and deals its groups into the
//     chunk buffer, chip k in the k-th slice; the consumer writes slice k to chip k.
//   interleave: reads a slice of every chip and gathers them into the chunk buffer.
//   fit: reads the image into the chunk buffer and fills the rest, or repeats the image.
// Chunks of split and interleave are whole multiples of a bus word (ways × width bytes), so no
// group is ever cut.

#include "run/chips_run.h"

#include "job/errors.h"
#include "job/job_value.h"
#include "ops/chips/chip_groups.h"
#include "run/chunk_io.h"
#include "run/part_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace morvane::run {
namespace {

using run::Chunk;
using run::ChunkBuffer;
using run::PartReader;
using run::pipeline;
using run::RangeReader;
using run::readExactly;

std::string labelOf(const SourceFile& source) {
    return source.path() == "-" ? std::string("standard input") : source.path();
}

// The chunk size asked for (the default for 0; the small chunk for 0 and a run of `total` bytes
// on the calling thread) as a whole number of bus words, at least one.
std::size_t chunkFor(std::size_t asked, std::size_t busWord,
                     std::optional<std::uint64_t> total = std::nullopt) {
    const std::size_t chunk = asked != 0                      ? asked
                              : run::runsInline(total, asked) ? run::kInlineChunkBytes
                                                              : run::kDefaultChunkBytes;
    return std::max(busWord, chunk / busWord * busWord);
}

void checkLayout(std::size_t ways, std::size_t width) {
    if (ways < kMinWays) {
        throw JobError("a chip set has at least " + std::to_string(kMinWays) + " chips, not " +
                       std::to_string(ways));
    }
    if (!ops::isChipWidth(width)) {
        throw JobError("a chip holds 1, 2 or 4 bytes of a bus word, not " + std::to_string(width));
    }
}

ChipSetError notWholeBusWords(std::uint64_t bytes, std::size_t ways, std::size_t width) {
    return ChipSetError::notWholeBusWords(bytes, ways, width);
}

class SplitProducer {
  public:
    SplitProducer(PartReader& part, const SplitJob& request, std::size_t chunkBytes)
        : part_(part), request_(request), chunkBytes_(chunkBytes), input_(chunkBytes),
          chips_(request.ways) {}

    Chunk next(ChunkBuffer& buffer) {
        const std::size_t got = part_.read({input_.data(), chunkBytes_});
        const std::uint64_t a = position_;
        const std::uint64_t b = a + got;
        const std::size_t busWord = request_.ways * request_.width;
        if (got % busWord != 0) {
            throw notWholeBusWords(b, request_.ways, request_.width);
        }
        const std::size_t slice = chunkBytes_ / request_.ways;
        for (std::size_t k = 0; k < request_.ways; ++k) {
            chips_[k] = buffer.data() + k * slice;
        }
        ops::dealGroups({input_.data(), got}, request_.width, chips_);
        position_ = b;
        return {a, b, part_.length() && b == *part_.length()};
    }

  private:
    PartReader& part_;
    const SplitJob& request_;
    std::size_t chunkBytes_;
    ChunkBuffer input_;
    std::vector<std::uint8_t*> chips_;
    std::uint64_t position_ = 0;
};

// Reads the chips in step, a slice of each per chunk; a stream among them must end with them.
class GatherProducer {
  public:
    GatherProducer(std::span<SourceFile* const> chips, std::size_t width, std::uint64_t chipBytes,
                   std::size_t chunkBytes)
        : chips_(chips), width_(width), chipBytes_(chipBytes), slice_(chunkBytes / chips.size()),
          input_(chunkBytes), pointers_(chips.size()) {
        for (SourceFile* chip : chips) {
            readers_.push_back(chip->seekable() ? std::make_unique<RangeReader>(*chip, slice_)
                                                : nullptr);
        }
    }

    Chunk next(ChunkBuffer& buffer) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(slice_, chipBytes_ - done_));
        for (std::size_t k = 0; k < chips_.size(); ++k) {
            std::uint8_t* const into = input_.data() + k * slice_;
            if (readers_[k]) {
                readExactly(*readers_[k], done_, into, want);
            } else {
                const std::size_t got = chips_[k]->read({into, want});
                if (got < want) {
                    throw JobError("chips of different sizes: " + labelOf(*chips_[k]) + " " +
                                   bytesText(done_ + got) + ", the others " +
                                   bytesText(chipBytes_));
                }
            }
            pointers_[k] = into;
        }
        ops::gatherGroups(pointers_, width_, {buffer.data(), want * chips_.size()});
        const std::uint64_t a = done_ * chips_.size();
        done_ += want;
        const bool last = done_ == chipBytes_;
        if (last) {
            checkStreamEnded();
        }
        return {a, done_ * chips_.size(), last};
    }

  private:
    void checkStreamEnded() {
        for (std::size_t k = 0; k < chips_.size(); ++k) {
            std::uint8_t probe = 0;
            if (!readers_[k] && chips_[k]->read({&probe, 1}) != 0) {
                throw JobError("chips of different sizes: " + labelOf(*chips_[k]) +
                               " holds more than the others' " + bytesText(chipBytes_));
            }
        }
    }

    std::span<SourceFile* const> chips_;
    std::size_t width_;
    std::uint64_t chipBytes_;
    std::size_t slice_;
    ChunkBuffer input_;
    std::vector<std::unique_ptr<RangeReader>> readers_;
    std::vector<const std::uint8_t*> pointers_;
    std::uint64_t done_ = 0;
};

class FitProducer {
  public:
    FitProducer(PartReader& part, const FitJob& request, std::size_t chunkBytes)
        : part_(part), request_(request), chunkBytes_(chunkBytes) {}

    Chunk next(ChunkBuffer& buffer) {
        std::uint8_t* const data = buffer.data();
        const std::uint64_t a = position_;
        const std::uint64_t b = std::min<std::uint64_t>(a + chunkBytes_, request_.size);
        const auto n = static_cast<std::size_t>(b - a);
        if (request_.mirror) {
            repeat(data, a, n);
        } else {
            std::size_t filled = 0;
            if (!imageEnded_) {
                filled = part_.read({data, n});
                imageEnded_ = filled < n;
            }
            std::memset(data + filled, request_.fill, n - filled);
        }
        position_ = b;
        const bool last = b == request_.size;
        if (last && !request_.mirror && !request_.crop && !imageEnded_ && part_.goesOn()) {
            // Only a stream's length is learnt this late.
            throw ChipSetError::imageLargerThanSize(std::nullopt, request_.size);
        }
        return {a, b, last};
    }

  private:
    // Output bytes [a, a + n) of the image repeated: the first period read from the source (in
    // at most two pieces), then copied on in doubling steps, which keep whole periods.
    void repeat(std::uint8_t* data, std::uint64_t a, std::size_t n) {
        const std::uint64_t period = *part_.length();
        const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(n, period));
        std::size_t filled = 0;
        while (filled < first) {
            const std::uint64_t phase = (a + filled) % period;
            const auto take =
                static_cast<std::size_t>(std::min<std::uint64_t>(first - filled, period - phase));
            part_.readAt(phase, {data + filled, take});
            filled += take;
        }
        while (filled < n) {
            const std::size_t take = std::min(filled, n - filled);
            std::memcpy(data + filled, data, take);
            filled += take;
        }
    }

    PartReader& part_;
    const FitJob& request_;
    std::size_t chunkBytes_;
    std::uint64_t position_ = 0;
    bool imageEnded_ = false;
};

// Runs a producer through the pipeline, handing each chunk to `write`, with progress.
template <typename Producer, typename Write>
void runChunks(Producer& producer, std::size_t chunkBytes, std::optional<std::uint64_t> total,
               const Emitter& out, Write write) {
    // A run of one chunk (in a buffer of its own size) or a small one stays on the calling thread.
    const bool onCallingThread =
        (total && *total <= chunkBytes) || run::runsInline(total, out.callbacks().chunkBytes);
    pipeline(producer, chunkBytes, onCallingThread, [&](ChunkBuffer& buffer, const Chunk& chunk) {
        write(buffer, chunk);
        out.progress(chunk.end, total);
    });
}

RunReport reportOf(std::uint64_t begin, std::uint64_t end, std::uint64_t resultBytes) {
    RunReport report;
    report.begin = begin;
    report.end = end;
    report.resultBytes = resultBytes;
    return report;
}

} // namespace

RunReport runSplit(const SplitJob& request, SourceFile& source, std::span<ByteSink* const> chips,
                   const RunCallbacks& callbacks) {
    checkLayout(request.ways, request.width);
    if (chips.size() != request.ways) {
        throw JobError("a chip set of " + std::to_string(request.ways) +
                       " chips needs as many "
                       "results, not " +
                       std::to_string(chips.size()));
    }
    const std::size_t busWord = request.ways * request.width;
    std::size_t chunkBytes = chunkFor(callbacks.chunkBytes, busWord);
    PartReader part(source, request.image.begin, request.image.end, chunkBytes);
    if (const std::optional<std::uint64_t> length = part.length()) {
        if (*length % busWord != 0) {
            throw notWholeBusWords(*length, request.ways, request.width);
        }
        chunkBytes = chunkFor(callbacks.chunkBytes, busWord, length);
        if (*length < chunkBytes) {
            chunkBytes = static_cast<std::size_t>(*length);
        }
    }
    SplitProducer producer(part, request, chunkBytes);
    const Emitter out(chips, callbacks);
    runChunks(
        producer, chunkBytes, part.length(), out, [&](ChunkBuffer& buffer, const Chunk& chunk) {
            const std::size_t slice = chunkBytes / request.ways;
            const auto each = static_cast<std::size_t>((chunk.end - chunk.begin) / request.ways);
            for (std::size_t k = 0; k < request.ways; ++k) {
                out.put(k, {buffer.data() + k * slice, each});
            }
        });
    const std::uint64_t length = *part.length();
    return reportOf(part.begin(), part.begin() + length, length / request.ways);
}

RunReport runInterleave(const InterleaveJob& request, std::span<SourceFile* const> chips,
                        ByteSink* image, const RunCallbacks& callbacks) {
    checkLayout(chips.size(), request.width);
    // Every chip of known size must have the same; a stream (at most one) is held to it.
    std::optional<std::uint64_t> chipBytes;
    std::size_t streams = 0;
    for (const SourceFile* chip : chips) {
        if (!chip->size()) {
            ++streams;
        } else if (!chipBytes) {
            chipBytes = chip->size();
        } else if (*chip->size() != *chipBytes) {
            std::string sizes;
            for (const SourceFile* each : chips) {
                sizes += (sizes.empty() ? "" : ", ") + labelOf(*each) + " " +
                         (each->size() ? bytesText(*each->size()) : std::string("(a stream)"));
            }
            throw JobError("chips of different sizes: " + sizes);
        }
    }
    if (streams > 1 || !chipBytes) {
        throw JobError("at most one chip can be a stream (standard input or a pipe)");
    }
    if (*chipBytes == 0) {
        throw EmptySourceError();
    }
    if (*chipBytes % request.width != 0) {
        throw ChipSetError::chipNotWholeWidth(*chipBytes, request.width);
    }
    const std::size_t busWord = chips.size() * request.width;
    const std::uint64_t total = *chipBytes * chips.size();
    std::size_t chunkBytes = chunkFor(callbacks.chunkBytes, busWord, total);
    if (total < chunkBytes) {
        chunkBytes = static_cast<std::size_t>(total);
    }
    GatherProducer producer(chips, request.width, *chipBytes, chunkBytes);
    const Emitter out(image, callbacks);
    runChunks(producer, chunkBytes, total, out, [&](ChunkBuffer& buffer, const Chunk& chunk) {
        out.put({buffer.data(), static_cast<std::size_t>(chunk.end - chunk.begin)});
    });
    return reportOf(0, *chipBytes, total);
}

RunReport runFit(const FitJob& request, SourceFile& source, ByteSink* result,
                 const RunCallbacks& callbacks) {
    if (request.size == 0) {
        throw JobError("the size to fit must be at least 1 byte");
    }
    // The repeats are read where the image lies: a stream is spooled first.
    std::optional<run::Spool> spooled;
    if (request.mirror && !source.seekable()) {
        spooled.emplace(source);
    }
    std::size_t chunkBytes = chunkFor(callbacks.chunkBytes, 1, request.size);
    if (request.size < chunkBytes) {
        chunkBytes = static_cast<std::size_t>(request.size);
    }
    PartReader part(spooled ? spooled->file() : source, request.image.begin, request.image.end,
                    chunkBytes);
    if (const std::optional<std::uint64_t> length = part.length()) {
        if (*length > request.size && !request.crop) {
            throw ChipSetError::imageLargerThanSize(*length, request.size);
        }
        if (request.mirror && request.size % *length != 0 && *length < request.size) {
            throw ChipSetError::sizeNotMultiple(*length, request.size);
        }
    }
    FitProducer producer(part, request, chunkBytes);
    const Emitter out(result, callbacks);
    runChunks(producer, chunkBytes, request.size, out,
              [&](ChunkBuffer& buffer, const Chunk& chunk) {
                  out.put({buffer.data(), static_cast<std::size_t>(chunk.end - chunk.begin)});
              });
    // A stream cropped to the size was not read to its end.
    const std::uint64_t taken = std::min(part.length().value_or(request.size), request.size);
    return reportOf(part.begin(), part.begin() + taken, request.size);
}

} // namespace morvane::run
