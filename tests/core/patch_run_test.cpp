// The patch runs over files: the repair and the layout put back, several patches and their
// conflicts, a BPS copy from farther back than the history kept in memory, chip sets, and a
// patch made and checked. Nothing reaches a sink when a run fails.

#include "ops/checksums/plain_sums.h"
#include "ops/patch/patch_create.h"
#include "ops/patch/patch_format.h"
#include "run/patch_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace morvane::run {
namespace {

using testing_support::Bytes;
using testing_support::TempDir;
namespace patch = ops::patch;

// Gathers a result in memory. Whether it can be begun again is chosen per test: with `restarts`
// set, restart() drops what came so far and counts the call; without it, restart() answers false
// and keeps the bytes. Since write() appends, a sink used for two runs holds the output of both.
class BytesSink final : public ByteSink {
  public:
    explicit BytesSink(bool restarts = false) : restarts_(restarts) {}
    void write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    bool restart() override {
        if (restarts_) {
            bytes_.clear();
            ++restarts;
        }
        return restarts_;
    }
    Bytes bytes_;
    int restarts = 0;

  private:
    bool restarts_;
};

// Builds a patch from `original` to `modified` wholly in memory, so a test can write it to disk
// beside the ROM it should or should not fit.
Bytes made(const Bytes& original, const Bytes& modified, patch::CreateFormat format) {
    patch::MemoryReader a(original);
    patch::MemoryReader b(modified);
    patch::VectorOut out;
    patch::CreateOptions options;
    options.format = format;
    patch::createPatch(a, b, out, options);
    return out.bytes();
}

// Opens the inputs of a run in the order given and hands them over as pointers. The pointers lead
// into `files`, so the object must outlive the run and `files` must not grow afterwards.
struct Files {
    std::vector<SourceFile> files;
    std::vector<SourceFile*> pointers;
    explicit Files(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            files.push_back(SourceFile::open(path));
        }
        // A second loop, once `files` is complete: a push_back can move the elements, and pointers
        // taken in the first loop would then dangle.
        for (SourceFile& file : files) {
            pointers.push_back(&file);
        }
    }
};

// Random bytes that begin with the four header bytes of an N64 ROM in z64 order. `size` must be at
// least 4, as the header is copied over the start without a check.
Bytes image(std::size_t size) {
    Bytes bytes = testing_support::randomBytes(size, 5);
    const Bytes z64 = {0x80, 0x37, 0x12, 0x40};
    std::copy(z64.begin(), z64.end(), bytes.begin());
    return bytes;
}

// Swaps the bytes of each 16-bit pair: 80 37 12 40 becomes 37 80 40 12, the v64 order. Running it
// twice gives the input back, so it serves both to disturb a ROM and to work out the layout put
// back. The last byte of an odd length stays where it is.
Bytes swap16(Bytes b) {
    for (std::size_t k = 0; k + 1 < b.size(); k += 2) {
        std::swap(b[k], b[k + 1]);
    }
    return b;
}

TEST(PatchRun, RepairedLayoutPutBackWithKeepLayout) {
    const TempDir dir;
    const Bytes clean = image(1 << 16);
    Bytes target = clean;
    target[1000] ^= 0xFF;
    // The ROM on disk is two steps away from the one the patch was made for: 512 zero bytes in
    // front, then the swapped image, 66048 bytes against 65536. Both must be undone before the
    // source matches.
    Bytes rom(512, 0);
    const Bytes swapped = swap16(clean);
    rom.insert(rom.end(), swapped.begin(), swapped.end());
    testing_support::writeFile(dir / "hack.bps", made(clean, target, patch::CreateFormat::Bps));
    testing_support::writeFile(dir / "game.v64", rom);
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        Files files({dir / "hack.bps", dir / "game.v64"});
        BytesSink sink;
        ByteSink* sinks[] = {&sink};
        PatchApplyJob job;
        job.keepLayout = keep;
        const PatchApplyReport report = applyPatches(job, files.pointers, sinks);
        EXPECT_EQ(report.viewId, "strip-header512+swap16");
        EXPECT_TRUE(report.sourceChecked);
        EXPECT_EQ(report.resultOrder, keep ? "" : "z64");
        Bytes expected = target;
        // With the layout kept, the patched image goes back to the form of the input: the 512
        // header bytes first, then the swapped pairs. Without it the result is the plain z64 image
        // of 65536 bytes.
        if (keep) {
            expected = Bytes(512, 0);
            const Bytes back = swap16(target);
            expected.insert(expected.end(), back.begin(), back.end());
        }
        EXPECT_EQ(sink.bytes_, expected);
        EXPECT_EQ(report.bytes, expected.size());
    }
}

TEST(PatchRun, TheRomAsItIsIsCheckedInThePassThatAppliesThePatch) {
    // A result that can be begun again takes the ROM as it is first, and is begun again for the
    // search when it does not match; one that cannot waits for the search. Either ends with the
    // patched ROM alone, or nothing.
    const TempDir dir;
    const Bytes clean = image(1 << 16);
    Bytes target = clean;
    target[1000] ^= 0xFF;
    // The result is made 100 bytes longer than the ROM (65636 against 65536), so a size taken from
    // the source would show up in `report.bytes`.
    target.resize(target.size() + 100, 7);
    Bytes wrong = clean;
    // A single flipped bit: the size and the header still look right, but no reordering of the
    // bytes gives the ROM the patch wants.
    wrong[5000] ^= 1;
    testing_support::writeFile(dir / "game.z64", clean);
    testing_support::writeFile(dir / "game.v64", swap16(clean));
    testing_support::writeFile(dir / "other.z64", wrong);
    testing_support::writeFile(dir / "done.z64", target);
    for (const auto& [format, name] : {std::pair{patch::CreateFormat::Bps, "hack.bps"},
                                       std::pair{patch::CreateFormat::Ups, "hack.ups"}}) {
        testing_support::writeFile(dir / name, made(clean, target, format));
        for (const bool restarts : {false, true}) {
            SCOPED_TRACE(std::string(name) + (restarts ? ", restarts" : ""));
            // Opens the files anew for each run and applies with the default job; the sink comes
            // from the caller, so its bytes can still be looked at when the run throws.
            const auto apply = [&](const std::string& rom, BytesSink& sink) {
                Files files({dir / name, dir / rom});
                ByteSink* sinks[] = {&sink};
                return applyPatches(PatchApplyJob{}, files.pointers, sinks);
            };
            BytesSink asIs(restarts);
            const PatchApplyReport plain = apply("game.z64", asIs);
            EXPECT_EQ(asIs.bytes_, target);
            EXPECT_EQ(plain.viewId, "as-is");
            EXPECT_TRUE(plain.sourceChecked);
            // ASSERT and not EXPECT, because the next line reads `tried[0]`.
            ASSERT_EQ(plain.tried.size(), 1u);
            EXPECT_EQ(plain.tried[0].crc32, ops::libraryCrc32(0, clean));
            EXPECT_EQ(plain.bytes, target.size());
            EXPECT_EQ(plain.crc32, ops::libraryCrc32(0, target));

            BytesSink swapped(restarts);
            const PatchApplyReport repaired = apply("game.v64", swapped);
            EXPECT_EQ(swapped.bytes_, target);
            EXPECT_EQ(repaired.viewId, "swap16");
            // Two entries: the ROM as it is, which fails, and then the swapped view, which
            // matches.
            EXPECT_EQ(repaired.tried.size(), 2u);

            BytesSink none(restarts);
            EXPECT_THROW(apply("other.z64", none), PatchSourceError);
            EXPECT_TRUE(none.bytes_.empty());
            // done.z64 is already the patch's target. It is refused with a PatchError, and the
            // sink must end empty here as well, whether or not it can restart.
            BytesSink again(restarts);
            EXPECT_THROW(apply("done.z64", again), patch::PatchError);
            EXPECT_TRUE(again.bytes_.empty());
        }
    }
}

TEST(PatchRun, NoLayoutMatchesListsWhatWasTriedAndWritesNothing) {
    const TempDir dir;
    const Bytes clean = image(4096);
    Bytes target = clean;
    target[10] = 1;
    Bytes other = clean;
    other[20] ^= 1;
    testing_support::writeFile(dir / "hack.ups", made(clean, target, patch::CreateFormat::Ups));
    testing_support::writeFile(dir / "game.z64", other);
    testing_support::writeFile(dir / "done.z64", target);
    {
        Files files({dir / "hack.ups", dir / "game.z64"});
        BytesSink sink;
        ByteSink* sinks[] = {&sink};
        // The throw is caught by hand, not with EXPECT_THROW, so that the list of views and the
        // message can be read from the exception.
        try {
            applyPatches(PatchApplyJob{}, files.pointers, sinks);
            ADD_FAILURE() << "applied";
        } catch (const PatchSourceError& e) {
            EXPECT_GE(e.triedViews.size(), 3u); // as is, and the byte orders of an N64 ROM
            EXPECT_NE(std::string(e.what()).find("Tried: as is"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(sink.bytes_.empty());
    }
    // The patched image itself: refused as already patched; --reverse gives the original.
    Files files({dir / "hack.ups", dir / "done.z64"});
    // One sink serves both runs below. As it appends, the last comparison holds only if the
    // refused run wrote nothing.
    BytesSink sink;
    ByteSink* sinks[] = {&sink};
    EXPECT_THROW(applyPatches(PatchApplyJob{}, files.pointers, sinks), patch::PatchError);
    PatchApplyJob reverse;
    // UPS stores the XOR of the two images, so the same patch file leads from the target back to
    // the original.
    reverse.reverse = true;
    applyPatches(reverse, files.pointers, sinks);
    EXPECT_EQ(sink.bytes_, clean);
}

TEST(PatchRun, SeveralPatchesConflictUnlessTheLastWins) {
    const TempDir dir;
    const Bytes rom(256, 0);
    testing_support::writeFile(dir / "rom.bin", rom);
    // An IPS record is a three-byte offset and a two-byte size, both big-endian, then the data.
    // This one puts 1 2 at 16 and 17; the next puts 9 9 at 17 and 18, so the two disagree at byte
    // 17 alone.
    testing_support::writeFile(dir / "a.ips",
                               {'P', 'A', 'T', 'C', 'H', 0, 0, 16, 0, 2, 1, 2, 'E', 'O', 'F'});
    testing_support::writeFile(dir / "b.ips",
                               {'P', 'A', 'T', 'C', 'H', 0, 0, 17, 0, 2, 9, 9, 'E', 'O', 'F'});
    // The patches come first, in the order they apply, and the ROM after them; `job.patches` tells
    // where the one ends and the other begins.
    Files files({dir / "a.ips", dir / "b.ips", dir / "rom.bin"});
    BytesSink sink;
    ByteSink* sinks[] = {&sink};
    PatchApplyJob job;
    job.patches = 2;
    try {
        applyPatches(job, files.pointers, sinks);
        ADD_FAILURE() << "applied";
    } catch (const PatchConflictError& e) {
        EXPECT_EQ(e.report.conflictBytes, 1u);
        ASSERT_EQ(e.report.conflicts.size(), 1u);
        // The end of the range is exclusive: {17, 18} is the one byte 17, where the first patch
        // wants 2 and the second 9.
        EXPECT_EQ(e.report.conflicts[0].range, (patch::Span64{17, 18}));
        EXPECT_EQ(e.report.conflicts[0].earlierValues, Bytes{2});
        EXPECT_EQ(e.report.conflicts[0].laterValues, Bytes{9});
    }
    EXPECT_TRUE(sink.bytes_.empty());
    // The same files and sink are used again, now with the later patch winning: byte 16 keeps the
    // 1 of the first patch, 17 and 18 get the 9s of the second. The overlap is still counted in
    // the report.
    job.overlap = PatchOverlap::Last;
    const PatchApplyReport report = applyPatches(job, files.pointers, sinks);
    Bytes expected = rom;
    expected[16] = 1;
    expected[17] = 9;
    expected[18] = 9;
    EXPECT_EQ(sink.bytes_, expected);
    EXPECT_EQ(report.overlaps.conflictBytes, 1u);
}

std::vector<std::uint8_t> number(std::uint64_t value) {
    return patch::encodeNumber(value);
}

// 20 MiB of 'A' (a run through a TargetCopy of distance 1), 'B', then the first 100 bytes
// again: a copy from 20 MiB back, farther than the history, read from the work file. The patch
// (for an empty source) and its result.
std::pair<Bytes, Bytes> farCopyPatch() {
    const std::uint64_t run = std::uint64_t{20} << 20;
    Bytes target(run, 'A');
    target.push_back('B');
    target.insert(target.end(), 100, 'A');
    Bytes body = {'B', 'P', 'S', '1'};
    const auto add = [&](std::vector<std::uint8_t> bytes) {
        body.insert(body.end(), bytes.begin(), bytes.end());
    };
    // The header after the magic: source size 0, target size 20971621 (20 MiB, one 'B', 100 'A'),
    // metadata size 0.
    add(number(0));
    add(number(target.size()));
    add(number(0));
    // A BPS action is ((length - 1) << 2) | kind, with 1 for TargetRead and 3 for TargetCopy;
    // hence the 0 here for one byte and the run - 2 below for run - 1 bytes.
    add(number((0 << 2) | 1)); // TargetRead 1
    body.push_back('A');
    add(number(((run - 2) << 2) | 3)); // TargetCopy run - 1 from 0
    // The copy offset is relative to where the last TargetCopy ended, which is 0 at the start.
    // Reading from 0 while writing at 1 repeats the one 'A' through the whole run, and leaves the
    // copy position at run - 1.
    add(number(0));
    add(number((0 << 2) | 1)); // TargetRead 1
    body.push_back('B');
    add(number((99 << 2) | 3)); // TargetCopy 100 from 0: back from run - 1 to 0
    // The offset's lowest bit is its sign, so this is -(run - 1) and takes the copy position back
    // to 0. Output stands at run + 1 by then, so that is how far back the bytes lie.
    add(number(((run - 1) << 1) | 1));
    const auto le = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            body.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        }
    };
    // The footer: the CRC-32 of the source (0 for no bytes), of the target, and of the patch
    // itself, each little-endian. The last covers everything before it, the other two CRCs
    // included, so it must be worked out after they are in `body`.
    le(0);
    le(ops::libraryCrc32(0, target));
    le(ops::libraryCrc32(0, body));
    return {body, target};
}

TEST(PatchRun, TargetCopyFromFartherThanTheHistory) {
    const TempDir dir;
    const auto [body, target] = farCopyPatch();
    testing_support::writeFile(dir / "far.bps", body);
    testing_support::writeFile(dir / "empty.bin", {});
    Files files({dir / "far.bps", dir / "empty.bin"});
    BytesSink sink;
    ByteSink* sinks[] = {&sink};
    const PatchApplyReport report = applyPatches(PatchApplyJob{}, files.pointers, sinks);
    EXPECT_EQ(report.bytes, target.size());
    EXPECT_TRUE(sink.bytes_ == target);
}

// A sink that refuses its `failAt`-th write (counted from 0).
class FailingSink final : public ByteSink {
  public:
    explicit FailingSink(int failAt) : failAt_(failAt) {}
    void write(std::span<const std::uint8_t> bytes) override {
        // The refused write is counted too, so `writes` ends at failAt + 1 if nothing is written
        // after it. restart() leaves the count alone: it runs over all attempts, not only the
        // latest.
        if (writes++ == failAt_) {
            throw JobError("disk full");
        }
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    bool restart() override {
        bytes_.clear();
        return true;
    }
    Bytes bytes_;
    int writes = 0;

  private:
    int failAt_;
};

TEST(PatchRun, TheResultWrittenBesideTheApplyIsWholeAndItsFailureComesOut) {
    // Through the engine's entry, as every face runs it: a result of several pieces, straight
    // from the patch or from a work file (a copy reaching back past the history), arrives
    // whole; a result that refuses a write ends the run with its own error.
    const TempDir dir;
    // 9 MiB and 5 bytes, with one change near the start and one past 5 MiB, so the result is large
    // and has an odd tail.
    const Bytes clean = image((9 << 20) + 5);
    Bytes target = clean;
    target[100] ^= 1;
    target[(5 << 20) + 7] ^= 2;
    const auto [farBody, far] = farCopyPatch();
    testing_support::writeFile(dir / "rom.bin", clean);
    testing_support::writeFile(dir / "empty.bin", {});
    testing_support::writeFile(dir / "near.ups", made(clean, target, patch::CreateFormat::Ups));
    testing_support::writeFile(dir / "near.bps", made(clean, target, patch::CreateFormat::Bps));
    testing_support::writeFile(dir / "far.bps", farBody);
    const RunCallbacks callbacks;
    struct Case {
        const char* patch;
        const char* rom;
        // A reference, to spare copies of results of many megabytes; `target` and `far` outlive
        // the loop.
        const Bytes& wanted;
    };
    for (const Case& c : {Case{"near.ups", "rom.bin", target}, Case{"near.bps", "rom.bin", target},
                          Case{"far.bps", "empty.bin", far}}) {
        SCOPED_TRACE(c.patch);
        const auto run = [&](ByteSink& sink) {
            Files files({dir / c.patch, dir / c.rom});
            ByteSink* sinks[] = {&sink};
            return runPatchApply(PatchApplyJob{}, files.pointers, sinks, callbacks);
        };
        BytesSink whole(true);
        EXPECT_EQ(run(whole).resultBytes, c.wanted.size());
        EXPECT_TRUE(whole.bytes_ == c.wanted);
        // The very first write and a later one. The case of 2 also needs the result to arrive in
        // at least three writes, or no error is raised and the test fails.
        for (const int failAt : {0, 2}) {
            FailingSink failing(failAt);
            try {
                run(failing);
                ADD_FAILURE() << "no error for a write refused at " << failAt;
            } catch (const JobError& e) {
                EXPECT_STREQ(e.what(), "disk full");
            }
            // No further write reaches the sink once it has refused one.
            EXPECT_EQ(failing.writes, failAt + 1);
        }
    }
}

TEST(PatchRun, ChipSetPatchedAsItsImage) {
    const TempDir dir;
    testing_support::writeFile(dir / "even", {0x00, 0x02, 0x04, 0x06});
    testing_support::writeFile(dir / "odd", {0x01, 0x03, 0x05, 0x07});
    // The image 00..07: bytes 2 and 3 set to AA BB.
    testing_support::writeFile(dir / "hack.ips",
                               {'P', 'A', 'T', 'C', 'H', 0, 0, 2, 0, 2, 0xAA, 0xBB, 'E', 'O', 'F'});
    Files files({dir / "hack.ips", dir / "even", dir / "odd"});
    BytesSink even;
    BytesSink odd;
    // One sink for each chip, in the order of the chip files: the result is split again the way
    // the image was put together.
    ByteSink* sinks[] = {&even, &odd};
    PatchApplyJob job;
    job.chips = 2;
    applyPatches(job, files.pointers, sinks);
    // Image byte 2 is the second byte of the even chip and image byte 3 the second of the odd one,
    // so a record of two bytes in a row changes one byte in each.
    EXPECT_EQ(even.bytes_, (Bytes{0x00, 0xAA, 0x04, 0x06}));
    EXPECT_EQ(odd.bytes_, (Bytes{0x01, 0xBB, 0x05, 0x07}));
}

TEST(PatchRun, CreateChecksThePatchAndWritesIt) {
    const TempDir dir;
    const Bytes original = testing_support::randomBytes(100000, 1);
    Bytes modified = original;
    // 300 bytes are put in at 5000, so the 95000 bytes after them all move and differ by position
    // from the original.
    modified.insert(modified.begin() + 5000, 300, 0x11);
    testing_support::writeFile(dir / "a.bin", original);
    testing_support::writeFile(dir / "b.bin", modified);
    for (const PatchKind kind : {PatchKind::Ips, PatchKind::Ups, PatchKind::Bps}) {
        // For making a patch the files are the original and then the modified one.
        Files files({dir / "a.bin", dir / "b.bin"});
        BytesSink sink;
        ByteSink* sinks[] = {&sink};
        PatchCreateJob job;
        job.kind = kind;
        const PatchCreateReport report = createPatchFile(job, files.pointers, sinks);
        EXPECT_EQ(report.result.bytes, sink.bytes_.size());
        // The patch is read back and applied in memory to the original, so the check rests on the
        // bytes the sink got and not on the report.
        patch::MemoryReader patchReader(sink.bytes_);
        patch::MemoryReader source(original);
        patch::VectorOut out;
        patch::applyPatch(patch::readFacts(patchReader), patchReader, source, &out);
        EXPECT_TRUE(out.bytes() == modified);
        // BPS can copy moved data from the source, so the shift costs only a few actions. IPS and
        // UPS compare byte by byte at the same position, and get no limit here.
        if (kind == PatchKind::Bps) {
            EXPECT_LT(sink.bytes_.size(), 400u);
        }
    }
}

} // namespace
} // namespace morvane::run

namespace morvane::run {
namespace {

TEST(PatchRun, CrcInThePatchNameChecksAnIps) {
    // Eight hex digits standing on their own in the file name count, in either case. A version
    // number does not, nor do digits in the name of the directory.
    EXPECT_EQ(crcInName("dir/Hack (1A2B3C4D).ips"), 0x1A2B3C4Du);
    EXPECT_EQ(crcInName("hack.deadbeef.ips"), 0xDEADBEEFu);
    EXPECT_EQ(crcInName("hack-v1.2.ips"), std::nullopt);
    EXPECT_EQ(crcInName("12345678/hack.ips"), std::nullopt);
    const TempDir dir;
    const Bytes clean = testing_support::randomBytes(8192, 3);
    Bytes rom(512, 0);
    rom.insert(rom.end(), clean.begin(), clean.end());
    // The CRC is that of the ROM without its 512 leading bytes, so the file on disk (8704 bytes)
    // matches only once they are stripped. IPS has no checksum of its own; the name alone gives
    // one to check against.
    const std::string name = "hack [" + ops::patch::crcText(ops::libraryCrc32(0, clean)) + "].ips";
    testing_support::writeFile(dir / name,
                               {'P', 'A', 'T', 'C', 'H', 0, 0, 0, 0, 1, 0x77, 'E', 'O', 'F'});
    testing_support::writeFile(dir / "game.sfc", rom);
    Files files({dir / name, dir / "game.sfc"});
    BytesSink sink;
    ByteSink* sinks[] = {&sink};
    const PatchApplyReport report = applyPatches(PatchApplyJob{}, files.pointers, sinks);
    EXPECT_EQ(report.wantedFrom, "name");
    EXPECT_EQ(report.viewId, "strip-header512");
    // The default job leaves the header off, so the result is 8192 bytes and the record at offset
    // 0 lands on the first byte of the image proper.
    Bytes expected = clean;
    expected[0] = 0x77;
    EXPECT_EQ(sink.bytes_, expected);
    // Without a CRC to check against, the ROM is patched as it is, with warnings.
    testing_support::writeFile(dir / "plain.ips",
                               {'P', 'A', 'T', 'C', 'H', 0, 0, 0, 0, 1, 0x77, 'E', 'O', 'F'});
    Files plain({dir / "plain.ips", dir / "game.sfc"});
    BytesSink asIs;
    ByteSink* asIsSinks[] = {&asIs};
    const PatchApplyReport unchecked = applyPatches(PatchApplyJob{}, plain.pointers, asIsSinks);
    EXPECT_FALSE(unchecked.sourceChecked);
    EXPECT_EQ(unchecked.warnings.size(), 2u); // no checksum; a copier header's size
    // Here offset 0 is the first byte of the 512 in front, which stay in the result: the same
    // record changes a different byte than in the checked run above.
    EXPECT_EQ(asIs.bytes_[0], 0x77);
    EXPECT_EQ(asIs.bytes_.size(), rom.size());
}

} // namespace
} // namespace morvane::run
