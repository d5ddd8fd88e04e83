// The (size, CRC-32) index of the DATs' ROMs.
#include "ops/identify/dat_index.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace morvane::ops::identify {
namespace {

// A run keeps this many warnings word for word and counts the rest: a DAT with a fault on
// every line must not fill the memory with them.
constexpr std::size_t kKeptWarnings = 1000;

} // namespace

// Opens the entry that header(), set() and rom() then fill: they work on the last element of
// dats_, so this must come before a DAT's records. RomView::dat points into this vector, so adding
// a DAT can leave earlier views dangling.
void DatIndex::beginDat(const std::string& source) {
    DatInfo dat;
    dat.source = source;
    dats_.push_back(std::move(dat));
}

void DatIndex::header(const DatHeader& header) {
    // Findings given before any beginDat() still get a DAT to belong to, since back() needs a
    // non-empty vector.
    if (dats_.empty()) {
        beginDat("");
    }
    dats_.back().header = header;
}

// A set stores only firstRom and romCount, not a list of its ROMs. That is enough because rom()
// appends for the last set alone, so a set's entries lie side by side in roms_.
void DatIndex::set(const SetRecord& set) {
    if (dats_.empty()) {
        beginDat("");
    }
    if (roms_.size() >= kNone || sets_.size() >= kNone) {
        throw std::length_error("more ROMs than the index holds");
    }
    SetEntry entry{};
    entry.name = text(set.name);
    entry.description = text(set.description);
    // Clones of one parent share a single stored text; names and descriptions are stored each time
    // they occur.
    entry.cloneOf = internedText(set.cloneOf);
    entry.dat = static_cast<std::uint32_t>(dats_.size() - 1);
    entry.firstRom = static_cast<std::uint32_t>(roms_.size());
    sets_.push_back(entry);
}

void DatIndex::rom(const RomRecord& rom) {
    // Comparing the DAT keeps a stray ROM at the start of a new DAT from joining the previous
    // DAT's last set. With no DAT open, set() opens one, so dats_.back() below is valid.
    if (sets_.empty() || sets_.back().dat != dats_.size() - 1) {
        set(SetRecord{}); // a ROM outside any set belongs to a nameless one
    }
    DatInfo& dat = dats_.back();
    // Tested before the CRC, so that an undumped ROM without a CRC is counted and raises no
    // warning.
    if (rom.status == RomStatus::NoDump) {
        ++dat.noDumps;
        return;
    }
    if (!rom.crc) {
        warning(0, "ROM " + rom.name + " has no CRC-32; it cannot be matched");
        return;
    }
    RomEntry entry{};
    // A missing size becomes kNoSize, which find() looks up as a second key; kHasSize tells
    // rom(id) whether to report the size.
    entry.size = rom.size.value_or(kNoSize);
    entry.offset = rom.offset.value_or(0);
    entry.crc = *rom.crc;
    entry.set = static_cast<std::uint32_t>(sets_.size() - 1);
    entry.name = text(rom.name);
    entry.region = internedText(rom.region);
    entry.digest = kNone;
    entry.status = rom.status;
    entry.loadFlag = rom.loadFlag;
    entry.flags =
        static_cast<std::uint8_t>((rom.size ? kHasSize : 0) | (rom.offset ? kHasOffset : 0));
    // One digest is kept for each ROM, SHA-1 before MD5, so the one index field serves both tables
    // and the flag says which it points into.
    if (rom.sha1) {
        entry.flags |= kHasSha1;
        entry.digest = static_cast<std::uint32_t>(sha1s_.size());
        sha1s_.push_back(*rom.sha1);
    } else if (rom.md5) {
        entry.flags |= kHasMd5;
        entry.digest = static_cast<std::uint32_t>(md5s_.size());
        md5s_.push_back(*rom.md5);
    }
    roms_.push_back(entry);
    ++sets_.back().romCount;
    ++dat.roms;
}

void DatIndex::warning(std::uint64_t line, const std::string& what) {
    ++warningCount_;
    if (warnings_.size() < kKeptWarnings) {
        warnings_.push_back({dats_.empty() ? std::string() : dats_.back().source, line, what});
    }
}

void DatIndex::detector(const Detector& detector) {
    detectors_.push_back(detector);
}

// A ROM's id is its position in roms_, so the tables are walked in order and only the keys are
// sorted. It rebuilds both arrays from scratch; ROMs added afterwards stay unfound until it runs
// again.
void DatIndex::finish() {
    keys_.clear();
    keys_.reserve(roms_.size());
    sizes_.clear();
    sizes_.reserve(roms_.size());
    std::uint32_t id = 0;
    for (const RomEntry& entry : roms_) {
        keys_.push_back({entry.crc, id++, entry.size});
        sizes_.push_back(entry.size);
    }
    // CRC and size must lead this order, because find() searches by those two alone; the id only
    // settles ties.
    std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
        return std::tie(a.crc, a.size, a.rom) < std::tie(b.crc, b.size, b.rom);
    });
    std::sort(sizes_.begin(), sizes_.end());
    // Only filling needs the map; the stored numbers point into the arena, not into it.
    interned_.clear();
}

std::vector<std::uint32_t> DatIndex::find(std::uint64_t size, std::uint32_t crc) const {
    std::vector<std::uint32_t> ids;
    const auto less = [](const Key& a, const Key& b) {
        return std::tie(a.crc, a.size) < std::tie(b.crc, b.size);
    };
    // The second pass finds entries whose DAT gave no size, which match on the CRC alone.
    for (const std::uint64_t wanted : {size, kNoSize}) {
        const auto [first, last] =
            std::equal_range(keys_.begin(), keys_.end(), Key{crc, 0, wanted}, less);
        for (auto key = first; key != last; ++key) {
            ids.push_back(key->rom);
        }
    }
    // Each pass yields ascending ids, but together they may not: a sized hit 7 followed by a
    // sizeless hit 3 must come out as 3, 7.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Throws std::out_of_range for an unknown id. The names and digests in the view are not copies but
// point into the index, so the view must not outlive it.
RomView DatIndex::rom(std::uint32_t id) const {
    const RomEntry& entry = roms_.at(id);
    const SetEntry& set = sets_[entry.set];
    RomView view;
    view.id = id;
    view.name = textAt(entry.name);
    view.set = textAt(set.name);
    view.setDescription = textAt(set.description);
    view.cloneOf = textAt(set.cloneOf);
    view.dat = &dats_[set.dat];
    if ((entry.flags & kHasSize) != 0) {
        view.size = entry.size;
    }
    view.crc = entry.crc;
    if ((entry.flags & kHasSha1) != 0) {
        view.sha1 = &sha1s_[entry.digest];
    }
    if ((entry.flags & kHasMd5) != 0) {
        view.md5 = &md5s_[entry.digest];
    }
    view.status = entry.status;
    view.region = textAt(entry.region);
    if ((entry.flags & kHasOffset) != 0) {
        view.offset = entry.offset;
    }
    view.loadFlag = entry.loadFlag;
    return view;
}

// Relies on a set's ROMs being contiguous: firstRom 10 and romCount 3 give 10, 11, 12.
std::vector<std::uint32_t> DatIndex::romsOfSet(std::uint32_t id) const {
    const SetEntry& set = sets_[roms_.at(id).set];
    std::vector<std::uint32_t> ids(set.romCount);
    for (std::uint32_t k = 0; k < set.romCount; ++k) {
        ids[k] = set.firstRom + k;
    }
    return ids;
}

// Needs the sorting done by finish(). Sizeless entries sit in sizes_ as kNoSize, so they do not
// count towards a real size.
std::uint64_t DatIndex::countOfSize(std::uint64_t size) const {
    const auto [first, last] = std::equal_range(sizes_.begin(), sizes_.end(), size);
    return static_cast<std::uint64_t>(last - first);
}

// Walks every set, since names are not indexed, and gathers from all sets of that name, whichever
// DAT they are in.
std::vector<std::uint32_t> DatIndex::entriesOfSet(std::string_view set, std::uint64_t size) const {
    std::vector<std::uint32_t> ids;
    for (const SetEntry& entry : sets_) {
        if (textAt(entry.name) != set) {
            continue;
        }
        for (std::uint32_t k = 0; k < entry.romCount; ++k) {
            if (roms_[entry.firstRom + k].size == size) {
                ids.push_back(entry.firstRom + k);
            }
        }
    }
    return ids;
}

std::uint64_t DatIndex::bytesHeld() const {
    return keys_.capacity() * sizeof(Key) + roms_.size() * sizeof(RomEntry) +
           sets_.size() * sizeof(SetEntry) + sizes_.capacity() * sizeof(std::uint64_t) +
           sha1s_.size() * sizeof(Sha1Digest) + md5s_.size() * sizeof(Md5Digest) +
           arena_.size() * std::uint64_t{kArenaBlock};
}

std::uint32_t DatIndex::text(std::string_view value) {
    if (value.empty()) {
        return kNone;
    }
    // A name longer than a DAT ever gives is cut, so that every text fits in a block.
    constexpr std::size_t kMaxText = 4096;
    value = value.substr(0, kMaxText);
    // The extra byte is for the NUL. arenaUsed_ starts at kArenaBlock, so the first text already
    // takes this path and allocates a block.
    if (arenaUsed_ + value.size() + 1 > kArenaBlock) {
        // kNone / kArenaBlock is 4095, so at most 4094 blocks are made and no text's number can
        // reach kNone.
        if (arena_.size() + 1 >= kNone / kArenaBlock) {
            throw std::length_error("more names than the index holds");
        }
        arena_.push_back(std::make_unique<char[]>(kArenaBlock));
        arenaUsed_ = 0;
    }
    char* at = arena_.back().get() + arenaUsed_;
    std::memcpy(at, value.data(), value.size());
    at[value.size()] = '\0';
    // A text at place 10 of the second block gets 1 * 1048576 + 10 = 1048586; textAt() divides to
    // get block 1 and place 10 back.
    const auto number = static_cast<std::uint32_t>((arena_.size() - 1) * kArenaBlock + arenaUsed_);
    arenaUsed_ += static_cast<std::uint32_t>(value.size() + 1);
    return number;
}

std::uint32_t DatIndex::internedText(const std::string& value) {
    if (value.empty()) {
        return kNone;
    }
    const auto found = interned_.find(value);
    if (found != interned_.end()) {
        return found->second;
    }
    const std::uint32_t at = text(value);
    interned_.emplace(value, at);
    return at;
}

// Reads up to the terminating NUL, as the length is not stored. Blocks never move once allocated,
// so the result stays valid while more texts are added.
std::string_view DatIndex::textAt(std::uint32_t at) const {
    if (at == kNone) {
        return {};
    }
    return {arena_[at / kArenaBlock].get() + at % kArenaBlock};
}

} // namespace morvane::ops::identify
