#include "ops/patch/patch_create.h"

#include "ops/patch/patch_error.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace morvane::ops::patch {

namespace {

enum Action : std::uint8_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

constexpr std::uint64_t kLinearSourceReadMin = 4; // shorter equal runs go into the TargetRead
constexpr std::uint64_t kLinearRunMin = 16;       // a run this long becomes a TargetCopy of 1
constexpr std::size_t kLiteralPiece = std::size_t{64} << 10;

// The actions as they are written, with the two relative cursors BPS keeps.
class ActionWriter {
  public:
    explicit ActionWriter(PatchWriter& writer) : writer_(writer) {}
    void action(Action action, std::uint64_t length) {
        writer_.number((length - 1) << 2 | action);
        ++count_;
    }
    void relative(std::uint64_t& cursor, std::uint64_t to) {
        const bool back = to < cursor;
        const std::uint64_t distance = back ? cursor - to : to - cursor;
        writer_.number(distance << 1 | (back ? 1 : 0));
    }
    void sourceCopy(std::uint64_t from, std::uint64_t length) {
        action(SourceCopy, length);
        relative(sourceRelative_, from);
        sourceRelative_ = from + length;
    }
    void targetCopy(std::uint64_t from, std::uint64_t length) {
        action(TargetCopy, length);
        relative(targetRelative_, from);
        targetRelative_ = from + length;
    }
    std::uint64_t sourceRelative() const { return sourceRelative_; }
    std::uint64_t count() const { return count_; }
    PatchWriter& writer() { return writer_; }

  private:
    PatchWriter& writer_;
    std::uint64_t sourceRelative_ = 0;
    std::uint64_t targetRelative_ = 0;
    std::uint64_t count_ = 0;
};

} // namespace

CreateResult createBpsLinear(const ByteReader& original, const ByteReader& modified,
                             PatchWriter& writer) {
    ActionWriter actions(writer);
    BlockCache a(original);
    BlockCache b(modified);
    std::vector<std::uint8_t> piece;
    std::uint64_t literal = 0; // where the pending TargetRead starts
    const auto flushLiteral = [&](std::uint64_t end) {
        if (end <= literal) {
            return;
        }
        actions.action(TargetRead, end - literal);
        for (std::uint64_t at = literal; at < end;) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kLiteralPiece));
            piece.resize(take);
            b.read(at, piece);
            writer.bytes(piece);
            at += take;
        }
        literal = end;
    };
    const std::uint64_t size = modified.size();
    std::uint64_t p = 0;
    while (p < size) {
        std::uint64_t equal = 0;
        while (p + equal < size && p + equal < original.size() &&
               a.at(p + equal) == b.at(p + equal)) {
            ++equal;
        }
        if (equal >= kLinearSourceReadMin) {
            flushLiteral(p);
            actions.action(SourceRead, equal);
            p += equal;
            literal = p;
            continue;
        }
        if (equal == 0) {
            std::uint64_t run = 1;
            // A run may cover bytes that are already equal in place: one copy for all of it.
            while (p + run < size && b.at(p + run) == b.at(p)) {
                ++run;
            }
            if (run >= kLinearRunMin) {
                flushLiteral(p + 1);
                actions.targetCopy(p, run - 1);
                p += run;
                literal = p;
                continue;
            }
            p += 1;
            continue;
        }
        p += equal;
    }
    flushLiteral(size);
    CreateResult result;
    result.records = actions.count();
    return result;
}

namespace {

constexpr std::size_t kHashBytes = 16; // the block a hash covers
constexpr std::uint64_t kMinCopy = 8;  // a copy found through the index, at least
constexpr std::uint64_t kMinNear = 4;  // a copy where one was expected (same offset, last delta)

std::uint64_t load64(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint32_t blockHash(const std::uint8_t* at, unsigned bits) {
    const std::uint64_t mix =
        load64(at) * 0x9E3779B97F4A7C15ull ^ load64(at + 8) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::uint32_t>((mix ^ mix >> 29) * 0x165667B19E3779F9ull >> (64 - bits));
}

// Bytes that agree from a and b onwards, at most `cap`.
std::uint64_t agree(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t cap) {
    std::uint64_t n = 0;
    while (n + 8 <= cap) {
        const std::uint64_t x = load64(a + n) ^ load64(b + n);
        if (x != 0) {
            return n + static_cast<std::uint64_t>(std::countr_zero(x) / 8);
        }
        n += 8;
    }
    while (n < cap && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// A hash index of block positions, two ways per hash: the first position seen (an original
// that later near-copies would hide) and the latest one.
class BlockIndex {
  public:
    static constexpr std::size_t kWays = 2;
    explicit BlockIndex(std::uint64_t entries) {
        bits_ = std::max(10u, static_cast<unsigned>(std::bit_width(entries / kWays - 1)));
        slots_.assign(kWays << bits_, 0);
    }
    void insert(const std::uint8_t* base, std::uint64_t position) {
        std::uint32_t* bucket = &slots_[kWays * blockHash(base + position, bits_)];
        bucket[bucket[0] == 0 ? 0 : 1] = static_cast<std::uint32_t>(position + 1);
    }
    // Positions whose block may equal the one at `at` (0: none), plus one.
    std::span<const std::uint32_t> find(const std::uint8_t* at) const {
        return std::span(slots_).subspan(kWays * blockHash(at, bits_), kWays);
    }

  private:
    unsigned bits_ = 10;
    std::vector<std::uint32_t> slots_;
};

struct Candidate {
    Action action = TargetRead;
    std::uint64_t from = 0;
    std::uint64_t length = 0;
};

std::vector<std::uint8_t> readAll(const ByteReader& reader) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(reader.size()) + kHashBytes, 0);
    reader.readAt(0, std::span(bytes).first(static_cast<std::size_t>(reader.size())));
    return bytes;
}

} // namespace

CreateResult createBpsDelta(const ByteReader& original, const ByteReader& modified,
                            PatchWriter& writer, bool best) {
    if (original.size() >= (std::uint64_t{1} << 32) ||
        modified.size() >= (std::uint64_t{1} << 32)) {
        return createBpsLinear(original, modified, writer); // the index holds 32-bit positions
    }
    // Both images in memory, each with room for the last block's hash read.
    const std::vector<std::uint8_t> sourceBytes = readAll(original);
    const std::vector<std::uint8_t> targetBytes = readAll(modified);
    const std::uint8_t* s = sourceBytes.data();
    const std::uint8_t* t = targetBytes.data();
    const std::uint64_t sSize = original.size();
    const std::uint64_t tSize = modified.size();
    const std::uint64_t step = best ? 1 : 8;
    BlockIndex sourceIndex(std::max<std::uint64_t>(sSize / step, 2));
    BlockIndex targetIndex(std::max<std::uint64_t>(tSize / step, 2));
    for (std::uint64_t p = 0; p + kHashBytes <= sSize; p += step) {
        sourceIndex.insert(s, p);
    }
    ActionWriter actions(writer);
    std::uint64_t literal = 0;
    std::uint64_t indexed = 0;  // target positions below this are in targetIndex
    std::int64_t lastDelta = 0; // source position minus target position of the last SourceCopy
    const auto flushLiteral = [&](std::uint64_t end) {
        if (end > literal) {
            actions.action(TargetRead, end - literal);
            writer.bytes(std::span(t + literal, static_cast<std::size_t>(end - literal)));
        }
        literal = end;
    };
    // The best copy starting at `p`.
    const auto bestAt = [&](std::uint64_t p) {
        Candidate chosen;
        const std::uint64_t left = tSize - p;
        const auto consider = [&](Action action, std::uint64_t from, std::uint64_t length,
                                  std::uint64_t minimum) {
            if (length >= minimum && length > chosen.length) {
                chosen = {action, from, length};
            }
        };
        if (p < sSize) {
            consider(SourceRead, p, agree(s + p, t + p, std::min(left, sSize - p)), kMinNear);
        }
        const std::int64_t repeat = static_cast<std::int64_t>(p) + lastDelta;
        if (lastDelta != 0 && repeat >= 0 && static_cast<std::uint64_t>(repeat) < sSize) {
            const std::uint64_t from = static_cast<std::uint64_t>(repeat);
            consider(SourceCopy, from, agree(s + from, t + p, std::min(left, sSize - from)),
                     kMinNear);
        }
        if (p > 0) {
            // A run of the byte before: TargetCopy from one back, which overlaps itself.
            std::uint64_t run = 0;
            while (run < left && t[p + run] == t[p - 1]) {
                ++run;
            }
            consider(TargetCopy, p - 1, run, kMinCopy);
        }
        if (left >= kHashBytes) {
            for (const std::uint32_t slot : sourceIndex.find(t + p)) {
                if (slot != 0) {
                    const std::uint64_t from = slot - 1;
                    consider(SourceCopy, from, agree(s + from, t + p, std::min(left, sSize - from)),
                             kMinCopy);
                }
            }
            for (const std::uint32_t slot : targetIndex.find(t + p)) {
                if (slot != 0 && slot - 1 < p) {
                    consider(TargetCopy, slot - 1, agree(t + (slot - 1), t + p, left), kMinCopy);
                }
            }
        }
        return chosen;
    };
    std::uint64_t p = 0;
    while (p < tSize) {
        for (; indexed + kHashBytes <= p; indexed += step) {
            targetIndex.insert(t, indexed);
        }
        Candidate chosen = bestAt(p);
        if (chosen.length == 0) {
            ++p;
            continue;
        }
        if (best && p + 1 < tSize) {
            // Lazy: a longer copy one byte on is worth the byte of TargetRead.
            const Candidate next = bestAt(p + 1);
            if (next.length > chosen.length + 1) {
                ++p;
                continue;
            }
        }
        // A copy found through the index may also cover the bytes before it.
        std::uint64_t start = p;
        if (chosen.action == SourceCopy || (chosen.action == TargetCopy && chosen.from + 1 < p)) {
            const std::uint8_t* base = chosen.action == SourceCopy ? s : t;
            while (start > literal && chosen.from > 0 && base[chosen.from - 1] == t[start - 1]) {
                --start;
                --chosen.from;
                ++chosen.length;
            }
        }
        flushLiteral(start);
        switch (chosen.action) {
        case SourceRead:
            actions.action(SourceRead, chosen.length);
            break;
        case SourceCopy:
            if (chosen.from == start) {
                actions.action(SourceRead, chosen.length); // in place: no offset to write
            } else {
                actions.sourceCopy(chosen.from, chosen.length);
                lastDelta =
                    static_cast<std::int64_t>(chosen.from) - static_cast<std::int64_t>(start);
            }
            break;
        case TargetCopy:
            actions.targetCopy(chosen.from, chosen.length);
            break;
        case TargetRead:
            break;
        }
        p = start + chosen.length;
        literal = p;
    }
    flushLiteral(tSize);
    CreateResult result;
    result.records = actions.count();
    return result;
}

} // namespace morvane::ops::patch
