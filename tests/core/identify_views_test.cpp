// The views of a dump: CRC arithmetic, and every view's CRC from the one pass against the CRC of
// the view built byte by byte, on sizes that are odd, smaller than a chunk, or that straddle
// chunk and half boundaries; the bytes streamView writes are the view's bytes.

#include "io/source_file.h"
#include "ops/chips/chip_groups.h"
#include "ops/guess/transform.h"
#include "ops/identify/crc_algebra.h"
#include "ops/identify/view_hasher.h"
#include "run/identify/identify_run.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>

namespace morvane {
namespace {

using namespace ops::identify;
namespace guess = ops::guess;
using testing_support::Bytes;
using testing_support::randomBytes;

std::uint32_t zlibCrc(const Bytes& bytes) {
    // An empty vector may hand over a null pointer; crc32_z then gives 0, which is also the CRC of
    // no bytes, so length 0 needs no special case.
    return static_cast<std::uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
}

// The first argument is taken by value, so concat(image, image) inserts from the caller's vector
// and not from the one that is growing.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(IdentifyCrc, ArithmeticAgreesWithHashingTheBytes) {
    // Length 0 checks that appending, filling or inverting nothing holds too; 65537 is one past 64
    // KiB.
    for (const std::size_t length : {0U, 1U, 2U, 7U, 64U, 1000U, 65537U}) {
        const Bytes a = randomBytes(333, 1);
        const Bytes b = randomBytes(length, static_cast<unsigned>(length));
        // The second block's length is passed because its CRC alone does not tell how many bytes
        // the first CRC must be carried over.
        EXPECT_EQ(crc32Combine(zlibCrc(a), zlibCrc(b), b.size()), zlibCrc(concat(a, b))) << length;
        EXPECT_EQ(crc32Run(0xFF, length), zlibCrc(Bytes(length, 0xFF))) << length;
        Bytes inverted = b;
        for (auto& x : inverted) {
            x ^= 0x5A;
        }
        EXPECT_EQ(crc32Xor(zlibCrc(b), 0x5A, length), zlibCrc(inverted)) << length;
        // The shift puts a zero in front and drops the last byte, so {a, b, 0} becomes {0, a, b}.
        // The dropped byte is set to zero first, and an empty block has no last byte to set.
        if (length > 0) {
            Bytes ending = b;
            ending.back() = 0;
            Bytes later(1, 0);
            later.insert(later.end(), ending.begin(), ending.end() - 1);
            EXPECT_EQ(crc32ShiftLater(zlibCrc(ending), length), zlibCrc(later)) << length;
        }
    }
}

// The view built from the whole image, the plain way.
Bytes materialise(const View& view, const Bytes& image) {
    const std::uint64_t n = image.size();
    switch (view.kind) {
    case ViewKind::AsIs:
        return image;
    case ViewKind::Range:
    case ViewKind::Half: {
        Bytes part(image.begin() + static_cast<std::ptrdiff_t>(view.begin),
                   image.begin() + static_cast<std::ptrdiff_t>(view.end));
        const guess::Step step = view.operation == SkipOperation::Byteswap   ? guess::Step::Swap16
                                 : view.operation == SkipOperation::Wordswap ? guess::Step::Rev32
                                 : view.operation == SkipOperation::Bitswap  ? guess::Step::Bitrev
                                                                             : guess::Step::Id;
        // The step runs on the cut part, so pairs and words are counted from view.begin, not from
        // the start of the image.
        guess::applyLocal(step, part);
        return part;
    }
    case ViewKind::Transform:
        return guess::applyTransform(view.transform, image);
    case ViewKind::Pad: {
        Bytes padded = image;
        padded.resize(view.size, view.fill);
        return padded;
    }
    case ViewKind::Mirror:
        return concat(image, image);
    case ViewKind::Lane: {
        Bytes source = image;
        if (view.swapped) {
            // The swap comes before the lane is picked, since it changes which bytes fall into the
            // lane.
            guess::applyLocal(guess::Step::Swap16, source);
        }
        Bytes lane;
        const std::uint64_t group = std::uint64_t{view.ways} * view.width;
        // Each whole group of ways * width bytes gives width bytes to the lane, and a tail shorter
        // than a group gives none. With 2 ways, width 1 and lane 1, eight bytes yield those at 1,
        // 3, 5 and 7.
        for (std::uint64_t at = 0; at + group <= n; at += group) {
            for (std::uint64_t b = 0; b < view.width; ++b) {
                lane.push_back(source[at + view.lane * view.width + b]);
            }
        }
        // The lane is cut into equal banks: four lane bytes in 2 banks make 2 each, and bank 1 is
        // the last two. Bytes left over by the division belong to no bank.
        const std::uint64_t bank = lane.size() / view.banks;
        return Bytes(lane.begin() + static_cast<std::ptrdiff_t>(view.bank * bank),
                     lane.begin() + static_cast<std::ptrdiff_t>((view.bank + 1) * bank));
    }
    }
    return {};
}

// Feeds the image in order, the last chunk cut to what remains. The chunk must not be zero, or the
// loop would not advance.
std::vector<ViewCrc> hashInChunks(const Bytes& image, std::size_t chunk,
                                  std::span<const SkipResult> headers) {
    ViewHasher hasher(image.size(), headers);
    for (std::size_t at = 0; at < image.size(); at += chunk) {
        hasher.update(std::span(image).subspan(at, std::min(chunk, image.size() - at)));
    }
    return hasher.finish();
}

struct SizeCase {
    const char* name;
    std::size_t size;
    std::size_t chunk;
};

class IdentifyOnePass : public ::testing::TestWithParam<SizeCase> {};

TEST_P(IdentifyOnePass, EveryViewCrcEqualsTheBuiltViewAndStreamViewWritesIt) {
    const SizeCase& c = GetParam();
    // Seeding with the size gives each case its own bytes and the same ones on every run.
    const Bytes image = randomBytes(c.size, static_cast<unsigned>(c.size));
    // A header rule's block with an operation, as a skipper gives it.
    const std::vector<SkipResult> headers = {{0x20, c.size - 8, SkipOperation::Byteswap, "rule"},
                                             {0x10, c.size, SkipOperation::None, "iNES"}};
    const std::vector<ViewCrc> views = hashInChunks(image, c.chunk, headers);
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "dump", image);
    SourceFile source = SourceFile::open(dir / "dump");
    std::size_t lanes = 0;
    std::size_t transforms = 0;
    for (const ViewCrc& view : views) {
        // The built view is the reference for both paths: the hasher's size and CRC, and the bytes
        // streamView reads back from the file.
        const Bytes built = materialise(view.view, image);
        EXPECT_EQ(view.size, built.size()) << viewName(view.view);
        EXPECT_EQ(view.crc, zlibCrc(built)) << viewName(view.view);
        Bytes streamed;
        run::streamView(source, image.size(), view.view, c.chunk,
                        [&](std::span<const std::uint8_t> b) {
                            // Appends, so the pieces may arrive in any number of calls but must
                            // come in view order.
                            streamed.insert(streamed.end(), b.begin(), b.end());
                        });
        EXPECT_EQ(streamed, built) << viewName(view.view);
        lanes += view.view.kind == ViewKind::Lane ? 1 : 0;
        transforms += view.view.kind == ViewKind::Transform ? 1 : 0;
    }
    // Every candidate transform but halfswap+swap16 on odd halves has a view.
    EXPECT_GE(transforms, guess::candidates().size() - 2);
    // Of the sizes below, 600, 3080 and 4096 divide by 8 and must give lanes; 1001 and 2010 do
    // not, and nothing is asked of them.
    if (c.size % 8 == 0) {
        EXPECT_GT(lanes, 0U);
    }
    EXPECT_EQ(views.front().view.kind, ViewKind::AsIs);
}

// 1001 bytes in chunks of 64 end with a chunk of 41. For 3080 the half, 1540, falls inside a chunk
// of 256, and 2010 has halves of 1005 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, IdentifyOnePass,
                         ::testing::Values(SizeCase{"OddSize", 1001, 64},
                                           SizeCase{"SmallerThanAChunk", 600, 4096},
                                           SizeCase{"StraddlesChunksAndHalves", 3 * 1024 + 8, 256},
                                           SizeCase{"WholeBanks", 4096, 1024},
                                           SizeCase{"OddHalves", 2 * 1003 + 4, 96}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IdentifyOnePass, BlankDumpsAreToldApart) {
    const Bytes blank(4096, 0xFF);
    ViewHasher hasher(blank.size(), {});
    hasher.update(blank);
    EXPECT_EQ(hasher.blankByte(), std::optional<std::uint8_t>(0xFF));
    Bytes almost = blank;
    // Byte 4000 lies in the second update, so the first 1024 bytes still look blank and the answer
    // must be withdrawn later.
    almost[4000] = 0xFE;
    ViewHasher other(almost.size(), {});
    other.update(std::span(almost).first(1024));
    other.update(std::span(almost).subspan(1024));
    EXPECT_EQ(other.blankByte(), std::nullopt);
}

// A 7-byte chunk that does not end the dump is refused. After 96 of 100 bytes, finish throws
// because 4 are missing, and 8 more throw because they would run past the end.
TEST(IdentifyOnePass, ChunksOutOfStepAreRefused) {
    ViewHasher hasher(100, {});
    EXPECT_THROW(hasher.update(Bytes(7, 0)), std::logic_error);
    ViewHasher short_(100, {});
    short_.update(Bytes(96, 0));
    EXPECT_THROW((void)short_.finish(), std::logic_error);
    EXPECT_THROW(short_.update(Bytes(8, 0)), std::logic_error);
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST(IdentifyOnePass, ThreadedPassEqualsTheOneThreadPass) {
    // Large enough for the pass's threads, and not a whole number of chunks.
    const Bytes image = randomBytes((std::size_t{5} << 20) + 24, 5);
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "dump", image);
    SourceFile source = SourceFile::open(dir / "dump");
    // With an empty index the two runs are compared on view CRCs and digests alone.
    const ops::identify::DatIndex empty;
    std::vector<std::uint64_t> progress;
    // The fourth argument, 0 here and 1 in the second run, is the setting under test; the callback
    // only watches.
    const run::DumpIdentity threaded = run::identifySource(
        source, empty, 1 << 20, 0, [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, image.size());
            // Appends without a lock, so it relies on the progress calls not overlapping.
            progress.push_back(done);
        });
    EXPECT_EQ(progress.size(), 6U); // five chunks of 1 MiB and the rest
    EXPECT_EQ(progress.back(), image.size());
    const run::DumpIdentity single = run::identifySource(source, empty, 1 << 20, 1);
    // Stops the test on a mismatch, as the loop indexes both lists by one counter.
    ASSERT_EQ(threaded.identification.views.size(), single.identification.views.size());
    for (std::size_t k = 0; k < single.identification.views.size(); ++k) {
        EXPECT_EQ(threaded.identification.views[k].view.crc,
                  single.identification.views[k].view.crc);
    }
    // Ties the result to zlib, since two runs wrong in the same way would still agree. It relies
    // on the first view being the dump as it is.
    EXPECT_EQ(threaded.identification.views.front().view.crc, zlibCrc(image));
    EXPECT_EQ(threaded.digests.sha1, single.digests.sha1);
}

} // namespace
} // namespace morvane
