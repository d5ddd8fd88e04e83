#include "run/bank_run.h"

#include "io/file_error.h"
#include "ops/checksums/catalogue.h"
#include "ops/chips/chip_groups.h"
#include "run/checksum_set.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace morvane::run {
namespace {

// Bytes read or written per step: the calls a source is read in, so the buffer stays in the
// processor's cache; even, so a piece of an image swapped by words never splits a word.
constexpr std::size_t kPieceBytes = SourceFile::kReadCallBytes;
static_assert(kPieceBytes % 2 == 0);
// The images' hashes are taken by threads beside the writing, one for each kHashBytesPerThread
// bytes of images (a thread costs about as much to start as that much costs to hash), at most
// kMostHashThreads of them; the caller takes what is left once the chip is written. SHA-1 takes
// about twice as long as writing the same bytes. Eight 512 KiB images into a 27C322, in all
// (median of 80, cp + sync of the 4 MiB 4.95 ms): 2 threads 5.74 ms, 3 threads 5.86 ms, 4 threads
// 5.56 ms; 7 threads took 0.6 ms to start alone.
constexpr std::uint64_t kHashBytesPerThread = std::uint64_t{1} << 20;
constexpr std::size_t kMostHashThreads = 4;
// The chip's bytes gathered before they are dealt to the chips of a bus: each chip's result is
// written in pieces of this over the number of chips.
constexpr std::size_t kGatherBytes = std::size_t{1} << 20;

const ops::ChecksumAlgorithm* const kHashes[] = {&ops::findChecksum("crc32"),
                                                 &ops::findChecksum("sha1")};

void swapPairs(std::span<std::uint8_t> bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::swap(bytes[i], bytes[i + 1]);
    }
}

void readExactly(SourceFile& source, std::uint64_t offset, std::span<std::uint8_t> into) {
    if (source.readAt(offset, into) != into.size()) {
        throwFault(FileFault::ReadBeyondEnd, source.path());
    }
}

// The chip's bytes in order, routed to the results: one image, chunks of `chunk` bytes, or the
// chips of a bus (the groups dealt as split deals them).
class ChipOutput {
  public:
    ChipOutput(const BankJob& job, std::span<ByteSink* const> results,
               const RunCallbacks& callbacks)
        : job_(job), out_(results, callbacks) {
        if (job.ways != 0) {
            const std::size_t group = job.ways * job.width;
            gathered_.reserve(std::max<std::size_t>(kGatherBytes / group, 1) * group);
            chips_.assign(job.ways, {});
        }
    }

    void write(std::span<const std::uint8_t> bytes) {
        if (job_.ways != 0) {
            deal(bytes);
        } else if (job_.chunk != 0) {
            while (!bytes.empty()) {
                const std::uint64_t room = job_.chunk - at_ % job_.chunk;
                const auto piece =
                    static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size()));
                out_.put(static_cast<std::size_t>(at_ / job_.chunk), bytes.first(piece));
                at_ += piece;
                bytes = bytes.subspan(piece);
            }
        } else {
            out_.put(bytes);
            at_ += bytes.size();
        }
        out_.progress(at_, job_.size);
    }

    // The last bytes out; the results may start for the disk while the hashes are finished.
    void finish() {
        if (job_.ways != 0) {
            flushGroups();
        }
        out_.complete();
    }

  private:
    void deal(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const std::size_t room = gathered_.capacity() - gathered_.size();
            const std::size_t piece = std::min(room, bytes.size());
            gathered_.insert(gathered_.end(), bytes.begin(), bytes.begin() + piece);
            bytes = bytes.subspan(piece);
            at_ += piece;
            if (gathered_.size() == gathered_.capacity()) {
                flushGroups();
            }
        }
    }

    void flushGroups() {
        if (gathered_.empty()) {
            return;
        }
        const std::size_t each = gathered_.size() / job_.ways;
        std::vector<std::uint8_t*> targets;
        for (std::vector<std::uint8_t>& chip : chips_) {
            chip.resize(each);
            targets.push_back(chip.data());
        }
        ops::dealGroups(gathered_, job_.width, targets);
        for (std::size_t k = 0; k < chips_.size(); ++k) {
            out_.put(k, chips_[k]);
        }
        gathered_.clear();
    }

    const BankJob& job_;
    Emitter out_;
    std::uint64_t at_ = 0;
    std::vector<std::uint8_t> gathered_;
    std::vector<std::vector<std::uint8_t>> chips_;
};

// Whether [a, a + length) and [b, b + length) of the source hold the same bytes.
bool sameBytes(SourceFile& source, std::uint64_t a, std::uint64_t b, std::uint64_t length,
               std::vector<std::uint8_t>& one, std::vector<std::uint8_t>& two) {
    for (std::uint64_t done = 0; done < length;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, length - done));
        readExactly(source, a + done, {one.data(), piece});
        readExactly(source, b + done, {two.data(), piece});
        if (std::memcmp(one.data(), two.data(), piece) != 0) {
            return false;
        }
        done += piece;
    }
    return true;
}

void setHashes(BankEntry& entry, ChecksumSet& hashes) {
    const auto values = hashes.finish();
    entry.crc32 = ops::upperHex(values[0]);
    entry.sha1 = ops::upperHex(values[1]);
}

// Each image's CRC-32 and SHA-1, read at positions of its own beside the writing. The images
// are taken one at a time, in turn, by the threads started here and, from finish() on, by the
// caller; a failure stops the taking and is thrown by finish().
class ImageHashes {
  public:
    explicit ImageHashes(std::span<SourceFile* const> images) : images_(images) {
        // Made here, and their values taken here: the threads allocate nothing, so each is spared
        // an allocator arena of its own.
        std::uint64_t bytes = 0;
        for (const SourceFile* image : images) {
            bytes += image->size().value_or(0);
            sets_.push_back(std::make_unique<ChecksumSet>(kHashes));
        }
        const std::size_t cores = std::max(std::thread::hardware_concurrency(), 1U);
        const auto wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes / kHashBytesPerThread, kMostHashThreads));
        // No more threads than images (a few large images each get one, the caller taking none)
        // or than cores beside the caller's.
        const std::size_t threads = std::min({wanted, images.size(), cores - 1});
        threads_.reserve(threads);
        for (std::size_t t = 0; t < threads; ++t) {
            threads_.emplace_back([this] { take(); });
        }
    }
    ~ImageHashes() {
        next_ = images_.size(); // a run that ends early takes no further image
        join();
    }
    ImageHashes(const ImageHashes&) = delete;
    ImageHashes& operator=(const ImageHashes&) = delete;

    // The CRC-32 and SHA-1 of each image, in order.
    std::vector<std::pair<std::string, std::string>> finish() {
        take();
        join();
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        std::vector<std::pair<std::string, std::string>> values;
        for (const std::unique_ptr<ChecksumSet>& set : sets_) {
            BankEntry entry;
            setHashes(entry, *set);
            values.emplace_back(entry.crc32, entry.sha1);
        }
        return values;
    }

  private:
    void take() {
        for (std::size_t i = next_++; i < images_.size(); i = next_++) {
            try {
                hash(*images_[i], *sets_[i]);
            } catch (...) {
                const std::lock_guard lock(mutex_);
                if (!failure_) {
                    failure_ = std::current_exception();
                }
                next_ = images_.size();
            }
        }
    }

    static void hash(SourceFile& image, ChecksumSet& set) {
        // Small enough that the set takes it on this thread.
        std::array<std::uint8_t, kPieceBytes> piece;
        const std::uint64_t size = image.size().value_or(0);
        for (std::uint64_t done = 0; done < size;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done));
            readExactly(image, done, {piece.data(), n});
            set.update({piece.data(), n});
            done += n;
        }
    }

    void join() {
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    std::span<SourceFile* const> images_;
    std::vector<std::unique_ptr<ChecksumSet>> sets_; // image i's
    std::atomic<std::size_t> next_ = 0;
    std::mutex mutex_;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_; // last: they start once the rest is ready
};

} // namespace

RunReport runBank(const BankJob& job, std::span<SourceFile* const> images,
                  std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    using F = ops::BankError::Fault;
    // A refused layout names the images by their paths.
    const auto named = [images](const ops::BankError& error) {
        std::vector<std::string> paths;
        for (const SourceFile* image : images) {
            paths.push_back(image->path());
        }
        return ops::BankError(error, std::move(paths));
    };
    std::vector<ops::BankImage> wanted;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const BankSlot slot = i < job.images.size() ? job.images[i] : BankSlot{};
        const std::uint64_t bytes = images[i]->size().value_or(0);
        if (slot.swapWord && bytes % 2 != 0) {
            throw named(ops::BankError(F::OddImageForSwap, i, 0, bytes, 0, 0));
        }
        wanted.push_back({bytes, slot.offset, slot.mirror});
    }
    ops::BankPlan plan;
    try {
        plan = ops::planBanks(job.size, wanted);
    } catch (const ops::BankError& error) {
        throw named(error);
    }
    if (job.ways != 0 && job.size % (job.ways * job.width) != 0) {
        throw ChipSetError::notWholeBusWords(job.size, job.ways, job.width);
    }

    BankDetails details;
    details.chipBytes = job.size;
    details.activeLow = job.activeLow;
    for (const ops::Bank& bank : plan.banks) {
        BankEntry entry;
        entry.image = bank.image;
        entry.begin = bank.begin;
        entry.bytes = bank.bytes;
        entry.imageBytes = wanted[bank.image].bytes;
        entry.mirror = wanted[bank.image].mirror;
        entry.swapWord = bank.image < job.images.size() && job.images[bank.image].swapWord;
        entry.lines = ops::selectingLines(job.size, bank, job.wordWide);
        details.banks.push_back(std::move(entry));
    }

    ImageHashes hashing(images);
    ChipOutput output(job, results, callbacks);
    // Sized to the largest piece the plan asks for, and left as it comes: every byte written
    // is read or filled first.
    std::uint64_t largest = 0;
    for (const ops::BankSegment& segment : plan.segments) {
        largest = std::max(largest, segment.bytes);
    }
    const auto pieceBytes = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, largest));
    const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[pieceBytes]);
    std::size_t filled = 0; // the bytes of `piece` that hold the fill byte
    for (const ops::BankSegment& segment : plan.segments) {
        if (!segment.image) {
            for (std::uint64_t done = 0; done < segment.bytes;) {
                const auto n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(pieceBytes, segment.bytes - done));
                if (filled < n) {
                    std::memset(piece.get(), job.fill, n);
                    filled = n;
                }
                output.write({piece.get(), n});
                done += n;
            }
            continue;
        }
        const std::size_t index = *segment.image;
        SourceFile& source = *images[index];
        const bool swap = index < job.images.size() && job.images[index].swapWord;
        for (std::uint64_t done = 0; done < segment.bytes;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, segment.bytes - done));
            const std::span<std::uint8_t> bytes(piece.get(), n);
            filled = 0;
            readExactly(source, segment.imageOffset + done, bytes);
            if (swap) {
                swapPairs(bytes);
            }
            output.write(bytes);
            done += n;
        }
    }
    output.finish();
    const auto hashes = hashing.finish();
    for (BankEntry& entry : details.banks) {
        entry.crc32 = hashes[entry.image].first;
        entry.sha1 = hashes[entry.image].second;
    }

    RunReport report;
    report.begin = 0;
    report.end = job.size;
    report.resultBytes = job.ways != 0    ? job.size / job.ways
                         : job.chunk != 0 ? std::min(job.chunk, job.size)
                                          : job.size;
    report.details = std::move(details);
    return report;
}

RunReport runBankSplit(const BankSplitJob& job, SourceFile& image,
                       std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    using F = ops::BankError::Fault;
    const std::uint64_t bytes = image.size().value_or(0);
    if (bytes != job.size) {
        throw ops::BankError(F::NotChipSize, 0, 0, bytes, job.size, 0);
    }
    if (job.banks == 0 || job.size % job.banks != 0) {
        throw ops::BankError(F::BanksNotWhole, 0, 0, job.banks, job.size, 0);
    }
    const std::uint64_t bankBytes = job.size / job.banks;
    Emitter out(results, callbacks);
    BankDetails details;
    details.chipBytes = job.size;
    details.activeLow = job.activeLow;
    std::vector<std::uint8_t> piece(kPieceBytes);
    std::vector<std::uint8_t> other(kPieceBytes);
    for (std::size_t k = 0; k < job.banks; ++k) {
        const std::uint64_t begin = k * bankBytes;
        ChecksumSet hashes(kHashes);
        for (std::uint64_t done = 0; done < bankBytes;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, bankBytes - done));
            const std::span<std::uint8_t> bytes(piece.data(), n);
            readExactly(image, begin + done, bytes);
            hashes.update(bytes);
            out.put(k, bytes);
            done += n;
            out.progress(begin + done, job.size);
        }
        // The smallest image the bank repeats, by halves.
        std::uint64_t period = bankBytes;
        while (period % 2 == 0 && period >= 2 &&
               sameBytes(image, begin, begin + period / 2, period / 2, piece, other)) {
            period /= 2;
        }
        BankEntry entry;
        entry.image = k;
        entry.begin = begin;
        entry.bytes = bankBytes;
        entry.imageBytes = period;
        entry.mirror = period < bankBytes;
        entry.lines = ops::selectingLines(job.size, {k, begin, bankBytes}, job.wordWide);
        setHashes(entry, hashes);
        details.banks.push_back(std::move(entry));
    }
    RunReport report;
    report.begin = 0;
    report.end = job.size;
    report.resultBytes = bankBytes;
    report.details = std::move(details);
    return report;
}

} // namespace morvane::run
