// Chip files matched as one image.
#include "run/identify/chip_set.h"

#include "io/digest.h"
#include "ops/chips/chip_groups.h"
#include "ops/identify/crc_algebra.h"
#include "run/chunk_io.h"
#include "run/results.h"

#include <algorithm>
#include <array>
#include <memory>

namespace morvane::run {
namespace {

using ops::identify::DatIndex;

// A multiple of both widths below, so a group never straddles two chunks.
constexpr std::size_t kChunkBytes = std::size_t{256} << 10; // per chip
constexpr std::array<std::size_t, 2> kWidths = {1, 2};

// One way to merge the chips: `order` holds indexes into the caller's chips, and `width` is how
// many bytes each gives in turn. For chips A and B, width 1 gives A0 B0 A1 B1 and width 2 gives A0
// A1 B0 B1.
struct Layout {
    std::vector<std::size_t> order;
    std::size_t width;
};

// Tries the given order and its reverse at each width that divides the chip size. Four chips of
// even size give four layouts, 0123 and 3210 at widths 1 and 2; an odd size leaves the two of
// width 1. Other orders, such as 1032, are not tried.
std::vector<Layout> layoutsOf(std::size_t chips, std::uint64_t size) {
    std::vector<std::size_t> given(chips);
    for (std::size_t k = 0; k < chips; ++k) {
        given[k] = k;
    }
    std::vector<std::size_t> reversed(given.rbegin(), given.rend());
    std::vector<Layout> layouts;
    for (const std::size_t width : kWidths) {
        if (size % width == 0) {
            layouts.push_back({given, width});
            layouts.push_back({reversed, width});
        }
    }
    return layouts;
}

// Streams the interleave of the chips in `layout` into `emit`.
template <typename Emit>
void interleave(std::span<SourceFile* const> chips, std::uint64_t size,
                const std::vector<Layout>& layouts, Emit emit) {
    std::vector<std::unique_ptr<RangeReader>> readers;
    std::vector<std::vector<std::uint8_t>> parts(chips.size());
    for (SourceFile* chip : chips) {
        readers.push_back(std::make_unique<RangeReader>(*chip, kChunkBytes));
    }
    // One buffer serves all layouts and is overwritten by the next, so `emit` must use the bytes
    // before it returns.
    std::vector<std::uint8_t> image(kChunkBytes * chips.size());
    for (std::uint64_t at = 0; at < size;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, size - at));
        // The chips are read once per chunk however many layouts there are. Two chips of 300 KiB
        // take two rounds, 256 KiB and then 44 KiB of each, giving 512 KiB and 88 KiB of image per
        // layout.
        for (std::size_t k = 0; k < chips.size(); ++k) {
            parts[k].resize(length);
            readExactly(*readers[k], at, parts[k].data(), length);
        }
        for (std::size_t l = 0; l < layouts.size(); ++l) {
            std::vector<const std::uint8_t*> ordered;
            for (const std::size_t k : layouts[l].order) {
                ordered.push_back(parts[k].data());
            }
            const std::span<std::uint8_t> out(image.data(), length * chips.size());
            ops::gatherGroups(ordered, layouts[l].width, out);
            // Calls for different layouts alternate, but those for one layout come in image order,
            // which running hashes rely on.
            emit(l, std::span<const std::uint8_t>(out));
        }
        at += length;
    }
}

} // namespace

bool isChipSetCount(std::size_t chips) {
    return chips == 2 || chips == 4;
}

bool isChipSet(std::span<SourceFile* const> chips) {
    if (!isChipSetCount(chips.size())) {
        return false;
    }
    // A stream without a known size, or an empty first chip, makes no set. The others must match
    // its size exactly.
    const std::optional<std::uint64_t> size = chips.front()->size();
    return size && *size > 0 && std::all_of(chips.begin(), chips.end(), [&](SourceFile* chip) {
               return chip->size() == size;
           });
}

// Expects chips that passed isChipSet, as it reads the first one's size unchecked. The first pass
// computes the CRC-32 of all layouts together; a layout is read again for SHA-1 and MD5 only if
// the index knows its size and CRC.
std::vector<ChipSetMatch> identifyChipSet(std::span<SourceFile* const> chips,
                                          const DatIndex& index) {
    const std::uint64_t size = *chips.front()->size();
    const std::vector<Layout> layouts = layoutsOf(chips.size(), size);
    std::vector<std::uint32_t> crcs(layouts.size(), 0);
    interleave(chips, size, layouts, [&](std::size_t l, std::span<const std::uint8_t> bytes) {
        // Each layout carries its own CRC on from chunk to chunk, starting at 0.
        crcs[l] = ops::identify::crc32(crcs[l], bytes);
    });
    std::vector<ChipSetMatch> matches;
    // DAT entries are looked up by the size of the merged image: two chips of 512 KiB are sought
    // as 1 MiB.
    const std::uint64_t merged = size * chips.size();
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        const std::vector<std::uint32_t> ids = index.find(merged, crcs[l]);
        if (ids.empty()) {
            continue;
        }
        HashDigest sha1(HashKind::Sha1);
        HashDigest md5(HashKind::Md5);
        const std::vector<Layout> one = {layouts[l]};
        // With a single layout the index passed is 0, so it is ignored.
        interleave(chips, size, one, [&](std::size_t, std::span<const std::uint8_t> bytes) {
            sha1.update(bytes);
            md5.update(bytes);
        });
        ChipSetMatch match{layouts[l].order, layouts[l].width, merged, crcs[l], {}, {}};
        const std::vector<std::uint8_t> sha1Bytes = sha1.finish();
        const std::vector<std::uint8_t> md5Bytes = md5.finish();
        std::copy(sha1Bytes.begin(), sha1Bytes.end(), match.sha1.begin());
        for (const std::uint32_t id : ids) {
            const ops::identify::RomView rom = index.rom(id);
            // The strongest hash an entry has decides alone: one whose SHA-1 differs is dropped
            // even though its CRC matched, and its MD5 is not consulted.
            if (rom.sha1 != nullptr) {
                if (std::equal(rom.sha1->begin(), rom.sha1->end(), sha1Bytes.begin())) {
                    match.hits.push_back({id, ops::identify::Confirmation::Sha1});
                }
            } else if (rom.md5 != nullptr) {
                if (std::equal(rom.md5->begin(), rom.md5->end(), md5Bytes.begin())) {
                    match.hits.push_back({id, ops::identify::Confirmation::Md5});
                }
            } else {
                // With neither hash in the entry, size and CRC are all there is to go by, and the
                // hit says so.
                match.hits.push_back({id, ops::identify::Confirmation::CrcOnly});
            }
        }
        // A layout whose CRC hits were all refuted is left out. Chips with equal contents form the
        // same image in both orders, so both layouts can be returned.
        if (!match.hits.empty()) {
            matches.push_back(std::move(match));
        }
    }
    return matches;
}

// An extra attempt after the files were looked up singly: `answered` turns it off, and whatever
// rules out a set gives an empty list rather than an error.
std::vector<ChipFilesMatch>
identifyFilesTogether(const JobSpec& job, const std::vector<std::string>& files, bool answered) {
    const auto* identify = std::get_if<IdentifyJob>(&job);
    if (identify == nullptr || answered || !isChipSetCount(files.size())) {
        return {};
    }
    std::vector<SourceFile> opened;
    try {
        for (const std::string& path : files) {
            if (path == kStandardStream) {
                return {};
            }
            opened.push_back(SourceFile::open(path, SourcePolicy::FilesOnly));
        }
    } catch (const JobError&) {
        // A file that cannot be opened only means that there is no set to try.
        return {};
    }
    std::vector<SourceFile*> chips;
    for (SourceFile& file : opened) {
        // Pointers are taken after the last push_back, since growing the vector would move the
        // files.
        chips.push_back(&file);
    }
    if (!isChipSet(chips)) {
        return {};
    }
    // Fetched only once the files have passed as a set, so others do not ask for the DATs here.
    const std::shared_ptr<const DatCollection> dats = collectionOf(*identify);
    std::vector<ChipFilesMatch> found;
    for (ChipSetMatch& match : identifyChipSet(chips, dats->index())) {
        std::vector<std::string> ordered;
        for (const std::size_t k : match.order) {
            ordered.push_back(files[k]);
        }
        // `match.order` has been used above, so the match can be moved now. Each entry shares the
        // collection, which keeps the ids in its hits resolvable after the return.
        found.push_back({std::move(match), std::move(ordered), dats});
    }
    return found;
}

} // namespace morvane::run
