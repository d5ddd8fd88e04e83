// Identifying a dump: header rules, the one pass, confirmation on a hit.
#include "run/identify/identify_run.h"

#include "io/digest.h"
#include "ops/chips/chip_groups.h"
#include "ops/guess/transform.h"
#include "ops/identify/view_hasher.h"
#include "run/chunk_io.h"
#include "run/guess_run.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace morvane::run {
namespace {

using ops::identify::SkipOperation;
using ops::identify::View;
using ops::identify::ViewKind;

// The pass's chunk: a multiple of every lane layout's bus word, small enough for the copies of
// each chunk that the byte-permuted streams make to stay in the cache.
constexpr std::size_t kPassChunkBytes = std::size_t{1} << 20;
// Below this, the pass runs on the calling thread alone: handing chunks to threads costs more
// than it saves (and a collection is spread over the cores file by file instead).
constexpr std::uint64_t kThreadedPassBytes = std::uint64_t{4} << 20;
// chunkFor makes chunk lengths a multiple of this, so only the last chunk of a stream can be
// shorter.
constexpr std::size_t kUnit = ops::identify::ViewHasher::kChunkUnit;
// The start of a dump the header rules read from memory: their tests lie in the first 512 bytes.
constexpr std::uint64_t kHeadBytes = 4096;

// Threads that each run one task on every chunk, started together and waited for together.
class TaskWorkers {
  public:
    using Task = std::function<void(std::size_t, std::span<const std::uint8_t>)>;

    // The threads are started in the body, once every member is built: work() uses the mutex and
    // conditions, which are declared after `threads_`.
    TaskWorkers(std::size_t tasks, Task task) : task_(std::move(task)) {
        for (std::size_t k = 0; k < tasks; ++k) {
            threads_.emplace_back([this, k] { work(k); });
        }
    }
    ~TaskWorkers() {
        {
            const std::lock_guard lock(mutex_);
            // The flag is set under the lock, so a worker that has just tested it and is about to
            // sleep cannot miss the wake-up.
            stopping_ = true;
        }
        started_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    TaskWorkers(const TaskWorkers&) = delete;
    TaskWorkers& operator=(const TaskWorkers&) = delete;

    // Only the span is kept, so the bytes must stay unchanged until wait() returns. Each start()
    // needs its wait() before the next one, or `running_` would be reset while tasks of the
    // earlier round still count it down.
    void start(std::span<const std::uint8_t> bytes) {
        {
            const std::lock_guard lock(mutex_);
            bytes_ = bytes;
            // The count is set before any worker wakes, so a wait() called at once cannot find it
            // at 0 and return early.
            running_ = threads_.size();
            ++round_;
        }
        started_.notify_all();
    }

    // Waits for every task of the round; rethrows the first failure.
    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return running_ == 0; });
        if (failure_) {
            // The exchange clears the failure, so it is thrown once and does not show up again in
            // the next round.
            std::rethrow_exception(std::exchange(failure_, nullptr));
        }
    }

  private:
    void work(std::size_t k) {
        // It starts equal to the first `round_`, so a worker sleeps until the first start(). One
        // that gets here after that start finds round 1 against 0 and runs at once.
        std::uint64_t seen = 0;
        for (;;) {
            std::span<const std::uint8_t> bytes;
            {
                std::unique_lock lock(mutex_);
                // Comparing round numbers lets each worker run its task once per round, however
                // often it is woken.
                started_.wait(lock, [&] { return stopping_ || round_ != seen; });
                if (stopping_) {
                    return;
                }
                seen = round_;
                bytes = bytes_;
            }
            std::exception_ptr failure;
            try {
                task_(k, bytes);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept
                // for wait() to rethrow on the calling thread.
                failure = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex_);
                if (failure && !failure_) {
                    failure_ = failure;
                }
                // A failed task is counted down too; otherwise wait() would never return.
                if (--running_ == 0) {
                    done_.notify_one();
                }
            }
        }
    }

    Task task_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable done_;
    // This and the fields below are read and written under `mutex_`.
    std::span<const std::uint8_t> bytes_;
    std::size_t running_ = 0;
    std::uint64_t round_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
};

// Rounds down to whole units, but never to 0. If the unit were 64, 100 would give 64, and 10 would
// give 0 and be raised to 64.
std::size_t chunkFor(std::size_t asked) {
    const std::size_t bytes = asked == 0 ? kPassChunkBytes : asked;
    return std::max(kUnit, bytes / kUnit * kUnit);
}

// Takes the first N bytes of the digest, so N must not exceed its length: 20 for SHA-1, 16 for
// MD5. It finishes the hash, so it comes after the last update.
template <std::size_t N> std::array<std::uint8_t, N> digestArray(HashDigest& hash) {
    const std::vector<std::uint8_t> bytes = hash.finish();
    std::array<std::uint8_t, N> out{};
    std::copy_n(bytes.begin(), N, out.begin());
    return out;
}

std::vector<ops::identify::SkipResult> findHeaders(SourceFile& source, std::uint64_t size,
                                                   const ops::identify::DatIndex& index) {
    RangeReader reader(source, kPassChunkBytes);
    // The rules test bytes near the start: read once, and only what lies past it read again.
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes)));
    readExactly(reader, 0, head.data(), head.size());
    const ops::identify::ByteReader read = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
        // The length is compared with what is left rather than added to the offset, so a huge
        // offset cannot wrap round. With size 100 and offset 90, 16 bytes are refused because only
        // 10 remain.
        if (offset > size || into.size() > size - offset) {
            return false;
        }
        // A read that crosses the end of the head goes wholly to the file: 16 bytes at 4090 end at
        // 4106, past 4096.
        if (offset + into.size() <= head.size()) {
            std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(offset), into.size(),
                        into.begin());
        } else {
            readExactly(reader, offset, into.data(), into.size());
        }
        return true;
    };
    std::vector<ops::identify::SkipResult> found;
    // Every detector is tried and each match kept, the built-in ones first; a match does not end
    // the search.
    const auto tryAll = [&](const std::vector<ops::identify::Detector>& detectors) {
        for (const ops::identify::Detector& detector : detectors) {
            if (std::optional<ops::identify::SkipResult> result =
                    ops::identify::detect(detector, size, read)) {
                found.push_back(std::move(*result));
            }
        }
    };
    tryAll(ops::identify::builtInDetectors());
    tryAll(index.detectors());
    return found;
}

// Changes the bytes in place, so it must be given a buffer of its own, as streamRange does, and
// whole groups for the swaps.
void applyOperation(SkipOperation operation, std::span<std::uint8_t> bytes) {
    using ops::guess::Step;
    switch (operation) {
    case SkipOperation::Bitswap:
        ops::guess::applyLocal(Step::Bitrev, bytes);
        break;
    case SkipOperation::Byteswap:
        ops::guess::applyLocal(Step::Swap16, bytes);
        break;
    case SkipOperation::Wordswap:
        ops::guess::applyLocal(Step::Rev32, bytes);
        break;
    case SkipOperation::None:
        break;
    }
}

// Bytes [begin, end) of the source after `operation`, in chunks of whole groups.
void streamRange(RangeReader& reader, std::uint64_t begin, std::uint64_t end,
                 SkipOperation operation, std::size_t chunk,
                 const std::function<void(std::span<const std::uint8_t>)>& emit) {
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk, end - begin)));
    // Chunks are counted from `begin`, not from the start of the file, so groups line up with the
    // range. A range of 2.5 MiB in 1 MiB chunks is emitted as 1, 1 and 0.5 MiB, and an empty range
    // emits nothing.
    for (std::uint64_t at = begin; at < end;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, end - at));
        const std::span<std::uint8_t> bytes(buffer.data(), length);
        readExactly(reader, at, bytes.data(), length);
        applyOperation(operation, bytes);
        // The buffer is filled again for the next chunk, so `emit` must use or copy the bytes
        // before it returns.
        emit(bytes);
        at += length;
    }
}

} // namespace

void streamView(SourceFile& source, std::uint64_t size, const View& view, std::size_t chunkBytes,
                const std::function<void(std::span<const std::uint8_t>)>& emit) {
    // A `chunkBytes` of 0 gives the pass's own chunk of 1 MiB.
    const std::size_t chunk = chunkFor(chunkBytes);
    RangeReader reader(source, chunk);
    switch (view.kind) {
    case ViewKind::AsIs:
        streamRange(reader, 0, size, SkipOperation::None, chunk, emit);
        return;
    case ViewKind::Range:
    case ViewKind::Half:
        streamRange(reader, view.begin, view.end, view.operation, chunk, emit);
        return;
    case ViewKind::Transform:
        streamTransform(source, size, view.transform, chunk, emit);
        return;
    case ViewKind::Pad: {
        streamRange(reader, 0, size, SkipOperation::None, chunk, emit);
        // `view.size` must not be below `size`, as the subtraction is unsigned. One block of fill,
        // at most a chunk long, is emitted as often as needed: padding 3 MiB to 5.5 MiB in 1 MiB
        // chunks emits it twice whole and once by half.
        const std::vector<std::uint8_t> fill(
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk, view.size - size)), view.fill);
        for (std::uint64_t left = view.size - size; left != 0;) {
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, fill.size()));
            emit(std::span(fill).first(length));
            left -= length;
        }
        return;
    }
    case ViewKind::Mirror:
        // The dump is read twice and emitted end to end, giving twice its size.
        streamRange(reader, 0, size, SkipOperation::None, chunk, emit);
        streamRange(reader, 0, size, SkipOperation::None, chunk, emit);
        return;
    case ViewKind::Lane: {
        // The banks are equal parts of the dump: with 4 MiB and 2 banks, bank 1 is the bytes from
        // 2 MiB to 4 MiB.
        const std::uint64_t bankBytes = size / view.banks;
        const std::size_t ways = view.ways;
        std::vector<std::uint8_t> lanes(chunk);
        // There is room for four lanes, so `ways` must not be more.
        std::array<std::uint8_t*, 4> chips{};
        // When the view is swapped, the bytes are exchanged before they are dealt, so the lanes
        // are those of the swapped image.
        streamRange(reader, view.bank * bankBytes, (view.bank + 1) * bankBytes,
                    view.swapped ? SkipOperation::Byteswap : SkipOperation::None, chunk,
                    [&](std::span<const std::uint8_t> bytes) {
                        // The scratch buffer is cut into one part per lane: a 1 MiB chunk dealt 4
                        // ways gives 256 KiB each, with lane 2 starting at 512 KiB.
                        const std::size_t each = bytes.size() / ways;
                        for (std::size_t k = 0; k < ways; ++k) {
                            chips[k] = lanes.data() + k * each;
                        }
                        ops::dealGroups(bytes, view.width,
                                        std::span<std::uint8_t* const>(chips.data(), ways));
                        // Every lane is dealt, but only the one the view asks for is emitted.
                        emit(std::span<const std::uint8_t>(chips[view.lane], each));
                    });
        return;
    }
    }
}

DumpIdentity identifySource(SourceFile& source, const ops::identify::DatIndex& index,
                            std::size_t chunkBytes, unsigned threads,
                            const PassProgress& progress) {
    const std::uint64_t size = source.size().value();
    if (size == 0) {
        throw EmptySourceError();
    }
    DumpIdentity identity;
    // The headers must be found before the pass, because the hasher is built with them.
    identity.headers = findHeaders(source, size, index);

    const std::size_t chunk = chunkFor(chunkBytes);
    ops::identify::ViewHasher hasher(size, identity.headers);
    HashDigest sha1(HashKind::Sha1);
    RangeReader reader(source, chunk);
    // The pass's tasks on each chunk: the hasher's parts and the SHA-1, all reading it.
    constexpr std::size_t kTasks = ops::identify::ViewHasher::kParts + 1;
    const auto task = [&](std::size_t k, std::span<const std::uint8_t> bytes) {
        // Tasks 0 to kParts - 1 are the hasher's parts; the last number, kParts, is the SHA-1 of
        // the whole dump.
        if (k < ops::identify::ViewHasher::kParts) {
            hasher.updatePart(k, bytes);
        } else {
            sha1.update(bytes);
        }
    };
    // `threads` only tells 1 from the rest: any other value gives one thread per task. A
    // hardware_concurrency() of 0, meaning unknown, keeps the pass on the calling thread.
    const bool threaded =
        threads != 1 && size >= kThreadedPassBytes && std::thread::hardware_concurrency() > 1;
    std::optional<TaskWorkers> workers;
    if (threaded) {
        workers.emplace(kTasks, task);
    }
    // Two buffers: the next chunk is read while the workers hash this one.
    std::array<std::vector<std::uint8_t>, 2> buffers;
    for (auto& buffer : buffers) {
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size)));
    }
    const auto readChunk = [&](std::uint64_t at, std::vector<std::uint8_t>& buffer) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - at));
        readExactly(reader, at, buffer.data(), length);
        return std::span<const std::uint8_t>(buffer.data(), length);
    };
    std::span<const std::uint8_t> bytes = readChunk(0, buffers[0]);
    // `buffers[turn]` holds the chunk being hashed and `buffers[turn ^ 1]` takes the next one; the
    // two change places on each round.
    for (std::uint64_t at = 0, turn = 0; at < size; turn ^= 1) {
        hasher.check(bytes);
        const std::uint64_t next = at + bytes.size();
        if (workers) {
            workers->start(bytes);
            // After the last chunk the span is empty, and `at` reaching `size` ends the loop
            // before it is used.
            const std::span<const std::uint8_t> following =
                next < size ? readChunk(next, buffers[turn ^ 1]) : std::span<const std::uint8_t>();
            // Every part must be done with this chunk before the hasher advances, since they all
            // work from the same position.
            workers->wait();
            hasher.advance(bytes.size());
            bytes = following;
        } else {
            for (std::size_t k = 0; k < kTasks; ++k) {
                task(k, bytes);
            }
            hasher.advance(bytes.size());
            if (next < size) {
                bytes = readChunk(next, buffers[turn ^ 1]);
            }
        }
        at = next;
        if (progress) {
            progress(at, size);
        }
    }
    // Set before identify() is called, because digestsOf hands it out for the unchanged dump
    // without reading it again.
    identity.digests.sha1 = digestArray<20>(sha1);

    const auto digestsOf = [&](const View& view, bool md5) {
        // The pass computed no MD5, so even the unchanged dump is streamed again when one is asked
        // for.
        if (view.kind == ViewKind::AsIs && !md5) {
            return identity.digests;
        }
        HashDigest viewSha1(HashKind::Sha1);
        std::optional<HashDigest> viewMd5;
        if (md5) {
            viewMd5.emplace(HashKind::Md5);
        }
        streamView(source, size, view, chunk, [&](std::span<const std::uint8_t> bytes) {
            viewSha1.update(bytes);
            if (viewMd5) {
                viewMd5->update(bytes);
            }
        });
        ops::identify::ViewDigests digests;
        digests.sha1 = digestArray<20>(viewSha1);
        if (viewMd5) {
            digests.md5 = digestArray<16>(*viewMd5);
        }
        return digests;
    };
    // The source must still be readable here: identify() is given digestsOf, which streams a view
    // from it whenever its digests are not at hand.
    identity.identification =
        ops::identify::identify(index, hasher.finish(), hasher.blankByte(), digestsOf);
    return identity;
}

// The DATs are read for this one call and returned with the identity, whose hits refer to their
// index. DATs that could not be read are listed in `dats.failures` and not thrown.
FileMatch identifyFile(const std::string& path, const std::vector<std::string>& datPaths) {
    FileMatch match{loadDats(datPaths), {}};
    SourceFile source = SourceFile::open(path, SourcePolicy::FilesOnly);
    match.identity = identifySource(source, match.dats.index);
    return match;
}

} // namespace morvane::run
