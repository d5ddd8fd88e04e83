#include "run/patch_run.h"

#include "io/paths.h"
#include "io/platform.h"
#include "job/file_name.h"
#include "ops/checksums/plain_sums.h"
#include "ops/chips/chip_groups.h"
#include "run/chunk_io.h"
#include "run/crc_behind.h"
#include "run/sink_behind.h"
#include "run/words_run.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace morvane::run {

namespace patch = ops::patch;

namespace {

constexpr std::size_t kCopyBytes = std::size_t{1} << 20;
constexpr std::uint64_t kHistoryBytes = patch::OutStream::kDefaultHistoryBytes;

// A seekable source at positions; one that has become shorter ends the run.
class FileReader final : public patch::ByteReader {
  public:
    explicit FileReader(SourceFile& file) : file_(file), size_(file.size().value_or(0)) {}
    std::uint64_t size() const override { return size_; }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        if (!into.empty() && file_.readAt(offset, into) != into.size()) {
            throw readBeyondEnd();
        }
    }

  private:
    SourceFile& file_;
    std::uint64_t size_;
};

// An intermediate result in the temporary directory: written in order, read at positions
// while and after it is written. An unnamed file goes with its handle; a named one is removed.
class WorkFile final : public patch::ByteOut, public patch::ByteReader {
  public:
    WorkFile() : directory_(temporaryDirectory()) {
        try {
            temp_ = platform::createTemporary(directory_, 0600, directory_);
        } catch (const JobError& e) {
            throw SpoolError(directory_, e.what());
        }
    }
    ~WorkFile() override {
        if (!temp_.path.empty()) {
            platform::removeFile(temp_.path);
        }
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    void write(std::span<const std::uint8_t> bytes) override {
        try {
            platform::writeAll(temp_.file, bytes, directory_);
        } catch (const JobError& e) {
            throw SpoolError(directory_, e.what());
        }
        size_ += bytes.size();
    }
    std::uint64_t size() const override { return size_; }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        if (!into.empty() &&
            platform::readAt(temp_.file, offset, into, directory_) != into.size()) {
            throw readBeyondEnd();
        }
    }

  private:
    std::string directory_;
    platform::TemporaryFile temp_;
    std::uint64_t size_ = 0;
};

class SinkOut final : public patch::ByteOut {
  public:
    explicit SinkOut(ByteSink& sink) : sink_(sink) {}
    void write(std::span<const std::uint8_t> bytes) override { sink_.write(bytes); }

  private:
    ByteSink& sink_;
};

// The chips of a set seen as their interleaved image.
class InterleavedReader final : public patch::ByteReader {
  public:
    InterleavedReader(std::vector<std::unique_ptr<FileReader>> chips, std::size_t width)
        : chips_(std::move(chips)), width_(width) {
        for (const auto& chip : chips_) {
            size_ += chip->size();
        }
    }
    std::uint64_t size() const override { return size_; }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        const std::uint64_t ways = chips_.size();
        const std::uint64_t group = ways * width_;
        // Whole bus words around the range, gathered from each chip's part of them.
        const std::uint64_t first = offset / group;
        const std::uint64_t last = (offset + into.size() + group - 1) / group;
        const std::size_t perChip = static_cast<std::size_t>((last - first) * width_);
        std::vector<std::vector<std::uint8_t>> parts(chips_.size());
        std::vector<const std::uint8_t*> pointers;
        for (std::size_t k = 0; k < chips_.size(); ++k) {
            parts[k].resize(perChip);
            chips_[k]->readAt(first * width_, parts[k]);
            pointers.push_back(parts[k].data());
        }
        std::vector<std::uint8_t> image(perChip * chips_.size());
        ops::gatherGroups(pointers, width_, image);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset - first * group),
                    into.size(), into.begin());
    }

  private:
    std::vector<std::unique_ptr<FileReader>> chips_;
    std::size_t width_;
    std::uint64_t size_ = 0;
};

// Reads `from` whole into the sinks (one, or the chips dealt), returning its CRC-32.
std::uint32_t deliver(const patch::ByteReader& from, std::span<ByteSink* const> results,
                      std::size_t chipWidth) {
    std::vector<std::uint8_t> buffer;
    const std::size_t ways = results.size();
    const std::size_t unit = ways > 1 ? ways * chipWidth : 1;
    const std::size_t piece = kCopyBytes - kCopyBytes % unit;
    std::vector<std::vector<std::uint8_t>> chips(ways > 1 ? ways : 0);
    std::uint32_t crc = 0;
    for (std::uint64_t at = 0; at < from.size();) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece, from.size() - at));
        buffer.resize(take);
        from.readAt(at, buffer);
        crc = ops::libraryCrc32(crc, buffer);
        if (ways > 1) {
            std::vector<std::uint8_t*> pointers;
            for (auto& chip : chips) {
                chip.resize(take / ways);
                pointers.push_back(chip.data());
            }
            ops::dealGroups(buffer, chipWidth, pointers);
            for (std::size_t k = 0; k < ways; ++k) {
                if (results[k]) {
                    results[k]->write(chips[k]);
                }
            }
        } else if (!results.empty() && results[0]) {
            results[0]->write(buffer);
        }
        at += take;
    }
    return crc;
}

std::string hexCrc(std::uint32_t crc) {
    return patch::crcText(crc);
}

// The N64 order of an image that starts with `head` ("" when it is none).
std::string n64Order(std::span<const std::uint8_t> head) {
    if (head.size() < 4) {
        return {};
    }
    const std::uint32_t value = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                                std::uint32_t{head[2]} << 8 | head[3];
    switch (value) {
    case 0x80371240:
        return "z64";
    case 0x37804012:
        return "v64";
    case 0x40123780:
        return "n64";
    default:
        return {};
    }
}

std::vector<std::uint8_t> headOf(const patch::ByteReader& reader) {
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(reader.size(), 4)));
    reader.readAt(0, head);
    return head;
}

// How far back the patch's copies read its result; a fault found on the way names the patch.
std::uint64_t reachBack(const PatchApplied& applied, const patch::ByteReader& patchReader) {
    try {
        return patch::farthestReadBack(applied.facts, patchReader);
    } catch (const patch::PatchError& e) {
        throw e.at(applied.path);
    }
}

patch::ApplyResult applyOne(const PatchApplied& applied, const patch::ByteReader& patchReader,
                            const patch::ByteReader& input, patch::ByteOut* out,
                            patch::ApplyOptions options) {
    try {
        return patch::applyPatch(applied.facts, patchReader, input, out, options);
    } catch (const patch::PatchError& e) {
        throw e.at(applied.path);
    }
}

std::string sourceErrorText(const std::string& patchPath, std::uint64_t romSize,
                            std::uint32_t romCrc, std::optional<std::uint64_t> wantedSize,
                            std::uint32_t wantedCrc, const std::vector<std::string>& tried) {
    std::string text = "CRC-32 " + hexCrc(romCrc) + " (" + bytesText(romSize) + "); " + patchPath +
                       " wants " + hexCrc(wantedCrc);
    if (wantedSize) {
        text += " (" + bytesText(*wantedSize) + ")";
    }
    text += ". Tried: ";
    for (std::size_t k = 0; k < tried.size(); ++k) {
        text += (k ? ", " : "") + tried[k];
    }
    return text + " (none matched)";
}

// Result k's bytes through the one consumer of a run's output.
class EmittedSink final : public ByteSink {
  public:
    EmittedSink(const Emitter& emitter, std::size_t index) : emitter_(emitter), index_(index) {}
    void write(std::span<const std::uint8_t> bytes) override { emitter_.put(index_, bytes); }
    bool restart() override { return emitter_.restart(index_); }

  private:
    const Emitter& emitter_;
    std::size_t index_;
};

// The first patch's source: the size and CRC it carries, else the one the user expects (given,
// or in the patch's name), and where it came from.
struct Wanted {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> crc;
    std::string from;
};
Wanted wantedSource(const PatchApplyJob& job, const patch::PatchFacts& facts,
                    const std::string& patchPath) {
    const bool reverse = job.reverse && facts.format == patch::Format::Ups;
    if (job.expectCrc) {
        return {std::nullopt, job.expectCrc, "expected"};
    }
    if (facts.sourceCrc) {
        return {reverse ? facts.targetSize : facts.sourceSize,
                reverse ? facts.targetCrc : facts.sourceCrc, "patch"};
    }
    if (const auto named = crcInName(patchPath)) {
        return {std::nullopt, named, "name"};
    }
    return {};
}

constexpr std::size_t kCrcDigits = 8;
constexpr std::uint64_t kCopierHeaderBytes = 512;
constexpr std::uint64_t kCopierUnitBytes = 1024;

} // namespace

std::optional<std::uint32_t> crcInName(const std::string& path) {
    const std::string name(nameStem(fileNamePart(path)));
    std::optional<std::uint32_t> found;
    for (std::size_t k = 0; k < name.size();) {
        std::size_t end = k;
        while (end < name.size() && std::isalnum(static_cast<unsigned char>(name[end]))) {
            ++end;
        }
        const std::string word = name.substr(k, end - k);
        if (word.size() == kCrcDigits && std::all_of(word.begin(), word.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c));
            })) {
            found = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
        }
        k = end + 1;
    }
    return found;
}

PatchSourceError::PatchSourceError(std::string rom, std::string patch, std::uint64_t romSize,
                                   std::uint32_t romCrc, std::optional<std::uint64_t> wantedSize,
                                   std::uint32_t wantedCrc, std::vector<std::string> tried)
    : patch::PatchError(Fault::SourceMismatch, std::nullopt,
                        sourceErrorText(patch, romSize, romCrc, wantedSize, wantedCrc, tried), rom),
      rom(std::move(rom)), patch(std::move(patch)), romSize(romSize), romCrc(romCrc),
      wantedSize(wantedSize), wantedCrc(wantedCrc), triedViews(std::move(tried)) {}

PatchConflictError::PatchConflictError(patch::OverlapReport report,
                                       std::vector<std::string> patches, std::string rom)
    : JobError(std::to_string(report.conflictBytes) +
               (report.conflictBytes == 1 ? " byte" : " bytes") +
               " written with different values by more than one patch"),
      report(std::move(report)), patches(std::move(patches)), rom(std::move(rom)) {}

PatchApplyReport applyPatches(const PatchApplyJob& job, std::span<SourceFile* const> sources,
                              std::span<ByteSink* const> results) {
    const std::size_t count = job.patches;
    PatchApplyReport report;
    std::vector<std::unique_ptr<FileReader>> patchReaders;
    for (std::size_t k = 0; k < count; ++k) {
        patchReaders.push_back(std::make_unique<FileReader>(*sources[k]));
        PatchApplied applied;
        applied.path = sources[k]->path();
        try {
            applied.facts = patch::readFacts(*patchReaders.back());
        } catch (const patch::PatchError& e) {
            throw e.at(applied.path);
        }
        report.patches.push_back(std::move(applied));
    }
    // The ROM, or the chips' image.
    std::unique_ptr<patch::ByteReader> rom;
    std::string romPath = sources[count]->path();
    if (job.chips > 0) {
        std::vector<std::unique_ptr<FileReader>> chips;
        for (std::size_t k = count; k < sources.size(); ++k) {
            chips.push_back(std::make_unique<FileReader>(*sources[k]));
            if (chips.back()->size() != chips.front()->size() ||
                chips.back()->size() % job.chipWidth != 0) {
                throw ChipSetError::chipNotWholeWidth(chips.back()->size(), job.chipWidth);
            }
        }
        rom = std::make_unique<InterleavedReader>(std::move(chips), job.chipWidth);
    } else {
        rom = std::make_unique<FileReader>(*sources[count]);
    }
    // The ROM's first word once a copier header is off: it tells an N64 ROM's order.
    const auto head = [&](const patch::View& view) {
        patch::View header;
        header.header = view.header;
        header.headerBytes = view.headerBytes;
        return headOf(*patch::openView(*rom, header));
    };

    // The first patch's source: the size and CRC it carries, else the one the user expects.
    const PatchApplied& first = report.patches.front();
    const patch::PatchFacts& facts = first.facts;
    const bool reverse = job.reverse && facts.format == patch::Format::Ups;
    const Wanted wanted = wantedSource(job, facts, first.path);
    const std::optional<std::uint64_t> wantedSize = wanted.size;
    const std::optional<std::uint32_t> wantedCrc = wanted.crc;
    report.wantedFrom = wanted.from;
    if (!wantedCrc && !patch::carriesSourceCheck(facts)) {
        report.warnings.push_back(std::string(patch::formatId(facts.format)) +
                                  " carries no checksum of its source: " + romPath +
                                  " cannot be checked (give the CRC-32 it wants to check it)");
        if (rom->size() % kCopierUnitBytes == kCopierHeaderBytes) {
            report.warnings.push_back(romPath +
                                      " looks like it has a 512-byte copier header; if the "
                                      "patch was made for the ROM without one, its offsets are "
                                      "off by 512");
        }
    }
    std::unique_ptr<patch::ByteReader> viewed;
    // The patches applied through the layout in report.view. With `watchSource`, the first one
    // reads the ROM as it is while its CRC-32 is taken beside it: false when that is not the one
    // wanted (nothing has been kept then, and the results may be begun again).
    const auto applyAll = [&](bool watchSource) -> bool {
        report.viewId = patch::viewId(report.view);
        report.viewText = patch::viewText(report.view, head(report.view));
        viewed = patch::openView(*rom, report.view);
        std::optional<CrcBehind> watch;
        if (watchSource) {
            watch.emplace(*viewed);
        }
        if (!job.keepLayout && report.view.step != ops::guess::Step::Id) {
            report.resultOrder = n64Order(headOf(*viewed));
        }

        // Each patch in turn. The last one writes straight into the sink unless its result is
        // read again (put back, compared, dealt to chips, or reached back into beyond the history).
        const bool putBack = job.keepLayout && !report.view.asIs();
        std::vector<std::unique_ptr<WorkFile>> work;
        const patch::ByteReader* input = viewed.get();
        std::uint64_t written = 0;
        std::uint32_t crc = 0;
        bool delivered = false;
        for (std::size_t k = 0; k < count; ++k) {
            PatchApplied& applied = report.patches[k];
            const patch::ByteReader& patchReader = *patchReaders[k];
            if (k > 0 && applied.facts.sourceCrc) {
                const std::uint64_t size = input->size();
                const std::uint32_t have = patch::crc32Of(*input, 0, size);
                const bool back = job.reverse && applied.facts.format == patch::Format::Ups;
                const auto wantSize = back ? applied.facts.targetSize : applied.facts.sourceSize;
                const auto wantCrc = back ? applied.facts.targetCrc : applied.facts.sourceCrc;
                if (size != *wantSize || have != *wantCrc) {
                    throw PatchSourceError(report.patches[k - 1].path, applied.path, size, have,
                                           wantSize, *wantCrc,
                                           {"the result of " + report.patches[k - 1].path});
                }
            }
            patch::ApplyOptions options;
            options.reverse = job.reverse && applied.facts.format == patch::Format::Ups;
            options.undo = job.undo;
            options.maxWindowBytes = job.maxWindowBytes;
            const bool copies = applied.facts.format == patch::Format::Bps ||
                                applied.facts.format == patch::Format::Vcdiff;
            if (count > 1 && copies) {
                options.compare = input; // the ranges it changed, for the overlap report
            }
            try {
                const bool last = k + 1 == count;
                const bool direct = last && count == 1 && !putBack && job.chips == 0 &&
                                    reachBack(applied, patchReader) <= kHistoryBytes;
                if (direct) {
                    std::optional<SinkOut> sink;
                    if (!results.empty() && results[0]) {
                        sink.emplace(*results[0]);
                    }
                    applied.result =
                        applyOne(applied, patchReader, *input, sink ? &*sink : nullptr, options);
                    written = applied.result.bytes;
                    crc = applied.result.crc32;
                    delivered = true;
                } else {
                    work.push_back(std::make_unique<WorkFile>());
                    WorkFile& file = *work.back();
                    options.far = [&file](std::uint64_t from, std::span<std::uint8_t> into) {
                        file.readAt(from, into);
                    };
                    applied.result = applyOne(applied, patchReader, *input, &file, options);
                    input = &file;
                }
            } catch (const patch::PatchError&) {
                // A patch applied to the wrong source fails as it likes; the source decides.
                if (k == 0 && watch && watch->finish() != *wantedCrc) {
                    return false;
                }
                throw;
            }
            if (k == 0 && watch) {
                const std::uint32_t have = watch->finish();
                if (have != *wantedCrc) {
                    return false;
                }
                report.tried = {{report.view, viewed->size(), have}};
                report.viewCrc = have;
                report.sourceChecked = true;
            }
        }

        if (count > 1) {
            std::vector<patch::PatchChanges> changes;
            std::uint64_t previousSize = viewed->size();
            for (std::size_t k = 0; k < count; ++k) {
                const PatchApplied& applied = report.patches[k];
                const bool copies = applied.facts.format == patch::Format::Bps ||
                                    applied.facts.format == patch::Format::Vcdiff;
                changes.push_back({applied.result.changes,
                                   k > 0 && copies && applied.result.bytes != previousSize});
                previousSize = applied.result.bytes;
            }
            report.overlaps = patch::findOverlaps(
                changes, [&](std::size_t k, std::uint64_t at, std::span<std::uint8_t> into) {
                    work[k]->readAt(at, into);
                });
            if (report.overlaps.conflictBytes > 0 || (!report.overlaps.conflicts.empty())) {
                if (job.overlap == PatchOverlap::Refuse) {
                    std::vector<std::string> paths;
                    for (const PatchApplied& applied : report.patches) {
                        paths.push_back(applied.path);
                    }
                    throw PatchConflictError(report.overlaps, std::move(paths), romPath);
                }
            }
        }

        if (!delivered) {
            std::unique_ptr<patch::ByteReader> inverse;
            const patch::ByteReader* final = work.back().get();
            if (putBack) {
                inverse = patch::openInverse(*final, *rom, report.view);
                final = inverse.get();
                report.keptLayout = true;
            }
            if (job.chips > 0 && final->size() % (job.chips * job.chipWidth) != 0) {
                throw ChipSetError::notWholeBusWords(final->size(), job.chips, job.chipWidth);
            }
            written = final->size();
            crc = deliver(*final, results, job.chipWidth);
        }
        // Formats that only overwrite grow the ROM when a record lies past its end: worth a word,
        // since a patch for a larger (an overdumped, a padded) ROM does that too.
        const PatchApplied& lastApplied = report.patches.back();
        const std::uint64_t grown = lastApplied.result.grown;
        const patch::Format lastFormat = lastApplied.facts.format;
        const bool overwrites =
            lastFormat == patch::Format::Ips || lastFormat == patch::Format::Ips32 ||
            lastFormat == patch::Format::Ppf1 || lastFormat == patch::Format::Ppf2 ||
            lastFormat == patch::Format::Ppf3;
        if (grown > 0 && overwrites) {
            report.warnings.push_back(report.patches.back().path +
                                      " writes past the end of its source: " + bytesText(grown) +
                                      " added");
        }
        report.bytes = written;
        report.crc32 = crc;
        return true;
    };

    // The ROM as it is is checked in the pass that applies the first patch, where a mismatch
    // leaves nothing behind: a result of its own goes to a work file, one written straight into
    // the results needs results that can be begun again. The other layouts are searched only
    // when it does not match.
    const bool firstDirect =
        count == 1 && job.chips == 0 && reachBack(first, *patchReaders.front()) <= kHistoryBytes;
    const auto canRestart = [&] {
        return std::all_of(results.begin(), results.end(),
                           [](ByteSink* sink) { return sink == nullptr || sink->restart(); });
    };
    if (wantedCrc && (!wantedSize || rom->size() == *wantedSize) &&
        (!firstDirect || canRestart())) {
        if (applyAll(true)) {
            return report;
        }
        if (firstDirect && !canRestart()) {
            throw JobError("the result could not be begun again");
        }
        report.view = {};
    }
    if (wantedCrc) {
        const patch::ViewSearch search =
            patch::searchViews(*rom, wantedSize, *wantedCrc, job.repair);
        report.tried = search.tried;
        if (!search.match) {
            const patch::ViewTried& asIs = search.tried.front();
            if (facts.targetCrc && !reverse && asIs.crc32 == *facts.targetCrc &&
                asIs.size == facts.targetSize) {
                std::string text = "this is already the result of " + first.path + " (CRC-32 " +
                                   hexCrc(asIs.crc32) + ")";
                if (facts.format == patch::Format::Ups) {
                    text += "; --reverse gives the original back";
                }
                throw patch::PatchError(patch::PatchError::Fault::AlreadyPatched, std::nullopt,
                                        text, romPath);
            }
            std::vector<std::string> tried;
            for (const patch::ViewTried& view : search.tried) {
                tried.push_back(patch::viewText(view.view, head(view.view)) + " (" +
                                hexCrc(view.crc32) + ", " + bytesText(view.size) + ")");
            }
            throw PatchSourceError(romPath, first.path, asIs.size, asIs.crc32, wantedSize,
                                   *wantedCrc, std::move(tried));
        }
        report.view = *search.match;
        report.viewCrc = search.tried.back().crc32;
        report.sourceChecked = true;
    }
    applyAll(false);
    return report;
}

std::optional<std::string> patchErrorPath(const JobError& error) {
    if (const auto* conflict = dynamic_cast<const PatchConflictError*>(&error)) {
        return conflict->rom;
    }
    if (const auto* patchError = dynamic_cast<const patch::PatchError*>(&error);
        patchError != nullptr && !patchError->path.empty()) {
        return patchError->path;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> patchErrorOffset(const JobError& error) {
    if (const auto* patchError = dynamic_cast<const patch::PatchError*>(&error)) {
        return patchError->offset;
    }
    return std::nullopt;
}

std::string repairedOrderAhead(const PatchApplyJob& job, std::span<SourceFile* const> sources) {
    if (job.keepLayout || !job.repair || job.chips > 0 || sources.size() <= job.patches) {
        return {};
    }
    const FileReader patchReader(*sources[0]);
    const FileReader rom(*sources[job.patches]);
    // An N64 ROM in the z64 order is what nearly every patch wants: not read ahead.
    const std::string order = n64Order(headOf(rom));
    if (order.empty() || order == "z64") {
        return {};
    }
    const patch::PatchFacts facts = patch::readFacts(patchReader);
    const Wanted wanted = wantedSource(job, facts, sources[0]->path());
    if (!wanted.crc) {
        return {};
    }
    const patch::ViewSearch search = patch::searchViews(rom, wanted.size, *wanted.crc, true);
    if (!search.match || search.match->step == ops::guess::Step::Id) {
        return {};
    }
    return n64Order(headOf(*patch::openView(rom, *search.match)));
}

PatchCreateReport createPatchFile(const PatchCreateJob& job, std::span<SourceFile* const> sources,
                                  std::span<ByteSink* const> results) {
    FileReader original(*sources[0]);
    FileReader modified(*sources[1]);
    patch::CreateOptions options;
    switch (job.kind) {
    case PatchKind::Ips:
        options.format = patch::CreateFormat::Ips;
        break;
    case PatchKind::Ips32:
        options.format = patch::CreateFormat::Ips32;
        break;
    case PatchKind::Ups:
        options.format = patch::CreateFormat::Ups;
        break;
    case PatchKind::Bps:
        options.format = patch::CreateFormat::Bps;
        break;
    }
    options.mode = job.search == PatchSearch::Linear ? patch::BpsMode::Linear
                   : job.search == PatchSearch::Best ? patch::BpsMode::Best
                                                     : patch::BpsMode::Delta;
    options.metadata = job.metadata;
    PatchCreateReport report;
    report.format = job.kind == PatchKind::Ips     ? "ips"
                    : job.kind == PatchKind::Ips32 ? "ips32"
                    : job.kind == PatchKind::Ups   ? "ups"
                                                   : "bps";
    report.originalBytes = original.size();
    report.modifiedBytes = modified.size();
    report.modifiedCrc = patch::crc32Of(modified, 0, modified.size());
    WorkFile file;
    report.result = patch::createPatch(original, modified, file, options);
    // The patch is kept only once it gives MODIFIED back.
    const patch::PatchFacts facts = patch::readFacts(file);
    // Checked as it will be applied: copies from farther back than the history read the
    // result again, from a work file.
    std::optional<WorkFile> again;
    patch::ApplyOptions checking;
    if (patch::farthestReadBack(facts, file) > kHistoryBytes) {
        WorkFile& result = again.emplace();
        checking.far = [&result](std::uint64_t from, std::span<std::uint8_t> into) {
            result.readAt(from, into);
        };
    }
    const patch::ApplyResult check =
        patch::applyPatch(facts, file, original, again ? &*again : nullptr, checking);
    if (check.bytes != modified.size() || check.crc32 != report.modifiedCrc) {
        throw patch::PatchError(patch::PatchError::Fault::TargetMismatch, std::nullopt,
                                "the patch made does not give the modified image back (CRC-32 " +
                                    hexCrc(check.crc32) + ", wanted " + hexCrc(report.modifiedCrc) +
                                    "); nothing written");
    }
    deliver(file, results, 1);
    return report;
}

RunReport runPatchApply(const PatchApplyJob& job, std::span<SourceFile* const> sources,
                        std::span<ByteSink* const> results, const RunCallbacks& callbacks) {
    // The result written on a thread of its own while the patch is applied. A chip set's
    // results are written in turn as they are dealt (pieces for each would make its memory grow
    // with the chips).
    std::optional<SinkBehind> behind;
    std::vector<ByteSink*> targets(results.begin(), results.end());
    if (targets.size() == 1 && targets[0]) {
        targets[0] = &behind.emplace(*targets[0]);
    }
    const Emitter emitter(targets, callbacks);
    std::vector<std::unique_ptr<EmittedSink>> sinks;
    std::vector<ByteSink*> pointers;
    for (std::size_t k = 0; k < resultCount(job); ++k) {
        sinks.push_back(std::make_unique<EmittedSink>(emitter, k));
        pointers.push_back(sinks.back().get());
    }
    PatchApplyReport applied = applyPatches(job, sources, pointers);
    if (behind) {
        behind->finish();
    }
    RunReport report;
    report.end = applied.bytes;
    report.resultBytes = job.chips > 0 ? applied.bytes / job.chips : applied.bytes;
    report.details = std::move(applied);
    return report;
}

RunReport runPatchCreate(const PatchCreateJob& job, std::span<SourceFile* const> sources,
                         ByteSink* result, const RunCallbacks& callbacks) {
    const Emitter emitter(result, callbacks);
    EmittedSink sink(emitter, 0);
    ByteSink* sinks[] = {&sink};
    PatchCreateReport created = createPatchFile(job, sources, sinks);
    RunReport report;
    report.end = created.modifiedBytes;
    report.resultBytes = created.result.bytes;
    report.details = std::move(created);
    return report;
}

} // namespace morvane::run
