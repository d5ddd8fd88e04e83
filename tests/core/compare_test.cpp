// The comparison's ladder: faults made with the existing transforms and a fault injector, on
// random and code-like images; each case names the rung it must find, and the jobs it gives
// are run to show that they make OTHER from GOOD (and GOOD back from OTHER) byte for byte.

#include "compare_faults.h"
#include "ops/compare/ladder.h"
#include "ops/compare/reads.h"
#include "ops/guess/transform.h"
#include "ops/lines/line_steps.h"
#include "run/execute.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <random>

namespace morvane {
namespace {

using namespace testing_support;
using ops::compare::Explanation;
using ops::compare::FaultKind;
using ops::compare::MappingKind;
using ops::compare::Rung;
using ops::guess::Step;
using ops::guess::Transform;

constexpr std::size_t kSize = 0x10000;

// The chain's jobs run one after the other, each on the result of the one before.
Bytes runChain(const std::vector<JobSpec>& chain, Bytes image) {
    // An empty chain skips the loop and gives the image back as it came.
    TempDir dir;
    for (const JobSpec& job : chain) {
        // Each job reuses the same path. This works because the source is a local of the loop
        // body, so it is destroyed before the next turn writes the file again.
        const std::string path = dir / "step.bin";
        writeFile(path, image);
        SourceFile source = SourceFile::open(path);
        MemorySink sink;
        // One source and one sink are handed over, so a chain can hold only jobs that read one
        // input and write one output.
        SourceFile* sources[] = {&source};
        ByteSink* sinks[] = {&sink};
        run::execute(job, sources, sinks);
        // The sink's bytes become the input of the next job, so the order of the chain matters and
        // a job may change the size.
        image = std::move(sink.data);
    }
    return image;
}

// The order of the arguments sets the meaning of the result: toOther leads from the first image to
// the second, toGood back. The explanation is returned by value and outlives both wrappers.
Explanation compare(const Bytes& good, const Bytes& other) {
    ops::compare::MemoryImage g(good), o(other);
    return ops::compare::explain(g, o);
}

// Makes an image as line faults would leave it: the request becomes a map, and map, key and
// direction are applied to the whole image in one call. The output gets its full size beforehand
// and is as long as the input.
Bytes linesMade(const Bytes& image, const LineRequest& request, std::uint16_t key,
                LineDirection direction) {
    const LineMap map = readLineMap(request);
    Bytes in = image, out(image.size());
    ops::lineSteps(map, key, direction).apply(in, out);
    return out;
}

// A null list leaves that field of the request as it was constructed. Lists name the highest line
// first, so "7-0" keeps eight data lines in place, "0-7" reverses them, and "14,15,13-0" exchanges
// the top two of sixteen address lines.
LineRequest lineRequest(const char* data, const char* address, unsigned width = 8) {
    LineRequest request;
    request.dataLines = width;
    if (data) {
        request.dataList = data;
    }
    if (address) {
        request.addressList = address;
    }
    return request;
}

// One row of the ladder test. good makes the first image, and other receives that very image and
// damages it, so a case stays valid when its image changes. check holds the assertions that belong
// to one case and may be null.
struct Case {
    const char* name;
    std::function<Bytes()> good;
    std::function<Bytes(const Bytes&)> other;
    Rung rung;
    // This also picks the runner's path: true demands an empty residual and looks at jobs, false
    // leaves jobs unread.
    bool exact = true; // nothing remains after the rung; else something does
    std::function<void(const Explanation&)> check = nullptr;
    bool jobs = true; // a chain of jobs makes OTHER from GOOD
};

// The fixed seed gives the same bytes on each call, so a failing case can be repeated.
Bytes randomImage() {
    return randomBytes(kSize, 41);
}
// The last eighth, from 0xE000 on, is erased 0xFF. Moves within that area change nothing, which
// makes this image harder to explain than the random one.
Bytes codeImage() {
    return codeLike(kSize, 7);
}
// A small program in a large chip: most of it erased.
Bytes sparseImage() {
    // codeLike erases the last eighth of its own 0x2000 bytes too, so 0x1C00 bytes carry content,
    // about 11% of the image.
    Bytes image(kSize, 0xFF);
    const Bytes code = codeLike(kSize / 8, 9);
    std::copy(code.begin(), code.end(), image.begin());
    return image;
}

std::vector<Case> cases() {
    std::vector<Case> list;
    list.push_back({"Identical", codeImage, [](const Bytes& g) { return g; }, Rung::Identical});
    for (const Transform& t : ops::guess::candidates()) {
        // The identity would make OTHER equal to GOOD, which is the Identical case and another
        // rung.
        if (t == Transform{}) {
            continue;
        }
        using Make = Bytes (*)();
        for (const Make make : {Make{randomImage}, Make{codeImage}}) {
            // Both lambdas capture t by value because they run after this loop has ended. OTHER is
            // GOOD with t undone, and the explanation must name t itself, which matters for an
            // order that is not its own inverse.
            list.push_back(
                {"ByteOrder", make, [t](const Bytes& g) { return ops::guess::undoTransform(t, g); },
                 Rung::ByteOrder, true,
                 [t](const Explanation& e) {
                     EXPECT_EQ(ops::guess::transformId(e.byteOrder), ops::guess::transformId(t));
                 }});
        }
    }
    list.push_back(
        {"DataLinesAndKey", codeImage,
         [](const Bytes& g) {
             // The order is not its own inverse: 7 takes 5, 5 takes 6 and 6 takes 7. A search that
             // reported the map in the wrong direction would therefore fail the check.
             return linesMade(g, lineRequest("5,7,6,0,1,2,4,3", nullptr), 0x5A,
                              LineDirection::ToChip);
         },
         Rung::DataLines, true,
         [](const Explanation& e) {
             EXPECT_EQ(listOrder(e.lines.data), (std::vector<unsigned>{5, 7, 6, 0, 1, 2, 4, 3}));
             EXPECT_EQ(e.key, 0x5A);
         }});
    list.push_back({"DataLinesOfWords", randomImage,
                    [](const Bytes& g) {
                        return linesMade(g, lineRequest("7-0,15,13,14,12-8", nullptr, 16), 0x0F00,
                                         LineDirection::ToChip);
                    },
                    Rung::DataLines, true,
                    [](const Explanation& e) {
                        EXPECT_EQ(e.lines.dataLines, 16u);
                        EXPECT_EQ(e.key, 0x0F00);
                    }});
    list.push_back(
        {"AddressLinesA0Moves", randomImage,
         [](const Bytes& g) {
             return linesMade(g, lineRequest(nullptr, "0,14,13,12,11,10,9,8,7,6,5,4,3,2,1,15"), 0,
                              LineDirection::ToChip);
         },
         Rung::AddressLines, true,
         [](const Explanation& e) {
             EXPECT_EQ(
                 listOrder(e.lines.address),
                 (std::vector<unsigned>{0, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 15}));
         }});
    list.push_back({"AddressLinesHighSwap", codeImage,
                    [](const Bytes& g) {
                        // Exchanging A15 and A14 swaps the two middle quarters, 0x4000-0x7FFF with
                        // 0x8000-0xBFFF, and leaves the outer ones in place.
                        return linesMade(g, lineRequest(nullptr, "14,15,13-0"), 0,
                                         LineDirection::ToChip);
                    },
                    Rung::AddressLines});
    list.push_back({"AddressLinesThroughBadBytes", codeImage,
                    [](const Bytes& g) {
                        // The flips come after the line change, so they stay as residual once the
                        // lines are explained. The count of 12 is in bytes and holds while the
                        // seed puts the flips in twelve different bytes; a new seed or image may
                        // put two in one.
                        return flips(linesMade(g, lineRequest(nullptr, "15-12,9,10,11,8-3,1,2,0"),
                                               0, LineDirection::ToChip),
                                     12, true, 5);
                    },
                    Rung::AddressLines, false,
                    [](const Explanation& e) { EXPECT_EQ(e.residual.differing, 12u); }});
    // 1 MiB: lines above A16, whose counts are kept per 64 KiB run.
    list.push_back({"AddressLinesOfAMegabyte", [] { return codeLike(0x100000, 3); },
                    [](const Bytes& g) {
                        // A megabyte has twenty lines, and only the top four move, in whole 64 KiB
                        // blocks. 19 takes 16, 16 takes 17 and 17 takes 19, so the direction is
                        // tested as well.
                        return linesMade(g, lineRequest(nullptr, "16,18,19,17,15-0"), 0,
                                         LineDirection::ToChip);
                    },
                    Rung::AddressLines, true,
                    [](const Explanation& e) {
                        EXPECT_EQ(listOrder(e.lines.address),
                                  (std::vector<unsigned>{16, 18, 19, 17, 15, 14, 13, 12, 11, 10,
                                                         9,  8,  7,  6,  5,  4,  3,  2,  1,  0}));
                    }});
    // A0 and A19 exchanged: neighbouring bytes of OTHER come from half a megabyte apart.
    list.push_back({"AddressLinesFarApart", [] { return randomBytes(0x100000, 4); },
                    [](const Bytes& g) {
                        // The data lines keep their order, but the key inverts D7. Together with
                        // the moved address lines this calls for the rung that joins both.
                        return linesMade(g, lineRequest("7-0", "0,18-1,19", 8), 0x80,
                                         LineDirection::ToChip);
                    },
                    Rung::Lines});
    list.push_back({"DataAndAddressLines", codeImage,
                    [](const Bytes& g) {
                        // Reversed data lines and the exchange of A11 and A10 are both present, so
                        // neither the data rung nor the address rung can explain the image alone.
                        return linesMade(g, lineRequest("0-7", "15-12,10,11,9-0"), 0,
                                         LineDirection::ToChip);
                    },
                    Rung::Lines});
    list.push_back(
        {"AddressLinesAfterByteOrder", codeImage,
         [](const Bytes& g) {
             // Swapping the bytes of a word inverts A0, which no reordering of address lines can
             // do, so the byte order has to be found besides the lines.
             return ops::guess::undoTransform(
                 Transform{Step::Swap16},
                 linesMade(g, lineRequest(nullptr, "15,13,14,12-0"), 0, LineDirection::ToChip));
         },
         Rung::Lines, true,
         [](const Explanation& e) { EXPECT_EQ(ops::guess::transformId(e.byteOrder), "swap16"); }});
    // An odd size: the words' order is found, but no word job takes the odd byte.
    list.push_back(
        {"WordsOfAnOddSize", [] { return codeLike(kSize - 1, 5); },
         [](const Bytes& g) { return ops::guess::undoTransform(Transform{Step::Swap16}, g); },
         Rung::ByteOrder, true, nullptr, false});
    // A byte order that explains most bits must not hide a rung that explains them all.
    list.push_back({"BitsReversedAndInverted", sparseImage,
                    [](const Bytes& g) {
                        // Reversal and the key turn 0x12 into 0xB7 and the erased 0xFF into 0x00,
                        // so most of OTHER reads zero.
                        return linesMade(g, lineRequest("0-7", nullptr), 0xFF,
                                         LineDirection::ToChip);
                    },
                    Rung::DataLines});
    list.push_back(
        {"DataAndAddressLinesAfterByteOrder", sparseImage,
         [](const Bytes& g) {
             // The hardest mix: data lines, address lines and byte order at once, on an image
             // whose erased bytes say nothing about where an address went.
             return ops::guess::undoTransform(
                 Transform{Step::Swap16},
                 linesMade(g, lineRequest("7-4,1,2,3,0", "15-12,5,10-6,11,4-0"), 0,
                           LineDirection::ToChip));
         },
         Rung::Lines, true,
         [](const Explanation& e) { EXPECT_EQ(ops::guess::transformId(e.byteOrder), "swap16"); }});
    list.push_back({"Overdump", codeImage, [](const Bytes& g) { return repeated(g, 2); },
                    Rung::Mapping, true,
                    [](const Explanation& e) {
                        EXPECT_EQ(e.mapping.kind, MappingKind::Overdump);
                        EXPECT_EQ(e.mapping.copies, 2u);
                    }});
    // GOOD's lower half is absent from OTHER, so no job could bring it back; the runner tests the
    // way back only if a chain for it is given.
    list.push_back({"UpperHalf", codeImage,
                    [](const Bytes& g) { return part(g, kSize / 2, kSize / 2); }, Rung::Mapping,
                    true,
                    [](const Explanation& e) {
                        EXPECT_EQ(e.mapping.kind, MappingKind::Half);
                        EXPECT_EQ(e.mapping.offset, kSize / 2);
                    }});
    // With A15 held at 0 the lower half is read twice: 0x8000 gives the byte of 0x0000. The
    // highest line is reported as its own kind, apart from the mirrors of lower lines.
    list.push_back({"TopLineStuck", randomImage,
                    [](const Bytes& g) { return stuckAddress(g, 15, false); }, Rung::Mapping, true,
                    [](const Explanation& e) {
                        EXPECT_EQ(e.mapping.kind, MappingKind::TopStuck);
                        EXPECT_FALSE(e.mapping.level);
                    }});
    // With A10 held at 1, address 0x0000 gives the byte of 0x0400. The rung explains OTHER fully,
    // yet no chain of jobs is expected for it.
    list.push_back({"OpenLineMirrors", codeImage,
                    [](const Bytes& g) { return stuckAddress(g, 10, true); }, Rung::Mapping, true,
                    [](const Explanation& e) {
                        EXPECT_EQ(e.mapping.kind, MappingKind::Mirror);
                        EXPECT_EQ(e.mapping.line, 10u);
                        EXPECT_TRUE(e.mapping.level);
                    },
                    false});
    // Byte 0 of OTHER is byte 0x1234 of GOOD, and GOOD's start lands at 0xEDCC. The expected
    // offset is the first of these, not the second.
    list.push_back({"Rotated", codeImage, [](const Bytes& g) { return rotated(g, 0x1234); },
                    Rung::Mapping, true,
                    [](const Explanation& e) {
                        EXPECT_EQ(e.mapping.kind, MappingKind::Rotated);
                        EXPECT_EQ(e.mapping.offset, 0x1234u);
                    }});
    list.push_back({"PartInTheMiddle", codeImage,
                    [](const Bytes& g) { return part(g, 0x3000, 0x4000); }, Rung::Mapping, true,
                    [](const Explanation& e) {
                        EXPECT_EQ(e.mapping.kind, MappingKind::PartOf);
                        EXPECT_EQ(e.mapping.offset, 0x3000u);
                    }});
    // exact is false although nothing remains, and the runner leaves mappings out of its other
    // branch, so no jobs are run here. The check must test the empty residual itself.
    list.push_back({"InsideALargerRead", randomImage,
                    [](const Bytes& g) { return embedded(g, 0x800, kSize + 0x2000); },
                    Rung::Mapping, false,
                    [](const Explanation& e) {
                        EXPECT_EQ(e.mapping.kind, MappingKind::Contains);
                        EXPECT_EQ(e.mapping.offset, 0x800u);
                        EXPECT_TRUE(e.residual.none());
                    }});
    // A line stuck high can turn 0 into 1 but never 1 into 0, hence the zero count of falling
    // bits.
    list.push_back({"StuckDataLine", codeImage, [](const Bytes& g) { return stuckBit(g, 3, true); },
                    Rung::Different, false,
                    [](const Explanation& e) {
                        ASSERT_FALSE(e.residual.faults.empty());
                        EXPECT_EQ(e.residual.faults[0].kind, FaultKind::StuckHigh);
                        EXPECT_EQ(e.residual.faults[0].line, 3u);
                        EXPECT_EQ(e.residual.bits[3].down, 0u);
                    }});
    // Flips go one way, and a flipped bit no longer reads 1, so none is hit twice and the count
    // stays 40. The list of first differences is capped, and this case fills it.
    list.push_back({"ChargeLoss", randomImage, [](const Bytes& g) { return flips(g, 40, true, 3); },
                    Rung::Different, false,
                    [](const Explanation& e) {
                        ASSERT_EQ(e.residual.faults.size(), 1u);
                        EXPECT_EQ(e.residual.faults[0].kind, FaultKind::OnlyDown);
                        EXPECT_EQ(e.residual.faults[0].count, 40u);
                        EXPECT_EQ(e.residual.first.size(), ops::compare::kFirstDifferences);
                    }});
    list.push_back(
        {"ErrorsWhereA12IsHigh", randomImage,
         [](const Bytes& g) { return flips(flips(g, 20, true, 8, 12), 20, false, 9, 12); },
         Rung::Different, false,
         [](const Explanation& e) {
             const auto& f = e.residual.faults;
             // The search goes through the whole list, so the case does not depend on the order in
             // which faults are reported.
             EXPECT_TRUE(std::any_of(f.begin(), f.end(), [](const auto& c) {
                 return c.kind == FaultKind::AddressHigh && c.line == 12;
             }));
             EXPECT_TRUE(std::any_of(f.begin(), f.end(),
                                     [](const auto& c) { return c.kind == FaultKind::Scattered; }));
         }});
    list.push_back({"ByteOrderThenStuckLine", codeImage,
                    [](const Bytes& g) {
                        // The swap comes first and the stuck line second, so the byte order must
                        // be recognised through damage and the line named from what is left.
                        return stuckBit(ops::guess::undoTransform(Transform{Step::Swap16}, g), 6,
                                        false);
                    },
                    Rung::ByteOrder, false,
                    [](const Explanation& e) {
                        EXPECT_EQ(ops::guess::transformId(e.byteOrder), "swap16");
                        ASSERT_FALSE(e.residual.faults.empty());
                        EXPECT_EQ(e.residual.faults[0].kind, FaultKind::StuckLow);
                        EXPECT_EQ(e.residual.faults[0].line, 6u);
                    }});
    return list;
}

TEST(Compare, NamesTheRungAndItsJobsMakeOtherFromGood) {
    // A failed ASSERT in this body ends the whole test and leaves the later cases unrun. One
    // inside a check returns from that lambda alone, and the runner goes on.
    for (const Case& c : cases()) {
        const Bytes good = c.good();
        const Bytes other = c.other(good);
        const Explanation e = compare(good, other);
        // Many cases share the name ByteOrder, so the transform found is added to tell their
        // messages apart.
        const std::string what = std::string(c.name) + " " + ops::guess::transformId(e.byteOrder);
        ASSERT_EQ(e.rung, c.rung) << what;
        if (c.check) {
            c.check(e);
        }
        if (c.exact) {
            EXPECT_TRUE(e.residual.none()) << what;
            // This must stop on a mismatch: the chain is dereferenced below, and an expected chain
            // that is missing would be read from an empty optional.
            ASSERT_EQ(e.toOther.has_value(), c.jobs) << what;
            if (!c.jobs) {
                continue;
            }
            EXPECT_EQ(runChain(*e.toOther, good), other) << what;
            if (e.toGood) {
                EXPECT_EQ(runChain(*e.toGood, other), good) << what;
            }
        } else if (c.rung != Rung::Different && e.toOther && e.rung != Rung::Mapping) {
            // What remains is exactly where the jobs' image and OTHER differ.
            const Bytes made = runChain(*e.toOther, good);
            // The loop below indexes both images by the size of one, so equal sizes are a
            // precondition.
            ASSERT_EQ(made.size(), other.size());
            std::uint64_t differing = 0;
            for (std::size_t i = 0; i < made.size(); ++i) {
                differing += made[i] != other[i] ? 1 : 0;
            }
            EXPECT_EQ(differing, e.residual.differing) << what;
        }
    }
}

// The list form of a random permutation of `lines` lines.
std::string randomList(unsigned lines, std::mt19937& random) {
    std::vector<unsigned> from(lines);
    std::iota(from.begin(), from.end(), 0U);
    // The generator's numbers are fixed by the standard but the way shuffle uses them is not, so
    // the same seed can give other lists with another standard library.
    std::shuffle(from.begin(), from.end(), random);
    std::string list;
    for (const unsigned line : from) {
        if (!list.empty()) {
            list += ',';
        }
        list += std::to_string(line);
    }
    return list;
}

TEST(Compare, RandomDataAndAddressLinesWithAKeyComeBack) {
    // One generator feeds all rounds, so adding or reordering a draw changes the inputs of each
    // later round.
    std::mt19937 random(2027);
    for (int round = 0; round < 6; ++round) {
        // Even rounds use code-like images and odd rounds random ones, with the round as seed.
        const Bytes good = round % 2 == 0 ? codeLike(kSize, round) : randomBytes(kSize, round);
        const std::string data = randomList(8, random);
        const std::string address = randomList(16, random);
        // Eight data lines take an eight-bit key, so the upper byte is masked off.
        const auto key = static_cast<std::uint16_t>(random() & 0xFF);
        LineRequest request = lineRequest(data.c_str(), address.c_str());
        const Bytes other = linesMade(good, request, key, LineDirection::ToChip);
        const Explanation e = compare(good, other);
        std::string what = data;
        what.append(" / ").append(address);
        ASSERT_EQ(e.rung, Rung::Lines) << what;
        EXPECT_TRUE(e.residual.none()) << what;
        // Reordering lines and inverting bits lose nothing, so unlike some mappings both
        // directions must be given.
        ASSERT_TRUE(e.toOther && e.toGood) << what;
        EXPECT_EQ(runChain(*e.toOther, good), other) << what;
        EXPECT_EQ(runChain(*e.toGood, other), good) << what;
    }
}

TEST(Compare, ResidualListsTheFirstDifferencesWithTheirRows) {
    Bytes good = codeImage();
    Bytes other = good;
    // XOR changes the byte whatever the image holds there, so exactly three bytes differ, one bit
    // in each.
    other[0x21] ^= 0x80;
    other[0x2F] ^= 0x01;
    other[0x4000] ^= 0x10;
    const Explanation e = compare(good, other);
    ASSERT_EQ(e.rung, Rung::Different);
    ASSERT_EQ(e.residual.first.size(), 3u);
    EXPECT_EQ(e.residual.first[0].address, 0x21u);
    EXPECT_EQ(e.residual.first[0].actual, good[0x21] ^ 0x80);
    ASSERT_EQ(e.residual.rows.size(), 2u); // 0x21 and 0x2F share a row
    EXPECT_EQ(e.residual.rows[0].address, 0x20u);
    EXPECT_EQ(e.residual.rows[0].expected, part(good, 0x20, 16));
    EXPECT_EQ(e.residual.rows[1].actual, part(other, 0x4000, 16));
    // Whether bit 7 at 0x21 fell or rose depends on the image, so the sum of both directions is
    // tested.
    EXPECT_EQ(e.residual.bits[7].down + e.residual.bits[7].up, 1u);
}

TEST(Compare, UnrelatedImagesAreDifferentWithNoJobs) {
    const Explanation e = compare(randomBytes(kSize, 1), randomBytes(kSize, 2));
    EXPECT_EQ(e.rung, Rung::Different);
    EXPECT_FALSE(e.toOther.has_value());
    // Two random bytes differ 255 times in 256, about 65280 here, so half the size leaves a wide
    // margin.
    EXPECT_GT(e.residual.differing, kSize / 2);
}

TEST(CompareReads, MajorityOfEachBitAndTies) {
    const Bytes good = randomBytes(4096, 3);
    Bytes second = good, third = good;
    // Each altered read is outvoted two to one: byte 10 differs in bit 2 of the second read, byte
    // 99 in bits 0 and 7 of the third. Three votes on a bit cannot tie.
    second[10] ^= 0x04;
    third[99] ^= 0x81;
    ops::compare::ReadsTally tally(3);
    const std::span<const std::uint8_t> chunks[] = {good, second, third};
    Bytes majority(good.size());
    tally.add(0, chunks, majority);
    EXPECT_EQ(majority, good);
    const auto& report = tally.report();
    // This counts addresses, not bits: byte 99 has two unstable bits but adds one.
    EXPECT_EQ(report.unstable, 2u);
    EXPECT_EQ(report.bits[2], 1u);
    EXPECT_EQ(report.bits[7], 1u);
    EXPECT_EQ(report.tied, 0u);
    ASSERT_EQ(report.first.size(), 2u);
    // The values stand in the order of the reads, so the odd one out can be traced to its read.
    EXPECT_EQ(report.first[1].values, (std::vector<std::uint8_t>{good[99], good[99], third[99]}));

    ops::compare::ReadsTally two(2);
    const std::span<const std::uint8_t> pair[] = {good, second};
    // With two reads, the bit that differs at byte 10 gets one vote each way. The output buffer is
    // reused, and its content after the tie is not tested.
    two.add(0, pair, majority);
    EXPECT_EQ(two.report().tied, 1u);
    EXPECT_EQ(two.report().firstTied, (std::vector<std::uint64_t>{10}));
}

TEST(CompareProgram, OnlyBitsGoingFromZeroToOneBlock) {
    const Bytes device = {0xFF, 0xF0, 0x0F, 0x00};
    const Bytes image = {0x12, 0xF0, 0x1F, 0x00};
    ops::compare::ProgramTally tally;
    // The image to write comes before what the device holds. Swapped, 0x12 against 0xFF would
    // count as bits to raise.
    tally.add(0x100, image, device);
    EXPECT_FALSE(tally.check().canProgram());
    // Programming clears bits but cannot set them. 0x12 over 0xFF only clears, while 0x1F over
    // 0x0F needs bit 4 to rise, so one byte with one bit blocks.
    EXPECT_EQ(tally.check().blocked, 1u);
    EXPECT_EQ(tally.check().bits, 1u);
    // Bytes 0 and 2 differ from the device; the blocked one counts as changed too.
    EXPECT_EQ(tally.check().changed, 2u);
    // Addresses include the base given to add: 0x100 plus index 2.
    EXPECT_EQ(tally.check().first, (std::vector<std::uint64_t>{0x102}));
}

} // namespace
} // namespace morvane
