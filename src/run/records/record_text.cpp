#include "run/records/record_text.h"

#include "run/chunk_io.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane::run {
namespace {

// How far past a chunk's nominal end its last line may reach (a line is at most 4096 characters
// and its CR LF); a line that reaches further leaves both chunks to the decoder as text.
constexpr std::size_t kLineSearchBytes = 8192;
// Chunks decoded ahead of the one being applied, beyond one for each worker.
constexpr std::size_t kSpareSlots = 2;

unsigned workerCount(const TextSplit& split) {
    if (split.workers != 0) {
        return split.workers;
    }
    return std::clamp(std::thread::hardware_concurrency(), 1U, TextSplit::kMostWorkers);
}

struct Slot {
    std::vector<std::uint8_t> buffer;
    std::size_t begin = 0; // the chunk's text in buffer
    std::size_t end = 0;
    bool lines = false; // read on its own: apply `read`, else feed the text
    ops::HexLines read;
    std::exception_ptr failure;
    bool ready = false;
};

class ChunkReader {
  public:
    ChunkReader(TextSource& text, std::uint64_t size, const ops::HexDecoder& decoder,
                const TextSplit& split)
        : text_(text), size_(size), chunkBytes_(split.chunkBytes),
          search_(std::min(split.chunkBytes - 1, kLineSearchBytes)),
          chunks_((size + split.chunkBytes - 1) / split.chunkBytes), prototype_(decoder.sibling()) {
        const unsigned workers =
            static_cast<unsigned>(std::min<std::uint64_t>(workerCount(split), chunks_));
        slots_.resize(workers + kSpareSlots);
        for (unsigned i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { work(); });
        }
    }
    ~ChunkReader() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            slotFree_.notify_all();
        }
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    void run(ops::HexDecoder& decoder, ops::HexRecordSink& sink) {
        for (std::uint64_t k = 0; k < chunks_; ++k) {
            Slot& slot = slots_[k % slots_.size()];
            {
                std::unique_lock lock(mutex_);
                chunkReady_.wait(lock, [&] { return slot.ready; });
            }
            if (slot.failure) {
                std::rethrow_exception(slot.failure);
            }
            if (slot.lines) {
                decoder.apply(slot.read, sink);
            } else {
                decoder.feed({slot.buffer.data() + slot.begin, slot.end - slot.begin}, sink);
            }
            std::lock_guard lock(mutex_);
            slot.ready = false;
            ++applied_;
            slotFree_.notify_one();
        }
    }

  private:
    void work() {
        ops::HexDecoder reader = prototype_.sibling();
        for (;;) {
            std::uint64_t k = 0;
            {
                std::unique_lock lock(mutex_);
                slotFree_.wait(lock, [&] {
                    return stop_ || next_ >= chunks_ || next_ < applied_ + slots_.size();
                });
                if (stop_ || next_ >= chunks_) {
                    return;
                }
                k = next_++;
            }
            Slot& slot = slots_[k % slots_.size()];
            try {
                decode(k, slot, reader);
            } catch (...) {
                slot.failure = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            slot.ready = true;
            chunkReady_.notify_one(); // only the applying thread waits for it
        }
    }

    // Where chunk `k` starts in `bytes` (read from offset `at`): after the first line feed at or
    // past its nominal start less one, within the search. False when there is none: it starts
    // mid-line, at its nominal start.
    bool lineStart(std::uint64_t k, std::span<const std::uint8_t> bytes, std::uint64_t at,
                   std::size_t& start) const {
        if (k == 0) {
            start = 0;
            return true;
        }
        const std::uint64_t from = k * chunkBytes_ - 1 - at;
        if (from >= bytes.size()) {
            start = bytes.size(); // the text ended sooner than it measured
            return true;
        }
        const auto first = static_cast<std::size_t>(from);
        const std::size_t span = std::min(search_ + 1, bytes.size() - first);
        const void* lf = std::memchr(bytes.data() + first, '\n', span);
        if (lf == nullptr) {
            start = first + 1;
            return false;
        }
        start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - bytes.data()) + 1;
        return true;
    }

    void decode(std::uint64_t k, Slot& slot, ops::HexDecoder& reader) {
        const std::uint64_t at = k == 0 ? 0 : k * chunkBytes_ - 1;
        const std::uint64_t want = std::min(size_, (k + 1) * chunkBytes_ + search_) - at;
        slot.buffer.resize(static_cast<std::size_t>(want));
        // (readAt fills the buffer unless the text ends first.)
        const std::size_t got = text_.readAt(at, slot.buffer);
        const std::span<std::uint8_t> bytes(slot.buffer.data(), got);
        std::size_t begin = 0;
        std::size_t end = got;
        const bool startsLine = lineStart(k, bytes, at, begin);
        bool endsLine = true;
        if (k + 1 < chunks_) {
            endsLine = lineStart(k + 1, bytes, at, end);
        }
        end = std::max(begin, end);
        slot.begin = begin;
        slot.end = end;
        const std::span<std::uint8_t> chunk(slot.buffer.data() + begin, end - begin);
        slot.lines = startsLine && endsLine && reader.readLines(chunk, k == 0, slot.read);
        if (!slot.lines && startsLine && endsLine) {
            // readLines() decoded over the text: read it again for the decoder, as far as the
            // text now goes (what lies past a new end is decoded bytes, not text).
            slot.end = begin + text_.readAt(at + begin, chunk);
        }
    }

    TextSource& text_;
    std::uint64_t size_;
    std::size_t chunkBytes_;
    std::size_t search_;
    std::uint64_t chunks_;
    ops::HexDecoder prototype_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable slotFree_;   // workers wait for a slot
    std::condition_variable chunkReady_; // the applying thread waits for its next chunk
    std::uint64_t next_ = 0;             // the next chunk a worker takes
    std::uint64_t applied_ = 0;          // chunks applied (their slots free again)
    bool stop_ = false;
    std::vector<std::thread> threads_; // last: they start once the rest is ready
};

} // namespace

void readRecordText(TextSource& text, std::uint64_t size, ops::HexDecoder& decoder,
                    ops::HexRecordSink& sink, const TextSplit& split) {
    ChunkReader reader(text, size, decoder, split);
    reader.run(decoder, sink);
}

void readRecordText(SourceFile& text, ops::HexDecoder& decoder, ops::HexRecordSink& sink,
                    const TextSplit& split) {
    class FileText final : public TextSource {
      public:
        explicit FileText(SourceFile& file) : file_(file) {}
        std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
            return file_.readAt(offset, into);
        }

      private:
        SourceFile& file_;
    };
    FileText file(text);
    readRecordText(file, text.size().value_or(0), decoder, sink, split);
}

} // namespace morvane::run
