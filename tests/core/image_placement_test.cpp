// Records placed in a flat image through the gathering windows, against a plain model that
// applies each record to a vector: sparse, shuffled and revisited records, bytes given twice,
// and a conflict found after its first byte left memory.

#include "ops/records/flat_image.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace morvane::ops {
namespace {

using testing_support::Bytes;

struct Record {
    std::uint64_t address;
    Bytes bytes;
};

// Grows as written; 5A marks bytes no write reached (the fill is FF).
struct CountingStore final : ImageStore {
    Bytes bytes;
    std::size_t writes = 0;
    void write(std::uint64_t at, std::span<const std::uint8_t> b) override {
        ++writes;
        if (at + b.size() > bytes.size()) {
            bytes.resize(at + b.size(), 0x5A);
        }
        std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    void read(std::uint64_t at, std::span<std::uint8_t> b) override {
        ASSERT_LE(at + b.size(), bytes.size()) << "read of bytes never written";
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), b.size(), b.begin());
    }
};

struct Placed {
    CountingStore store;
    std::uint64_t same = 0;
    std::uint64_t replaced = 0;
    std::uint64_t filled = 0;
};

Placed place(const std::vector<Record>& records, const ImageLayout& layout,
             const LayoutChoices& choices) {
    Placed placed;
    ImagePlacer placer(placed.store, layout, choices);
    std::uint64_t line = 1;
    for (const Record& r : records) {
        placer.data(r.address, r.bytes, line++);
    }
    placer.finish(layout);
    placed.same = placer.overlapsSame();
    placed.replaced = placer.overlapsReplaced();
    placed.filled = placer.filled();
    return placed;
}

// The image as the records make it, one after another.
Bytes model(const std::vector<Record>& records, const ImageLayout& layout, std::uint8_t fill) {
    Bytes image(layout.size, fill);
    for (const Record& r : records) {
        std::copy(r.bytes.begin(), r.bytes.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(r.address - layout.base));
    }
    return image;
}

struct Shape {
    std::string name;
    std::uint64_t base;
    std::uint64_t span;   // image bytes
    std::size_t record;   // bytes a record
    std::uint64_t stride; // from one record's address to the next
    bool shuffle;
    std::size_t repeats; // records given again (same bytes), at random
};

void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.name;
}

// The records of a shape over random data: every stride bytes a record, the last one cut to the
// image's end.
std::vector<Record> recordsOf(const Shape& s, const Bytes& data, std::mt19937& random) {
    std::vector<Record> records;
    for (std::uint64_t at = 0; at < s.span; at += s.stride) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(s.record, s.span - at));
        records.push_back({s.base + at, Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                              data.begin() + static_cast<std::ptrdiff_t>(at + n))});
    }
    if (s.shuffle) {
        std::shuffle(records.begin(), records.end(), random);
    }
    std::uniform_int_distribution<std::size_t> pick(0, records.size() - 1);
    for (std::size_t i = 0; i < s.repeats; ++i) {
        records.push_back(records[pick(random)]);
    }
    return records;
}

class Placement : public testing::TestWithParam<Shape> {};

TEST_P(Placement, MatchesTheRecordsOneByOne) {
    const Shape& s = GetParam();
    std::mt19937 random(7);
    Bytes data(s.span);
    std::generate(data.begin(), data.end(), [&] { return static_cast<std::uint8_t>(random()); });
    std::vector<Record> records = recordsOf(s, data, random);
    // The last record ends the image where the stride leaves a hole at its end.
    const ImageLayout layout{s.base, s.span};
    const Placed placed = place(records, layout, {.fill = 0xFF});
    const Bytes want = model(records, layout, 0xFF);
    ASSERT_EQ(placed.store.bytes.size(), want.size());
    EXPECT_TRUE(placed.store.bytes == want);
    std::uint64_t held = 0;
    for (std::uint64_t at = 0; at < s.span; at += s.stride) {
        held += std::min<std::uint64_t>(s.record, s.span - at);
    }
    EXPECT_EQ(placed.filled, s.span - held);
    std::uint64_t repeated = 0;
    for (std::size_t i = records.size() - s.repeats; i < records.size(); ++i) {
        repeated += records[i].bytes.size();
    }
    EXPECT_EQ(placed.same, repeated);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Placement,
    testing::Values(
        // One-byte ranges with one-byte holes, in order, across many windows.
        Shape{"SparseInOrder", 0x10000, 3 << 20, 1, 2, false, 0},
        // Records out of order within the windows held, and beyond them (windows handed on
        // and taken again, the store's bytes kept in the holes written with new ones).
        Shape{"ShuffledSmall", 0, 2 << 20, 16, 16, true, 0},
        Shape{"ShuffledLarge", 0x800000, 12 << 20, 64, 64, true, 0},
        Shape{"ShuffledWithSmallHoles", 0, 10 << 20, 32, 48, true, 0},
        Shape{"ShuffledWithLargeHoles", 0, 20 << 20, 32, 9000, true, 0},
        // Records across window edges, and bytes given twice long after.
        Shape{"OddSizesRepeated", 3, 12 << 20, 251, 256, true, 20000}),
    [](const auto& info) { return info.param.name; });

TEST(Placement, GathersRecordsOutOfOrderIntoFewWrites) {
    const Shape s{"", 0, 2 << 20, 16, 16, true, 0};
    std::mt19937 random(3);
    const Bytes data(s.span, 0x11);
    const Placed placed = place(recordsOf(s, data, random), {0, s.span}, {});
    EXPECT_LE(placed.store.writes, 8U);
}

TEST(Placement, LaterBytesWinWhenAskedAcrossWindows) {
    std::mt19937 random(5);
    std::vector<Record> records;
    constexpr std::uint64_t kSpan = 16 << 20;
    std::uniform_int_distribution<std::uint64_t> where(0, kSpan - 64);
    for (int i = 0; i < 30000; ++i) {
        records.push_back(
            {where(random), Bytes(1 + random() % 64, static_cast<std::uint8_t>(random()))});
    }
    const ImageLayout layout{0, kSpan};
    const Placed placed = place(records, layout, {.fill = 0x00, .overlap = OverlapRule::LastWins});
    EXPECT_TRUE(placed.store.bytes == model(records, layout, 0x00));
    EXPECT_GT(placed.replaced, 0U);
}

TEST(Placement, FindsAConflictWithBytesAlreadyHandedOn) {
    // The first byte at 5 leaves memory as the windows fill with records far above it.
    std::vector<Record> records{{5, {0x12}}};
    for (std::uint64_t i = 1; i <= 40; ++i) {
        records.push_back({i << 20, {0x00}});
    }
    records.push_back({5, {0x13}});
    try {
        place(records, {0, 41 << 20}, {});
        FAIL() << "no conflict";
    } catch (const HexError& e) {
        EXPECT_EQ(e.facts().fault, HexFault::Conflict);
        EXPECT_EQ(e.facts().address, 5U);
        EXPECT_EQ(e.facts().found, 0x12U);
        EXPECT_EQ(e.facts().expected, 0x13U);
        EXPECT_EQ(e.facts().line, records.size());
    }
}

} // namespace
} // namespace morvane::ops
