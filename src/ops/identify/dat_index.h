#pragma once

// Every ROM of the DATs a run reads, found by (size, CRC-32): one sorted array of 16-byte keys
// and side tables of what a hit needs to be reported and confirmed (names in one string arena,
// SHA-1 or MD5 digests apart). The readers fill it as a DatSink, one DAT after another.

#include "ops/identify/dat_model.h"
#include "ops/identify/skipper.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvane::ops::identify {

// A DAT as the index keeps it.
struct DatInfo {
    std::string source; // its path, or "ZIP/member"
    DatHeader header;
    std::uint64_t roms = 0;    // indexed
    std::uint64_t noDumps = 0; // known, not dumped: never matched
};

struct DatWarning {
    std::string source;
    std::uint64_t line = 0;
    std::string text;
};

// A ROM entry as a hit reports it.
struct RomView {
    std::uint32_t id = 0;
    std::string_view name;
    std::string_view set;
    std::string_view setDescription;
    std::string_view cloneOf;
    const DatInfo* dat = nullptr;
    std::optional<std::uint64_t> size;
    std::uint32_t crc = 0;
    const Sha1Digest* sha1 = nullptr;
    const Md5Digest* md5 = nullptr;
    RomStatus status = RomStatus::Good;
    std::string_view region;
    std::optional<std::uint64_t> offset;
    LoadFlag loadFlag = LoadFlag::None;
};

class DatIndex : public DatSink {
  public:
    // The next DAT's findings come from `source`.
    void beginDat(const std::string& source);
    // Sorts the keys; call once all DATs are in, before the first lookup.
    void finish();

    // The entries of (size, crc), and those of `crc` whose DAT gives no size. Ids in DAT order.
    std::vector<std::uint32_t> find(std::uint64_t size, std::uint32_t crc) const;
    RomView rom(std::uint32_t id) const;
    // The ROMs of the set of `id` (its own entries, in DAT order).
    std::vector<std::uint32_t> romsOfSet(std::uint32_t id) const;
    // Entries of exactly `size` bytes.
    std::uint64_t countOfSize(std::uint64_t size) const;
    // The entries of `size` bytes in the sets named `set`.
    std::vector<std::uint32_t> entriesOfSet(std::string_view set, std::uint64_t size) const;

    std::uint64_t romCount() const { return roms_.size(); }
    const std::vector<DatInfo>& dats() const { return dats_; }
    const std::vector<Detector>& detectors() const { return detectors_; }
    const std::vector<DatWarning>& warnings() const { return warnings_; }
    std::uint64_t warningCount() const { return warningCount_; }
    // The bytes the index holds (for the benchmarks' memory figures).
    std::uint64_t bytesHeld() const;

    void header(const DatHeader& header) override;
    void set(const SetRecord& set) override;
    void rom(const RomRecord& rom) override;
    void warning(std::uint64_t line, const std::string& text) override;
    void detector(const Detector& detector) override;

  private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    static constexpr std::uint64_t kNoSize = ~std::uint64_t{0};

    struct Key {
        std::uint32_t crc;
        std::uint32_t rom;
        std::uint64_t size;
    };
    struct SetEntry {
        std::uint32_t name;
        std::uint32_t description;
        std::uint32_t cloneOf;
        std::uint32_t dat;
        std::uint32_t firstRom;
        std::uint32_t romCount;
    };
    struct RomEntry {
        std::uint64_t size;
        std::uint64_t offset;
        std::uint32_t crc;
        std::uint32_t set;
        std::uint32_t name;
        std::uint32_t region;
        std::uint32_t digest; // into sha1s_ or md5s_, as the flags say
        RomStatus status;
        LoadFlag loadFlag;
        std::uint8_t flags;
    };
    static constexpr std::uint8_t kHasSize = 1;
    static constexpr std::uint8_t kHasOffset = 2;
    static constexpr std::uint8_t kHasSha1 = 4;
    static constexpr std::uint8_t kHasMd5 = 8;

    std::uint32_t text(std::string_view value);
    std::uint32_t internedText(const std::string& value);
    std::string_view textAt(std::uint32_t at) const;

    // The tables grow in blocks (deques, the arena's blocks): a growing vector would copy
    // itself into one twice its size, for a moment three times the memory it holds.
    std::vector<DatInfo> dats_;
    std::deque<SetEntry> sets_;
    std::deque<RomEntry> roms_;
    std::vector<Key> keys_;            // made by finish()
    std::vector<std::uint64_t> sizes_; // sorted, for the same-size counts; made by finish()
    std::deque<Sha1Digest> sha1s_;
    std::deque<Md5Digest> md5s_;
    // Texts, each ending with a NUL, in blocks of kArenaBlock bytes; a text's number is its
    // block's times kArenaBlock plus its place in it.
    static constexpr std::uint32_t kArenaBlock = std::uint32_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> arena_;
    std::uint32_t arenaUsed_ = kArenaBlock; // of the last block
    std::unordered_map<std::string, std::uint32_t> interned_;
    std::vector<Detector> detectors_;
    std::vector<DatWarning> warnings_;
    std::uint64_t warningCount_ = 0;
};

} // namespace morvane::ops::identify
