#include "run/bank_run.h"

#include "io/file_error.h"
#include "ops/checksums/catalogue.h"
#include "ops/chips/chip_groups.h"
#include "run/checksum_set.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>
#include <utility>

namespace morvane::run {
namespace {

// Bytes read or written per step; even, so a piece of an image swapped by words never splits
// a word.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// Threads that hash the images beside the writing, and what each hashes at a time: small enough
// that the checksum set takes it on its own thread (the images are shared among threads already).
constexpr std::size_t kMostHashThreads = 8;
constexpr std::size_t kHashPieceBytes = std::size_t{128} << 10;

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
            gathered_.reserve(std::max<std::size_t>(kPieceBytes / group, 1) * group);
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

    void finish() {
        if (job_.ways != 0) {
            flushGroups();
        }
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

// Each image's CRC-32 and SHA-1, read at positions of its own beside the writing, the images
// shared among a few threads, so that the table costs little more than the copy.
std::vector<std::pair<std::string, std::string>> imageHashes(std::span<SourceFile* const> images) {
    std::vector<std::pair<std::string, std::string>> hashes(images.size());
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                        std::min(images.size(), kMostHashThreads));
    std::vector<std::future<void>> running;
    for (std::size_t w = 0; w < workers; ++w) {
        running.push_back(std::async(std::launch::async, [&, w] {
            std::vector<std::uint8_t> piece(kHashPieceBytes);
            for (std::size_t i = w; i < images.size(); i += workers) {
                ChecksumSet set(kHashes);
                const std::uint64_t size = images[i]->size().value_or(0);
                for (std::uint64_t done = 0; done < size;) {
                    const auto n = static_cast<std::size_t>(
                        std::min<std::uint64_t>(piece.size(), size - done));
                    readExactly(*images[i], done, {piece.data(), n});
                    set.update({piece.data(), n});
                    done += n;
                }
                BankEntry entry;
                setHashes(entry, set);
                hashes[i] = {entry.crc32, entry.sha1};
            }
        }));
    }
    for (std::future<void>& worker : running) {
        worker.get();
    }
    return hashes;
}

} // namespace

RunReport runBank(const BankJob& job, std::span<SourceFile* const> images,
                  std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    using F = ops::BankError::Fault;
    std::vector<ops::BankImage> wanted;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const BankSlot slot = i < job.images.size() ? job.images[i] : BankSlot{};
        const std::uint64_t bytes = images[i]->size().value_or(0);
        if (slot.swapWord && bytes % 2 != 0) {
            throw ops::BankError(F::OddImageForSwap, i, 0, bytes, 0, 0);
        }
        wanted.push_back({bytes, slot.offset, slot.mirror});
    }
    const ops::BankPlan plan = ops::planBanks(job.size, wanted);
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

    std::future<std::vector<std::pair<std::string, std::string>>> hashing =
        std::async(std::launch::async, [images] { return imageHashes(images); });
    ChipOutput output(job, results, callbacks);
    std::vector<std::uint8_t> piece(kPieceBytes);
    for (const ops::BankSegment& segment : plan.segments) {
        if (!segment.image) {
            std::fill(piece.begin(), piece.end(), job.fill);
            for (std::uint64_t done = 0; done < segment.bytes;) {
                const auto n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(kPieceBytes, segment.bytes - done));
                output.write({piece.data(), n});
                done += n;
            }
            continue;
        }
        const std::size_t index = *segment.image;
        SourceFile& source = *images[index];
        const bool swap = index < job.images.size() && job.images[index].swapWord;
        for (std::uint64_t done = 0; done < segment.bytes;) {
            const auto n = static_cast<std::size_t>(
                std::min<std::uint64_t>(kPieceBytes, segment.bytes - done));
            const std::span<std::uint8_t> bytes(piece.data(), n);
            readExactly(source, segment.imageOffset + done, bytes);
            if (swap) {
                swapPairs(bytes);
            }
            output.write(bytes);
            done += n;
        }
    }
    output.finish();
    const auto hashes = hashing.get();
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
