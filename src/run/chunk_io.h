#pragma once

// What the streaming runs share: chunk buffers, the reader that reads a source's ranges past
// the cache where that is faster, the spool of a stream that must be read at positions, and the
// pipeline that overlaps producing chunks (on a reader thread) with writing them (on the calling
// thread). Every family's run (words_run, chips_run, lines_run, checksum_run, guess_run) is built
// on these.

#include "io/aligned_buffer.h"
#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/errors.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace morvane::run {

inline constexpr std::size_t kDefaultChunkBytes = std::size_t{4} << 20;
// Room on either side of a chunk for the word or unit that reaches over its edge.
inline constexpr std::size_t kSlack = 4096;

// Runs of at most kInlineRunBytes (a chip's image, say) go on the calling thread alone, in
// chunks of kInlineChunkBytes: starting the reader thread and touching two large new buffers
// costs more than overlapping the reads saves. A 4 MiB fit took 1.25 ms in one 4 MiB chunk of
// huge pages, 1.96 ms in 1 MiB chunks with the reader thread, 0.97 ms in 64 KiB chunks on the
// calling thread.
inline constexpr std::uint64_t kInlineRunBytes = std::uint64_t{8} << 20;
inline constexpr std::size_t kInlineChunkBytes = std::size_t{64} << 10;
// Whether a run of `total` bytes (nothing: not known before it ends) goes on the calling thread
// in chunks of kInlineChunkBytes; never when the caller chose the chunk size (`askedChunkBytes`).
inline bool runsInline(std::optional<std::uint64_t> total, std::size_t askedChunkBytes) {
    return askedChunkBytes == 0 && total && *total <= kInlineRunBytes;
}

// The chunk for a job on a file of `size` bytes (nothing: a stream). A new buffer costs more to
// touch than the bytes it carries do to copy, so below 64 MiB the pipeline's two buffers are
// 1 MiB (the least a read past the cache takes); from 64 MiB on, kDefaultChunkBytes.
std::size_t chunkBytesFor(std::optional<std::uint64_t> size);

// One chunk buffer: `data` has kSlack usable bytes before and after.
class ChunkBuffer {
  public:
    explicit ChunkBuffer(std::size_t chunkBytes);
    std::uint8_t* data() { return buffer_.data() + kSlack; }

  private:
    AlignedBuffer buffer_;
};

// Reads ranges of a source. A range of at least kUnbufferedMinBytes that is mostly not in the
// system's cache is read past it, in one aligned request into a buffer of its own and copied
// from there: an evicted file read backwards (Reverse) gets no read-ahead from the system, and
// one read forwards is read no faster through the cache. Cached ranges, small ones and those of
// systems that cannot tell or refuse are read as usual.
class RangeReader {
  public:
    // `chunkBytes`: the largest range asked for (beyond it, reads go through the cache).
    RangeReader(SourceFile& source, std::size_t chunkBytes)
        : source_(source), chunkBytes_(chunkBytes) {}

    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into);
    // Asks the system to read a range ahead, unless it will be read past the cache.
    void prefetch(std::uint64_t offset, std::uint64_t length);
    SourceFile& source() { return source_; }

  private:
    static constexpr std::size_t kUnbufferedMinBytes = std::size_t{1} << 20;

    bool unbuffered(std::uint64_t offset, std::uint64_t length) const;
    std::optional<std::size_t> readPast(std::uint64_t offset, std::span<std::uint8_t> into);

    SourceFile& source_;
    std::size_t chunkBytes_;
    std::optional<ChunkBuffer> buffer_;
    bool refused_ = false;
};

// "Read beyond end of file": a source that ended before the bytes it was measured to hold.
FileError readBeyondEnd();

// Reads exactly `length` bytes at `offset`; a source that has become shorter ends the run.
void readExactly(RangeReader& input, std::uint64_t offset, std::uint8_t* into,
                 std::uint64_t length);

// A stream's copy (or a decoded record file) could not be made in the temporary directory
// (missing, not a directory, full): what() is the file error, directory() the directory it is
// about.
class SpoolError : public JobError {
  public:
    SpoolError(std::string directory, const std::string& text);
    const std::string& directory() const { return directory_; }

  private:
    std::string directory_;
};

// The system's directory for temporary files (TMPDIR on POSIX); one that is missing or no
// directory is a SpoolError, named as such.
std::string temporaryDirectory();

// A spool's file being filled: in order (write), or at places (writeAt, which leaves the
// position of the writes in order where it was).
class SpoolWriter : public ByteSink {
  public:
    virtual void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Room for the first `bytes` bytes, set aside before they are written out of order.
    virtual void reserve(std::uint64_t bytes) = 0;
};

// A stream copied into a temporary file, for positioned reads. An unnamed one goes with its
// handle; a named one (where the system has no unnamed files) is removed here, also when the
// copy fails. Writing it fails with SpoolError; what `fill` throws itself passes on.
class Spool {
  public:
    explicit Spool(SourceFile& stream);
    // The bytes `fill` writes (a source decoded into a flat image, say), read as the source
    // `name` (the temporary directory when none is given).
    explicit Spool(const std::function<void(SpoolWriter&)>& fill, std::string name = {});
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    SourceFile& file() { return *file_; }

  private:
    void removeNamed() noexcept;

    std::string path_; // empty while unnamed
    std::optional<SourceFile> file_;
};

// A produced chunk: output bytes [begin, end), in the buffer the producer filled.
struct Chunk {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool last = false;
};

// Runs `producer` (Chunk next(ChunkBuffer&)) on a reader thread while the calling thread hands
// each chunk to `consume(ChunkBuffer&, const Chunk&)`, with two buffers of `bufferBytes` between
// them. With `onCallingThread` (a run of one chunk, or a small one) the calling thread produces
// and consumes each chunk in turn, in one buffer.
template <typename Producer, typename Consume>
void pipeline(Producer& producer, std::size_t bufferBytes, bool onCallingThread, Consume consume) {
    ChunkBuffer first(bufferBytes);
    if (onCallingThread) {
        for (;;) {
            const Chunk chunk = producer.next(first);
            consume(first, chunk);
            if (chunk.last) {
                return;
            }
        }
    }
    ChunkBuffer second(bufferBytes);
    ChunkBuffer* buffers[2] = {&first, &second};

    std::mutex mutex;
    std::condition_variable changed;
    // Chunks produced and not yet consumed, in order; the producer fills buffers[n % 2].
    std::optional<Chunk> ready[2];
    std::size_t produced = 0;
    std::size_t consumed = 0;
    bool stop = false;
    bool finished = false;
    std::exception_ptr failure;

    std::thread reader([&] {
        try {
            for (;;) {
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || produced - consumed < 2; });
                    if (stop) {
                        return;
                    }
                }
                const std::size_t slot = produced % 2;
                const Chunk chunk = producer.next(*buffers[slot]);
                std::lock_guard lock(mutex);
                ready[slot] = chunk;
                ++produced;
                changed.notify_all();
                if (chunk.last) {
                    return;
                }
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            failure = std::current_exception();
            finished = true;
            changed.notify_all();
        }
    });
    const auto stopReader = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        reader.join();
    };

    try {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return produced > consumed || finished; });
                if (produced == consumed) {
                    break; // the reader failed
                }
                chunk = *ready[consumed % 2];
            }
            consume(*buffers[consumed % 2], chunk);
            {
                std::lock_guard lock(mutex);
                ready[consumed % 2].reset();
                ++consumed;
                changed.notify_all();
            }
            if (chunk.last) {
                break;
            }
        }
    } catch (...) {
        stopReader();
        throw;
    }
    stopReader();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace morvane::run
