/*
 * Gathers what the inspector shows about one file, and sums up how a result differs from its
 * source. inspectFile opens the file through the record layer and hashes the flat image on the
 * calling thread. The guess and then the header check run on a second thread for a binary, or
 * afterwards on the same thread for a record file. Both sides fill separate fields of one
 * Inspection, and their exceptions are kept until the thread is joined. One atomic flag cancels
 * the work: it is polled between steps and from progress callbacks, and leaves as
 * InspectionCancelled.
 */
#include "run/file_facts.h"

#include "io/source_file.h"
#include "job/errors.h"
#include "ops/checksums/catalogue.h"
#include "run/checksum_run.h"
#include "run/checksum_set.h"
#include "run/guess_run.h"
#include "run/records/image_source.h"

#include <algorithm>
#include <any>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace morvane::run {
namespace {

// Relaxed order is enough: the flag says only yes or no, and no other data is handed over through
// it.
void throwIfCancelled(const std::atomic<bool>& cancelled) {
    if (cancelled.load(std::memory_order_relaxed)) {
        throw InspectionCancelled{};
    }
}

// The callback keeps a reference to the flag, so the flag must outlive the run. Throwing from the
// progress call is what stops a run midway.
RunCallbacks cancellable(const std::atomic<bool>& cancelled) {
    RunCallbacks callbacks;
    callbacks.onProgress = [&cancelled](std::uint64_t, std::optional<std::uint64_t>) {
        throwIfCancelled(cancelled);
    };
    return callbacks;
}

// The header checked as fixsum --check checks it: the rules read the image where they need it,
// a chunk at a time, so any size is checked in the same memory.
HeaderFinding findHeader(SourceFile& image, const std::atomic<bool>& cancelled) {
    HeaderFinding finding;
    try {
        const RunReport report = runFixsum(FixsumJob{.system = {}, .check = true}, image, nullptr,
                                           cancellable(cancelled));
        // A wrong checksum is still a finding: the mismatch error carries the same HeaderCheck as
        // a successful run, so both fill `check`. `fault` is set when no checksum could be
        // compared. A cancel is not caught here and goes on to the caller.
        finding.check = std::any_cast<ops::HeaderCheck>(report.details);
    } catch (const ops::HeaderMismatchError& e) {
        finding.check = e.check;
    } catch (const ops::HeaderError& e) {
        finding.fault = e.fault;
        finding.text = e.what();
        finding.fixJob = e.fixJob;
    } catch (const EmptySourceError&) {
        finding.fault = ops::HeaderError::Fault::NotRecognised; // nothing to recognise
    }
    return finding;
}

} // namespace

// With parts of 64, 128 and 256 bytes, 100 gives the 128 one and 300 gives nullptr. The strict
// comparison keeps the earlier of two equal sizes.
const ChipPart* smallestPartFor(std::uint64_t bytes) {
    const ChipPart* best = nullptr;
    for (const ChipPart& part : chipParts()) {
        if (part.bytes >= bytes && (best == nullptr || part.bytes < best->bytes)) {
            best = &part;
        }
    }
    return best;
}

Inspection inspectFile(const std::string& path, const std::atomic<bool>& cancelled) {
    Inspection inspection;
    SourceFile file = SourceFile::open(path, SourcePolicy::FilesOnly);
    inspection.fileBytes = file.size().value_or(0);
    ImageSource source(file, RecordChoices{});
    throwIfCancelled(cancelled);
    inspection.format = source.format();
    inspection.base = source.base();
    if (const auto& records = source.records()) {
        inspection.ranges = records->ranges;
    }
    SourceFile& image = source.file();
    inspection.imageBytes = image.size().value_or(0);
    // Chosen by the flat image, not by the file: the text of a record file is larger than the
    // bytes it describes.
    inspection.part = smallestPartFor(inspection.imageBytes);

    // A binary is read by a second handle of its own, so that the hashes' sequential read and
    // the guess's reads at positions run side by side; a record file's flat image (small next to
    // its text) is read by one after the other.
    std::optional<SourceFile> second;
    // The same address means that the record layer passed the file through unchanged, so it is a
    // binary.
    if (&image == &file) {
        second.emplace(SourceFile::open(path, SourcePolicy::FilesOnly));
    }
    // An exception that left the thread's function would end the process, so it is stored here and
    // rethrown after the join, which also makes the thread's writes visible.
    std::exception_ptr guessFailure;
    const auto judge = [&](SourceFile& own) {
        try {
            const RunReport report = runGuess(GuessJob{}, own, nullptr, cancellable(cancelled));
            inspection.guess = std::any_cast<ops::guess::Judgement>(report.details);
            // runGuess reports progress only while it applies a winner, which this job does not
            // ask for, so the flag is looked at here before the header is read.
            throwIfCancelled(cancelled);
            inspection.header = findHeader(own, cancelled);
        } catch (...) {
            guessFailure = std::current_exception();
        }
    };
    std::optional<std::thread> beside;
    if (second) {
        beside.emplace(judge, std::ref(*second));
    }
    std::exception_ptr sumFailure;
    // Nothing may escape between starting the thread and joining it, since destroying a joinable
    // std::thread ends the process. So a failed hash is stored too.
    try {
        SumJob job;
        for (const ops::ChecksumAlgorithm* algorithm : ops::defaultChecksums()) {
            job.algorithms.emplace_back(algorithm->name);
        }
        const RunReport report = runSum(job, image, cancellable(cancelled));
        const auto& sums = std::any_cast<const SumDetails&>(report.details);
        // The default pair: CRC-32 first, SHA-1 second.
        inspection.crc32 = ops::upperHex(sums.values.at(0));
        inspection.sha1 = ops::upperHex(sums.values.at(1));
    } catch (...) {
        sumFailure = std::current_exception();
    }
    if (beside) {
        beside->join();
    } else if (!sumFailure) {
        // Reuses the image once the hashes are done with it, and is left out when they failed, as
        // the call throws anyway.
        judge(image);
    }
    // When both sides failed, the hash failure is the one reported.
    if (sumFailure) {
        std::rethrow_exception(sumFailure);
    }
    if (guessFailure) {
        std::rethrow_exception(guessFailure);
    }
    return inspection;
}

namespace {

// Bytes read of each file per step of the comparison.
constexpr std::size_t kCompareChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kWordBytes = 2;

// A single read may return less than asked, so this loops until the span is full or a read gives
// 0. A short count therefore means the end of the file.
std::size_t readFull(SourceFile& file, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const std::size_t got = file.read(into.subspan(done));
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

} // namespace

ResultSummary summarizeResult(const std::string& source, const std::string& result,
                              const std::atomic<bool>& cancelled) {
    SourceFile before = SourceFile::open(source, SourcePolicy::FilesOnly);
    SourceFile after = SourceFile::open(result, SourcePolicy::FilesOnly);
    const ops::ChecksumAlgorithm* crc = ops::defaultChecksums().front();
    ChecksumSet set({&crc, 1});
    std::vector<std::uint8_t> a(kCompareChunkBytes);
    std::vector<std::uint8_t> b(kCompareChunkBytes);
    ResultSummary summary;
    bool sourceLeft = true;
    for (;;) {
        throwIfCancelled(cancelled);
        const std::size_t gotAfter = readFull(after, b);
        if (gotAfter == 0) {
            break;
        }
        summary.bytes += gotAfter;
        set.update({b.data(), gotAfter});
        // Asks the source for just as many bytes as the result gave, which keeps both files at the
        // same offset. Once the source comes up short it is not read again. With a source of 6
        // bytes and a result of 10, three words are compared, and the last 4 bytes count in
        // `bytes` and the CRC alone.
        const std::size_t gotBefore = sourceLeft ? readFull(before, {a.data(), gotAfter}) : 0;
        sourceLeft = gotBefore == gotAfter;
        // Chunks hold whole words, so a word never straddles two of them.
        for (std::size_t k = 0; k + kWordBytes <= gotBefore; k += kWordBytes) {
            if (a[k] != b[k] || a[k + 1] != b[k + 1]) {
                ++summary.wordsChanged;
            }
        }
    }
    summary.crc32 = ops::upperHex(set.finish().front());
    return summary;
}

} // namespace morvane::run
