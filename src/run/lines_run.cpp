#include "run/lines_run.h"

#include "io/digest.h"
#include "ops/lines/address_gather.h"
#include "ops/lines/address_passes.h"
#include "ops/lines/bit_shuffle.h"
#include "ops/lines/line_steps.h"
#include "run/chunk_io.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace morvane::run {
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

// Runs shorter than a window are read through a few windows of the source kept in memory, so
// that small runs near each other cost one read: kWindowSlots windows of up to 2^kMaxWindowLines
// bytes, the largest size for which the runs of one window of the result all lie in windows
// held at once. Runs of a window or more are read where they lie.
constexpr unsigned kMaxWindowLines = 16;
constexpr unsigned kWindowSlotLines = 4;
constexpr std::size_t kWindowSlots = std::size_t{1} << kWindowSlotLines;

// A block larger than a chunk is made a piece of up to 2^kMaxPieceLines bytes at a time, each
// gathered from a buffer of the source windows it reads (at most 2^AddressGather::kSpareLines
// times its size), or from the whole block when it is at most 2^kWholeBlockSpareLines pieces.
constexpr unsigned kMaxPieceLines = 22;
constexpr std::size_t kWindowSets = 2;
// Where single bytes move, a piece is gathered from windows of at most this many pieces.
constexpr std::uint64_t kMostGatheredPieces = 2;
// Pieces at least this large are made by two threads where single bytes move.
constexpr std::size_t kSplitPieceBytes = std::size_t{1} << 20;

struct Plan {
    ops::LineSteps steps;
    std::uint64_t begin = 0;
    std::uint64_t end = 0; // a stream's: as asked, until its end is known
    std::size_t chunkBytes = kDefaultChunkBytes;
};

// Aligned 2^w-byte windows of a block's source, least recently used out; to the chip with
// words and single bytes moving, each window's words are undone as it is read.
class SourceWindows {
  public:
    SourceWindows(RangeReader& reader, std::uint64_t begin, unsigned windowLines,
                  const ops::DataLines* undo)
        : reader_(reader), begin_(begin), windowLines_(windowLines), undo_(undo),
          bytes_(kWindowSlots << windowLines) {}

    unsigned windowLines() const { return windowLines_; }

    // The bytes of the window that holds block-relative offset `offset`.
    const std::uint8_t* at(std::uint64_t offset) {
        const std::uint64_t index = offset >> windowLines_;
        if (tags_[last_] == index + 1) {
            return window(last_) + (offset & mask()); // most runs follow the one before
        }
        ++clock_;
        std::size_t victim = 0;
        for (std::size_t slot = 0; slot < kWindowSlots; ++slot) {
            if (tags_[slot] == index + 1) {
                used_[slot] = clock_;
                last_ = slot;
                return window(slot) + (offset & mask());
            }
            if (used_[slot] < used_[victim]) {
                victim = slot;
            }
        }
        std::uint8_t* const into = window(victim);
        readExactly(reader_, begin_ + (index << windowLines_), into, mask() + 1);
        if (undo_) {
            undo_->apply({into, static_cast<std::size_t>(mask() + 1)});
        }
        tags_[victim] = index + 1;
        used_[victim] = clock_;
        last_ = victim;
        return into + (offset & mask());
    }

  private:
    std::uint64_t mask() const { return (std::uint64_t{1} << windowLines_) - 1; }
    std::uint8_t* window(std::size_t slot) { return bytes_.data() + (slot << windowLines_); }

    RangeReader& reader_;
    std::uint64_t begin_;
    unsigned windowLines_;
    const ops::DataLines* undo_;
    std::vector<std::uint8_t> bytes_;
    std::array<std::uint64_t, kWindowSlots> tags_{}; // window index + 1; 0: empty
    std::array<std::uint64_t, kWindowSlots> used_{};
    std::uint64_t clock_ = 0;
    std::size_t last_ = 0;
};

// The window size for the runs of `address`: 0 where runs are read where they lie.
unsigned windowLinesFor(const ops::AddressLines& address) {
    const unsigned top = std::min(kMaxWindowLines, address.lines());
    for (unsigned w = top; w > address.fixedLines(); --w) {
        if (address.linesLeaving(w) <= kWindowSlotLines) {
            return w;
        }
    }
    return 0;
}

// The lines of pieces a block's gather makes at a time, for chunks of `chunkBytes`.
unsigned pieceLinesFor(std::size_t chunkBytes) {
    return std::min<unsigned>(kMaxPieceLines,
                              static_cast<unsigned>(std::bit_width(chunkBytes)) - 1);
}

class LinesProducer {
  public:
    LinesProducer(SourceFile& source, const Plan& plan)
        : source_(source), reader_(source, plan.chunkBytes), plan_(plan), size_(source.size()) {
        if (plan.steps.address && plan.steps.address->blockBytes() <= plan.chunkBytes) {
            blocksPerChunk_ = plan.chunkBytes / plan.steps.address->blockBytes();
            scratch_.resize(
                static_cast<std::size_t>(blocksPerChunk_ * plan.steps.address->blockBytes()));
        } else if (plan.steps.address) {
            const unsigned pieceLines = pieceLinesFor(plan.chunkBytes);
            gather_ = ops::AddressGather::plan(*plan.steps.address, pieceLines);
            if (gather_) {
                // A block held whole is one set, read once.
                sets_ =
                    gather_->windowBytes() >= plan.steps.address->blockBytes() ? 1 : kWindowSets;
                gathered_.resize(sets_ * gather_->bufferBytes());
                return;
            }
            const unsigned windowLines = windowLinesFor(*plan.steps.address);
            if (windowLines != 0) {
                windows_.emplace(reader_, plan.begin, windowLines,
                                 wordsFirst() ? &*plan.steps.data : nullptr);
            }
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
            } else if (gather_) {
                // One chunk within one piece.
                const std::uint64_t piece = (a - plan_.begin) / gather_->pieceBytes();
                b = std::min(b, plan_.begin + (piece + 1) * gather_->pieceBytes());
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
        return {a, b, last};
    }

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
        if (blocksPerChunk_ != 0) {
            // Whole blocks: read in order, rearranged in memory.
            const std::span<std::uint8_t> in(scratch_.data(), static_cast<std::size_t>(b - a));
            readExactly(reader_, a, in.data(), in.size());
            plan_.steps.apply(in, {data, in.size()});
            return;
        }
        if (gather_) {
            gather(data, a, b);
        } else {
            readRuns(data, a, b);
        }
        if (plan_.steps.data && !wordsFirst()) {
            plan_.steps.data->apply({data, static_cast<std::size_t>(b - a)});
        }
    }

    // Result bytes [a, b) of one piece, from the source windows it reads, read whole. Two sets
    // of windows are kept (pieces often take turns between two), the one used less recently
    // read over.
    void gather(std::uint8_t* data, std::uint64_t a, std::uint64_t b) {
        const std::uint64_t offset = a - plan_.begin;
        const std::uint64_t piece = offset / gather_->pieceBytes() * gather_->pieceBytes();
        const std::uint64_t first = gather_->windowSource(piece, 0);
        std::size_t set = gatheredAt_[0] == first ? 0 : gatheredAt_[1] == first ? 1 : kWindowSets;
        if (set == kWindowSets) {
            set = sets_ == 1 ? 0 : 1 - lastSet_;
            const std::uint64_t windowBytes = gather_->windowBytes();
            for (std::size_t k = 0; k < gather_->windows(); ++k) {
                std::uint8_t* const into = setBytes(set) + k * windowBytes;
                readExactly(reader_, plan_.begin + gather_->windowSource(piece, k), into,
                            windowBytes);
                if (wordsFirst()) {
                    plan_.steps.data->apply({into, static_cast<std::size_t>(windowBytes)});
                }
            }
            gatheredAt_[set] = first;
        }
        lastSet_ = set;
        const std::span<const std::uint8_t> buffer(setBytes(set), gather_->bufferBytes());
        const std::span<std::uint8_t> out(data, static_cast<std::size_t>(b - a));
        if (offset == piece && out.size() == gather_->pieceBytes() &&
            out.size() >= kSplitPieceBytes && gather_->splits() &&
            std::thread::hardware_concurrency() > 1) {
            // The work is in memory alone: half of it on a thread of its own.
            std::thread other([&] { gather_->applyHalf(piece, buffer, 1, out); });
            gather_->applyHalf(piece, buffer, 0, out);
            other.join();
            return;
        }
        gather_->apply(piece, buffer, offset - piece, out);
    }
    std::uint8_t* setBytes(std::size_t set) {
        return gathered_.data() + set * gather_->bufferBytes();
    }

    // Result bytes [a, b) run by run, through the source windows or where each lies.
    void readRuns(std::uint8_t* data, std::uint64_t a, std::uint64_t b) {
        const ops::AddressLines& address = *plan_.steps.address;
        const std::uint64_t blockMask = address.blockBytes() - 1;
        const std::uint64_t runBytes = address.runBytes();
        for (std::uint64_t at = a; at < b;) {
            const std::uint64_t offset = at - plan_.begin;
            const std::uint64_t runStart = offset & ~(runBytes - 1);
            const std::uint64_t length = std::min(b - at, runStart + runBytes - offset);
            const std::uint64_t from =
                (offset & ~blockMask) + address.source(runStart & blockMask) + (offset - runStart);
            if (windows_) {
                std::memcpy(data + (at - a), windows_->at(from), length);
            } else {
                readExactly(reader_, plan_.begin + from, data + (at - a), length);
            }
            at += length;
        }
    }

    // Words are made after the bytes move, and undone before they move back: when single
    // bytes move to the chip, the words are undone as the source is read.
    bool wordsFirst() const {
        return plan_.steps.address->runBytes() == 1 && plan_.steps.data &&
               plan_.steps.data->unitBytes() == 2 && plan_.steps.direction == LineDirection::ToChip;
    }

    SourceFile& source_;
    RangeReader reader_;
    const Plan& plan_;
    std::optional<std::uint64_t> size_;
    std::uint64_t blocksPerChunk_ = 0; // address blocks read whole per chunk; 0: by runs
    std::vector<std::uint8_t> scratch_;
    std::optional<ops::AddressGather> gather_; // pieces gathered from source windows
    std::vector<std::uint8_t> gathered_;       // kWindowSets sets of windows read
    std::array<std::uint64_t, 2> gatheredAt_{UINT64_MAX, UINT64_MAX}; // each set's first
    std::size_t lastSet_ = 1;
    std::size_t sets_ = kWindowSets;
    std::optional<SourceWindows> windows_; // runs shorter than a window
    std::uint64_t position_ = 0;
};

// Writes to a result (if any) and to a copy of it.
class TeeSink final : public ByteSink {
  public:
    TeeSink(ByteSink* result, ByteSink& copy) : result_(result), copy_(copy) {}
    void write(std::span<const std::uint8_t> bytes) override {
        if (result_ != nullptr) {
            result_->write(bytes);
        }
        copy_.write(bytes);
    }

  private:
    ByteSink* result_;
    ByteSink& copy_;
};

RunReport runOnce(SourceFile& source, const LinesJob& request, ByteSink* sink,
                  const RunCallbacks& callbacks);

// How the address lines of blocks larger than a chunk move.
enum class Moves {
    Gathered,   // a piece at a time, from the source windows it reads (LinesProducer)
    WholeBlock, // each block read whole and shuffled in memory
    TwoPasses,  // through a copy of the block, a chunk at a time each way
};

// Blocks of up to a few chunks are shuffled whole where single bytes move (which a gather
// moves one at a time) or where no gather serves them at once; larger ones that no gather
// serves (they would be read a small run at a time, through windows too small to gain much)
// go in two passes.
Moves movesFor(const Plan& plan, unsigned chunkLines) {
    if (!plan.steps.address || plan.steps.address->blockBytes() <= plan.chunkBytes) {
        return Moves::Gathered;
    }
    const ops::AddressLines& address = *plan.steps.address;
    std::vector<unsigned> from(address.lines());
    for (unsigned j = 0; j < address.lines(); ++j) {
        // As the lines were given: the result line each source line goes to.
        from[static_cast<unsigned>(std::countr_zero(address.source(std::uint64_t{1} << j)))] = j;
    }
    const unsigned pieceLines = pieceLinesFor(plan.chunkBytes);
    const bool served = ops::gatherServes(from, pieceLines);
    if (address.lines() <= chunkLines) {
        return served && address.runBytes() > 1 ? Moves::Gathered : Moves::WholeBlock;
    }
    if (served && address.runBytes() == 1) {
        // Single bytes gathered from windows of more than twice the piece cost more than the
        // passes (a random order of 28 lines on 256 MiB: 0.49 s against 0.25 s).
        const auto gather = ops::AddressGather::plan(address, pieceLines);
        return gather && gather->bufferBytes() <= kMostGatheredPieces * gather->pieceBytes()
                   ? Moves::Gathered
                   : Moves::TwoPasses;
    }
    return served ? Moves::Gathered : Moves::TwoPasses;
}

// The source line each result line reads.
std::vector<unsigned> sourceLines(const ops::AddressLines& address) {
    std::vector<unsigned> lines(address.lines());
    for (unsigned j = 0; j < address.lines(); ++j) {
        lines[j] = static_cast<unsigned>(std::countr_zero(address.source(std::uint64_t{1} << j)));
    }
    return lines;
}

// Words go through their data lines where they are whole: before the bytes move to the chip,
// after they move from it (single bytes either way).
bool dataBeforePasses(const Plan& plan) {
    return plan.steps.data && plan.steps.data->unitBytes() == 2 &&
           plan.steps.direction == LineDirection::ToChip;
}

// Work in memory on two threads where there is enough of it, each doing part `part` of 2.
template <typename Work> void shared(std::uint64_t bytes, Work work) {
    if (bytes >= kSplitPieceBytes && std::thread::hardware_concurrency() > 1) {
        std::thread other([&] { work(1U, 2U); });
        work(0U, 2U);
        other.join();
        return;
    }
    work(0U, 1U);
}

// The first pass: every block of the source, a chunk at a time, shuffled into the order of its
// runs on a thread of its own while the runs of the chunk before are written to the copy.
class FirstPass {
  public:
    // `in` holds a chunk.
    FirstPass(SourceFile& source, const Plan& plan, const ops::AddressPasses& passes,
              ChunkBuffer& in)
        : reader_(source, static_cast<std::size_t>(passes.chunkBytes())), plan_(plan),
          passes_(passes), in_(in) {}

    // Chunk [begin, end) of the block region, in the order of its runs.
    Chunk next(ChunkBuffer& buffer) {
        const std::uint64_t chunkBytes = passes_.chunkBytes();
        const auto bytes = static_cast<std::size_t>(chunkBytes);
        const std::uint64_t a = position_;
        readExactly(reader_, plan_.begin + a, in_.data(), chunkBytes);
        if (dataBeforePasses(plan_)) {
            plan_.steps.data->apply({in_.data(), bytes});
        }
        shared(chunkBytes, [&](unsigned part, unsigned parts) {
            passes_.first().apply(in_.data(), 0, {buffer.data(), bytes}, part, parts);
        });
        position_ += chunkBytes;
        return {a, position_, plan_.begin + position_ >= plan_.end};
    }

  private:
    RangeReader reader_;
    const Plan& plan_;
    const ops::AddressPasses& passes_;
    ChunkBuffer& in_;
    std::uint64_t position_ = 0;
};

// The runs of each chunk of the first pass to their places in the copy. No result byte is done
// yet, but progress is reported all the same, so that the run can be stopped during the pass.
void firstPass(SourceFile& source, const Plan& plan, const ops::AddressPasses& passes,
               ChunkBuffer& in, SpoolWriter& copy, const Emitter& out) {
    FirstPass first(source, plan, passes, in);
    copy.reserve(plan.end - plan.begin);
    const std::uint64_t blockMask = plan.steps.address->blockBytes() - 1;
    const std::uint64_t runBytes = passes.runBytes();
    run::pipeline(first, static_cast<std::size_t>(passes.chunkBytes()), false,
                  [&](ChunkBuffer& buffer, const Chunk& chunk) {
                      const std::uint64_t block = chunk.begin & ~blockMask;
                      for (std::uint64_t k = 0; k < passes.runs(); ++k) {
                          copy.writeAt(
                              block + passes.runPlace(chunk.begin & blockMask, k),
                              {buffer.data() + k * runBytes, static_cast<std::size_t>(runBytes)});
                      }
                      out.progress(0, source.size());
                  });
}

// Whole blocks, each read at once and shuffled in memory: at once where that goes in tiles,
// else twice (through the order of the copy of two passes, so that both shuffles do); the bytes
// around the block from the source as they are.
class WholeBlocks {
  public:
    WholeBlocks(SourceFile& source, const Plan& plan, const ops::AddressPasses& passes)
        : reader_(source, plan.chunkBytes), plan_(plan), passes_(passes), size_(*source.size()),
          direct_(sourceLines(*plan.steps.address)),
          in_(static_cast<std::size_t>(passes.chunkBytes())),
          between_(
              static_cast<std::size_t>(direct_.tiles(direct_.lines()) ? 0 : passes.chunkBytes())) {}

    Chunk next(ChunkBuffer& buffer) {
        std::uint8_t* const data = buffer.data();
        const std::uint64_t a = position_;
        std::uint64_t b = a + plan_.chunkBytes;
        const std::uint64_t blockBytes = passes_.chunkBytes();
        const auto bytes = static_cast<std::size_t>(blockBytes);
        if (a < plan_.begin) {
            b = std::min(b, plan_.begin);
        } else if (a < plan_.end) {
            b = a + blockBytes;
        }
        b = std::min(b, size_);
        if (a >= plan_.begin && a < plan_.end) {
            readExactly(reader_, a, in_.data(), blockBytes);
            if (dataBeforePasses(plan_)) {
                plan_.steps.data->apply({in_.data(), bytes});
            }
            if (direct_.tiles(direct_.lines())) {
                shared(blockBytes, [&](unsigned part, unsigned parts) {
                    direct_.apply(in_.data(), 0, {data, bytes}, part, parts);
                });
            } else {
                shared(blockBytes, [&](unsigned part, unsigned parts) {
                    passes_.first().apply(in_.data(), 0, {between_.data(), bytes}, part, parts);
                });
                shared(blockBytes, [&](unsigned part, unsigned parts) {
                    passes_.second().apply(between_.data(), 0, {data, bytes}, part, parts);
                });
            }
            if (plan_.steps.data && !dataBeforePasses(plan_)) {
                plan_.steps.data->apply({data, bytes});
            }
        } else {
            readExactly(reader_, a, data, b - a);
        }
        position_ = b;
        return {a, b, b == size_};
    }

  private:
    RangeReader reader_;
    const Plan& plan_;
    const ops::AddressPasses& passes_;
    std::uint64_t size_;
    ops::BitShuffle direct_;
    ChunkBuffer in_;
    ChunkBuffer between_;
    std::uint64_t position_ = 0;
};

// The second pass: the result, a piece at a time, out of the copy's chunks; the bytes around
// the block from the source as they are.
class SecondPass {
  public:
    // `chunk` holds a chunk of the copy.
    SecondPass(SourceFile& source, SourceFile& copy, const Plan& plan,
               const ops::AddressPasses& passes, unsigned pieceLines, ChunkBuffer& chunk)
        : reader_(source, plan.chunkBytes),
          copy_(copy, static_cast<std::size_t>(passes.chunkBytes())), plan_(plan), passes_(passes),
          size_(*source.size()), pieceBytes_(std::uint64_t{1} << pieceLines), chunk_(chunk) {}

    Chunk next(ChunkBuffer& buffer) {
        std::uint8_t* const data = buffer.data();
        const std::uint64_t a = position_;
        std::uint64_t b = a + plan_.chunkBytes;
        if (a < plan_.begin) {
            b = std::min(b, plan_.begin);
        } else if (a < plan_.end) {
            b = a + pieceBytes_; // blocks are whole pieces
        }
        b = std::min(b, size_);
        if (a >= plan_.begin && a < plan_.end) {
            makePiece(a - plan_.begin, {data, static_cast<std::size_t>(b - a)});
        } else {
            readExactly(reader_, a, data, b - a);
        }
        position_ = b;
        return {a, b, b == size_};
    }

  private:
    void makePiece(std::uint64_t offset, std::span<std::uint8_t> out) {
        const std::uint64_t chunkBytes = passes_.chunkBytes();
        const std::uint64_t chunk = offset & ~(chunkBytes - 1);
        if (loaded_ != chunk) {
            readExactly(copy_, chunk, chunk_.data(), chunkBytes);
            loaded_ = chunk;
        }
        shared(out.size(), [&](unsigned part, unsigned parts) {
            passes_.second().apply(chunk_.data(), offset - chunk, out, part, parts);
        });
        if (plan_.steps.data && !dataBeforePasses(plan_)) {
            plan_.steps.data->apply(out);
        }
    }

    RangeReader reader_;
    RangeReader copy_;
    const Plan& plan_;
    const ops::AddressPasses& passes_;
    std::uint64_t size_;
    std::uint64_t pieceBytes_;
    ChunkBuffer& chunk_;
    std::uint64_t loaded_ = UINT64_MAX;
    std::uint64_t position_ = 0;
};

// Feeds the whole of a seekable source to `digest`.
void digestOf(SourceFile& source, ResultDigest& digest) {
    std::vector<std::uint8_t> buffer(SourceFile::kReadCallBytes);
    for (std::uint64_t at = 0;;) {
        const std::size_t got = source.readAt(at, buffer);
        if (got == 0) {
            return;
        }
        digest.update({buffer.data(), got});
        at += got;
    }
}

} // namespace

LinesVerifyError::LinesVerifyError(std::string sourceCrc32, std::string inverseCrc32,
                                   std::string sourceSha256, std::string inverseSha256)
    : JobError("the inverse of the result is not the source (CRC-32 " + inverseCrc32 +
               " where the source has " + sourceCrc32 + ")"),
      sourceCrc32(std::move(sourceCrc32)), inverseCrc32(std::move(inverseCrc32)),
      sourceSha256(std::move(sourceSha256)), inverseSha256(std::move(inverseSha256)) {}

RunReport runLines(const LinesJob& request, SourceFile& source, ByteSink* sink,
                   const RunCallbacks& callbacks) {
    if (!request.verify) {
        return runOnce(source, request, sink, callbacks);
    }
    std::optional<Spool> spooled;
    SourceFile* input = &source;
    if (!source.seekable()) {
        spooled.emplace(source);
        input = &spooled->file();
    }
    RunReport report;
    Spool copy([&](ByteSink& spool) {
        TeeSink tee(sink, spool);
        report = runOnce(*input, request, &tee, callbacks);
    });
    LinesJob back = request;
    back.direction = request.direction == LineDirection::FromChip ? LineDirection::ToChip
                                                                  : LineDirection::FromChip;
    back.block = {report.begin, report.end};
    ResultDigest inverse;
    RunCallbacks digest;
    digest.onOutput = [&](std::size_t, std::span<const std::uint8_t> bytes) {
        inverse.update(bytes);
    };
    digest.chunkBytes = callbacks.chunkBytes;
    runOnce(copy.file(), back, nullptr, digest);
    ResultDigest original;
    digestOf(*input, original);
    const std::string crc = original.crc32Hex();
    const std::string sha = original.sha256Hex();
    const std::string inverseSha = inverse.sha256Hex();
    if (inverse.crc32Hex() != crc || inverseSha != sha) {
        throw LinesVerifyError(crc, inverse.crc32Hex(), sha, inverseSha);
    }
    report.details = LinesVerified{crc, sha};
    return report;
}

namespace {

RunReport runOnce(SourceFile& source, const LinesJob& request, ByteSink* sink,
                  const RunCallbacks& callbacks) {
    Plan plan;
    plan.steps = ops::lineSteps(request.map, request.key, request.direction);
    const bool words = request.map.dataLines == kWordDataLines;
    plan.begin = words ? request.block.begin / 2 * 2 : request.block.begin;
    plan.end = request.block.end.value_or(UINT64_MAX);
    if (callbacks.chunkBytes != 0) {
        plan.chunkBytes =
            std::max(kChunkGranule, callbacks.chunkBytes / kChunkGranule * kChunkGranule);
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

    RunReport report;
    const Emitter out(sink, callbacks);
    const auto consume = [&](ChunkBuffer& buffer, const Chunk& chunk) {
        out.put({buffer.data(), static_cast<std::size_t>(chunk.end - chunk.begin)});
        report.resultBytes = chunk.end;
        out.progress(chunk.end, size);
    };
    const bool singleChunk = size && *size <= plan.chunkBytes;
    const std::size_t bufferBytes = singleChunk ? static_cast<std::size_t>(*size) : plan.chunkBytes;

    const unsigned pieceLines = pieceLinesFor(plan.chunkBytes);
    const unsigned chunkLines = pieceLines + ops::AddressGather::kSpareLines;
    const Moves moves = size ? movesFor(plan, chunkLines) : Moves::Gathered;
    if (moves == Moves::WholeBlock) {
        // Blocks of up to a few chunks are shuffled whole in memory.
        const unsigned lines = plan.steps.address->lines();
        const ops::AddressPasses passes(*plan.steps.address, lines, lines);
        WholeBlocks blocks(*input, plan, passes);
        run::pipeline(blocks, static_cast<std::size_t>(passes.chunkBytes()), false, consume);
    } else if (moves == Moves::TwoPasses) {
        // Larger ones move in two passes through a temporary copy.
        const ops::AddressPasses passes(*plan.steps.address, chunkLines, pieceLines);
        // One chunk buffer for both passes: fresh memory costs more to touch than to copy.
        ChunkBuffer chunk(static_cast<std::size_t>(passes.chunkBytes()));
        Spool copy([&](SpoolWriter& spool) { firstPass(*input, plan, passes, chunk, spool, out); });
        SecondPass second(*input, copy.file(), plan, passes, pieceLines, chunk);
        run::pipeline(second, bufferBytes, singleChunk, consume);
    } else {
        LinesProducer producer(*input, plan);
        run::pipeline(producer, bufferBytes, singleChunk, consume);
    }
    if (!size) {
        // A stream: its end is known only now. Its result is not kept when the block is wrong.
        const std::uint64_t total = report.resultBytes;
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

} // namespace
} // namespace morvane::run
