// The byte-order guess's analyser: the transforms, the sample plan, and a table of synthetic
// images with the answer or abstention expected for each.

#include "guess_fixtures.h"
#include "test_support.h"

#include "ops/guess/code_patterns.h"
#include "ops/guess/guess.h"
#include "ops/guess/text_runs.h"
#include "ops/guess/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace morvane::ops::guess {
namespace {

using testing_support::Bytes;
using testing_support::SyntheticCode;
using testing_support::syntheticRom;

Transform byId(const std::string& id) {
    for (const Transform t : candidates()) {
        if (transformId(t) == id) {
            return t;
        }
    }
    throw std::invalid_argument("no candidate " + id);
}

TEST(GuessTransform, StepsOnAnExample) {
    const Bytes image = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const struct {
        const char* id;
        Bytes expected;
    } cases[] = {
        {"id", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        {"swap16", {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07}},
        {"rev32", {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}},
        {"wswap32", {0x03, 0x04, 0x01, 0x02, 0x07, 0x08, 0x05, 0x06}},
        {"bitrev", {0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10}},
        {"xorff", {0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7}},
        // [even chip | odd chip]: the halves interleaved.
        {"deint2", {0x01, 0x05, 0x02, 0x06, 0x03, 0x07, 0x04, 0x08}},
        {"halfswap", {0x05, 0x06, 0x07, 0x08, 0x01, 0x02, 0x03, 0x04}},
        {"deint2+swap16", {0x05, 0x01, 0x06, 0x02, 0x07, 0x03, 0x08, 0x04}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(applyTransform(byId(c.id), image), c.expected);
    }
}

TEST(GuessTransform, UndoRestoresEveryCandidateOnOddSizes) {
    for (const std::size_t size : {0U, 1U, 7U, 10U, 4102U}) {
        const Bytes image = testing_support::randomBytes(size, 3);
        for (const Transform t : candidates()) {
            SCOPED_TRACE(transformId(t) + " on " + std::to_string(size));
            EXPECT_EQ(undoTransform(t, applyTransform(t, image)), image);
        }
    }
}

TEST(GuessPlan, SmallImagesWholeLargeOnesInPairsOfWindows) {
    EXPECT_TRUE(samplePlan(kMinImageSize - 1).empty());
    EXPECT_EQ(samplePlan(kWholeLimit), (std::vector<Extent>{{0, kWholeLimit}}));

    for (const std::uint64_t size :
         {kWholeLimit + 8, std::uint64_t{1} << 30, (std::uint64_t{5} << 32) + 12}) {
        const std::vector<Extent> plan = samplePlan(size);
        const std::uint64_t half = size / 2;
        std::uint64_t total = 0;
        ASSERT_EQ(plan.size() % 2, 0U);
        for (std::size_t i = 0; i < plan.size(); i += 2) {
            // Each window of the lower half has its twin at the same place of the upper one.
            EXPECT_EQ(plan[i + 1].offset, half + plan[i].offset);
            EXPECT_EQ(plan[i + 1].length, plan[i].length);
            EXPECT_LE(plan[i].offset + plan[i].length, half);
            total += 2 * plan[i].length;
        }
        EXPECT_EQ(plan.front().offset, 0U);
        EXPECT_EQ(plan.back().offset + plan.back().length, 2 * half);
        // The same amount whatever the size: constant time and memory.
        EXPECT_EQ(total, 2 * (kHeadLength + kTailLength + kMiddleWindows * kMiddleLength));
    }
}

TEST(GuessPlan, PartsThatDoNotMatchThePlanAreRefused) {
    const Bytes image(4096, 0x11);
    const std::span<const std::uint8_t> shorter(image.data(), image.size() - 1);
    EXPECT_THROW(judge(image.size(), std::span(&shorter, 1)), std::invalid_argument);
    EXPECT_THROW(judge(image.size(), {}), std::invalid_argument);
}

TEST(GuessPatterns, EveryWordPatternHasAHalfItsMaskCovers) {
    // The counting filters 32-bit words on one 16-bit half of the stored group.
    for (const Pattern& p : patterns()) {
        if (architectures()[p.architecture].unit != Unit::Word) {
            continue;
        }
        SCOPED_TRACE(std::string(p.name));
        EXPECT_TRUE((p.mask >> 16) == 0xFFFF || (p.mask & 0xFFFF) == 0xFFFF);
        EXPECT_EQ(p.value & ~p.mask, 0U);
    }
}

TEST(GuessPatterns, EverySequenceIsOfA16BitSetAndCanMatch) {
    // A value with a bit outside its mask never matches; a sequence of a 32-bit or byte set is
    // never counted, since only 16-bit words are read in pairs.
    for (const Sequence& q : sequences()) {
        SCOPED_TRACE(std::string(q.name));
        EXPECT_EQ(architectures()[q.architecture].unit, Unit::Half);
        EXPECT_EQ(q.firstValue & ~q.firstMask & 0xFFFF, 0);
        EXPECT_EQ(q.secondValue & ~q.secondMask & 0xFFFF, 0);
    }
}

TEST(GuessText, PrintfConversionsReadAsWordsAndOnlyInOrder) {
    const struct {
        std::string_view run;
        std::size_t counted;
    } cases[] = {
        {"Assert(%s) failed in function %s at line %u in file %s.", 1},
        {"Error %d reading sector %08lx of the disk", 1},
        // The same bytes with each pair swapped: "%s" becomes "s%", no conversion.
        {"sAestr%()sf iael dnif nutcoi ns%a  tilen%  unif li es% .", 0},
        // A conversion letter without its "%" stays a letter, and junk stays junk.
        {"%%%%s%%%%d%%%%u%%%%", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.run));
        TextTally text;
        text.add({reinterpret_cast<const std::uint8_t*>(c.run.data()), c.run.size()});
        EXPECT_EQ(text.runs(), c.counted);
        EXPECT_EQ(text.score() > 0, c.counted > 0);
    }
}

TEST(GuessText, Utf16RunsReadAsTheirCharactersInEitherOrder) {
    const std::string_view message = "Please wait while the system starts";
    const auto wide = [&message](bool little, bool swapPairs) {
        Bytes out;
        for (std::size_t i = 0; i < message.size(); ++i) {
            // With swapPairs, each two characters trade places: the order a 32-bit word swap
            // of a little-endian string gives.
            const char c = message[swapPairs ? (i ^ 1) : i];
            out.push_back(little ? static_cast<std::uint8_t>(c) : 0);
            out.push_back(little ? 0 : static_cast<std::uint8_t>(c));
        }
        return out;
    };
    const Bytes little = wide(true, false);
    const struct {
        const char* name;
        Bytes bytes;
        std::uint64_t offset;
        std::size_t counted;
    } cases[] = {
        {"little-endian", little, 0, 1},
        {"big-endian", wide(false, false), 4, 1},
        {"characters out of order", wide(true, true), 0, 0},
        // Seven characters are too few, as in bytes.
        {"too short", Bytes(little.begin(), little.begin() + 14), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextTally text;
        text.add(c.bytes, c.offset);
        EXPECT_EQ(text.runs(), c.counted);
        EXPECT_EQ(text.score() > 0, c.counted > 0);
    }
}

TEST(GuessLayout, BytesInterleavedWithZerosAreNo68000VectorTable) {
    // A dump whose first half (one chip) is empty: interleaved, every word reads 00xx00yy, which
    // passes the vectors' test word by word wherever yy is even (all of them here).
    Bytes image(16 << 10, 0x00);
    const Bytes data = testing_support::randomBytes(image.size() / 2, 11);
    for (std::size_t i = 0; i < data.size(); ++i) {
        image[image.size() / 2 + i] = data[i] & 0xFE;
    }
    for (const Candidate& c : judgeImage(image).ranking) {
        for (const std::string& e : c.evidence) {
            EXPECT_EQ(e.find("68000 vector table"), std::string::npos)
                << transformId(c.transform) << ": " << e;
        }
    }
}

void putWord(Bytes& image, std::size_t at, std::uint32_t word, bool little) {
    for (std::size_t i = 0; i < 4; ++i) {
        image[at + i] = static_cast<std::uint8_t>(word >> (8 * (little ? i : 3 - i)));
    }
}

// Every evidence line of every candidate that mentions `what`.
std::vector<std::string> evidenceOf(const Bytes& image, std::string_view what) {
    std::vector<std::string> found;
    for (const Candidate& c : judgeImage(image).ranking) {
        for (const std::string& e : c.evidence) {
            if (e.find(what) != std::string::npos) {
                found.push_back(transformId(c.transform) + ": " + e);
            }
        }
    }
    return found;
}

TEST(GuessLayout, TablesOfCodeAddressesAreNoVectors) {
    // ARM code with its exception vectors at 0; at the middle (the head of the reading with
    // swapped halves) a switch's table of 11 branches, or 64 big-endian code offsets as a
    // 68000's vectors read.
    Bytes arm = syntheticRom(32 << 10, SyntheticCode::Arm, 13, 1.0);
    for (std::size_t i = 0; i < 8; ++i) {
        putWord(arm, 4 * i, 0xEA000006, true);
    }
    const std::size_t middle = arm.size() / 2;
    Bytes switchTable = arm;
    Bytes addressTable = arm;
    for (std::uint32_t i = 0; i < 11; ++i) {
        putWord(switchTable, middle + 4 * i, 0xEA000038 - i, true);
    }
    for (std::uint32_t i = 0; i < 64; ++i) {
        putWord(addressTable, middle + 4 * i, 0x400 + 0x20 * i, false);
    }
    for (const Bytes* image : {&switchTable, &addressTable}) {
        const std::vector<std::string> vectors = evidenceOf(*image, "vector");
        ASSERT_FALSE(vectors.empty());
        for (const std::string& e : vectors) {
            const bool realOnes = e.starts_with("id: ARM exception vectors at 0") &&
                                  e.find("not counted") == std::string::npos;
            const bool notCounted = e.find("68000 vector table at 0") != std::string::npos &&
                                    e.find("(not counted: the code is ARM)") != std::string::npos;
            EXPECT_TRUE(realOnes || notCounted) << e;
        }
        EXPECT_EQ(transformId(judgeImage(*image).ranking.front().transform), "id");
    }
}

// The head of an image of messages: 63 words after the first, as a 68000's vectors would lie.
Bytes withTable(std::uint32_t (*entry)(std::uint32_t)) {
    Bytes image = syntheticRom(16 << 10, SyntheticCode::None, 16, 1.0);
    for (std::uint32_t i = 1; i < 64; ++i) {
        putWord(image, 4 * i, entry(i), false);
    }
    return image;
}

TEST(GuessLayout, TablesOfBytesAreNo68000Vectors) {
    // An 8051 jump table's every other byte: each word one byte and three zeros, mostly
    // 0000xx00 (which the 68000's test for vectors takes below 64 KiB).
    const Bytes bytes = withTable(
        [](std::uint32_t i) { return i % 4 ? 0x00000200 + (i << 9) : 0x00020000 + (i << 17); });
    EXPECT_EQ(evidenceOf(bytes, "68000 vector table"), std::vector<std::string>{});
}

TEST(GuessLayout, VectorsAsValidWithEveryByteBitReversedSayNothingOfTheOrder) {
    // Every handler below 0x480 with a low byte under 0x80: with the bits of every byte reversed
    // the words are as valid, so the table's values prove no byte order; it is left the weight
    // of a clue to the halves.
    const Bytes image = withTable([](std::uint32_t i) { return 0x00000400 | ((2 * i) & 0x7E); });
    const std::vector<std::string> found = evidenceOf(image, "68000 vector table");
    ASSERT_FALSE(found.empty());
    for (const std::string& e : found) {
        EXPECT_NE(e.find("bit-reversed or inverted: counted as a clue to the halves only (+12)"),
                  std::string::npos)
            << e;
    }
}

TEST(GuessPatterns, BytePatternsAreWeighedAgainstTheImagesOwnBytes) {
    // A chip of bytes from a small set, among them LDY #, LDA (zp),Y and STA (zp),Y, interleaved
    // with an empty one, then erased: "A0 00 B1" and "A0 00 91" come as often as these bytes'
    // own frequencies put them side by side, which proves no 6502 code.
    Bytes image(32 << 10, 0xFF);
    std::mt19937 random(17);
    constexpr std::uint8_t kSet[] = {0xA0, 0xB1, 0x91, 0x12, 0x34, 0x56, 0x78, 0x9A,
                                     0x3C, 0x5E, 0x70, 0x81, 0xC3, 0xD5, 0xE7, 0x29};
    for (std::size_t i = 0; i < image.size() / 2; i += 2) {
        image[i] = kSet[random() % std::size(kSet)];
        image[i + 1] = 0x00;
    }
    EXPECT_EQ(evidenceOf(image, "6502 code"), std::vector<std::string>{});
}

TEST(GuessEvidence, MarginsReadWithOneDecimal) {
    // A margin of 7.97 is short of 8: it must not read as "8 nats apart, 8 needed".
    Judgement j;
    j.reason = Reason::SmallMargin;
    j.margin = 7.97;
    j.ranking = {{candidates()[0], 20.0, {}}, {candidates()[7], 12.3, {}}};
    EXPECT_EQ(reasonText(j), "id and halfswap are too close: 7.9 nats apart, 8 needed");
    j.reason = Reason::Clear;
    j.margin = 12.25;
    EXPECT_EQ(reasonText(j), "id leads halfswap by 12.2 nats");
    j.reason = Reason::NoSignal;
    j.ranking[0].score = 9.96;
    EXPECT_EQ(reasonText(j), "no signal: no candidate has 10 nats of evidence (best 9.9)");
}

TEST(GuessEvidence, AMirroredDumpIsNeverReadInterleaved) {
    // Interleaving two equal halves gives every byte twice: each pair of bytes is still there
    // (an x86 "0F 84" in "0F 0F 84 84") and doubled letters pass for text, so such readings
    // are left out, and the readings that give the same bytes are named once.
    Bytes image = syntheticRom(16 << 10, SyntheticCode::None, 22, 1.0);
    image.insert(image.end(), image.begin(), image.end());
    const Judgement j = judgeImage(image);
    std::vector<std::string> ids;
    for (const Candidate& c : j.ranking) {
        ids.push_back(transformId(c.transform));
    }
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(),
                            [](const std::string& id) { return id.starts_with("deint2"); }),
              0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "halfswap"), 0);
    EXPECT_EQ(evidenceOf(image, "both halves the same"),
              std::vector<std::string>{"id: both halves the same: interleaved they would give "
                                       "every byte twice"});
}

TEST(GuessPatterns, ThumbWidePushAndPopAloneAreNoArmCode) {
    // Thumb-2's PUSH.W {r4-r11,lr} and POP.W {r4-r11,pc} among messages: with the halves of
    // each 4 bytes swapped they read as ARM's PUSH and POP, one finding and not two.
    Bytes image = syntheticRom(16 << 10, SyntheticCode::None, 14, 1.0);
    for (std::size_t at = 0; at + 8 <= image.size(); at += 64) {
        putWord(image, at, 0x4FF0E92D, true);
        putWord(image, at + 4, 0x8FF0E8BD, true);
    }
    EXPECT_EQ(evidenceOf(image, "ARM code"), std::vector<std::string>{});
}

// The ranking's head with its evidence, for a failure's message.
std::string describe(const Judgement& j) {
    std::string text = reasonText(j);
    for (std::size_t i = 0; i < std::min<std::size_t>(3, j.ranking.size()); ++i) {
        text +=
            "\n  " + transformId(j.ranking[i].transform) + " " + std::to_string(j.ranking[i].score);
        for (const std::string& e : j.ranking[i].evidence) {
            text += "\n    " + e;
        }
    }
    return text;
}

// The table: each image with the transform expected back, or nullopt for an abstention.
struct Case {
    std::string name;
    Bytes image;
    std::optional<std::string> expected;
    Reason reason;
};

std::vector<Case> cases() {
    std::vector<Case> table;
    const Bytes m68k = syntheticRom(64 << 10, SyntheticCode::M68k, 1);
    for (const Transform t : candidates()) {
        // The dump that this transform rights.
        table.push_back({"68000 ROM, " + transformId(t), undoTransform(t, m68k), transformId(t),
                         Reason::Clear});
    }
    const Bytes arm = syntheticRom(32 << 10, SyntheticCode::Arm, 2);
    table.push_back({"ARM ROM, id", arm, "id", Reason::Clear});
    table.push_back({"ARM ROM, rev32", undoTransform(byId("rev32"), arm), "rev32", Reason::Clear});
    // A 16-bit instruction set reads the same word by word with swapped halves; the order of
    // its words (an address after JSR, RTS after UNLK) tells them apart.
    const Bytes code = testing_support::m68kCodeOnly(16 << 10, 6);
    for (const char* id : {"id", "wswap32", "rev32"}) {
        table.push_back({std::string("68000 code only, ") + id, undoTransform(byId(id), code), id,
                         Reason::Clear});
    }
    // SH runs in both byte orders: only the literals its code loads tell which.
    const Bytes sh = testing_support::shCodeWithLiterals(16 << 10, 9);
    for (const char* id : {"id", "swap16"}) {
        table.push_back({std::string("SH code with literal pools, ") + id,
                         undoTransform(byId(id), sh), id, Reason::Clear});
    }
    // The high words of doubles read as swapped halves in the right order and as small
    // constants in the wrong one: no order is claimed from them.
    const Bytes shDoubles =
        testing_support::shCodeWithLiterals(16 << 10, 9, testing_support::ShLiterals::Doubles);
    // One large constant in every pool is one constant: counted once, it is outnumbered by the
    // small ones in the right order, and does not outnumber them read the wrong way.
    const Bytes shRepeated = testing_support::shCodeWithLiterals(
        16 << 10, 9, testing_support::ShLiterals::RepeatedLarge);
    for (const char* id : {"id", "swap16"}) {
        table.push_back({std::string("SH code loading doubles, ") + id,
                         undoTransform(byId(id), shDoubles), std::nullopt, Reason::SmallMargin});
        table.push_back({std::string("SH code with one large constant in every pool, ") + id,
                         undoTransform(byId(id), shRepeated), id, Reason::Clear});
    }
    // 6502 code keeps its instructions' bytes together: any reading that moves bytes breaks
    // the three of LDY #0 then LDA or STA (zp),Y.
    const Bytes m6502 = testing_support::m6502PointerCode(16 << 10, 10);
    for (const char* id : {"id", "swap16", "wswap32", "rev32"}) {
        table.push_back({std::string("6502 pointer loops, ") + id, undoTransform(byId(id), m6502),
                         id, Reason::Clear});
    }
    // Z80 code's DD is among its most frequent bytes, so a pair with it proves little against
    // the image's own frequencies; its frames as three and four bytes together do.
    const Bytes z80 = testing_support::z80Frames(16 << 10, 23);
    for (const char* id : {"id", "swap16", "wswap32"}) {
        table.push_back(
            {std::string("Z80 frames, ") + id, undoTransform(byId(id), z80), id, Reason::Clear});
    }
    // 8051 firmware with its USB strings in UTF-16, dumped as two byte chips read one after the
    // other, or whole, or with its halves swapped.
    const Bytes m8051 = testing_support::m8051Firmware(32 << 10, 19);
    for (const char* id : {"id", "deint2", "halfswap", "wswap32"}) {
        table.push_back({std::string("8051 firmware, ") + id, undoTransform(byId(id), m8051), id,
                         Reason::Clear});
    }
    const Bytes avr = testing_support::avrFirmware(32 << 10, 20);
    for (const char* id : {"id", "swap16", "wswap32", "deint2", "halfswap"}) {
        table.push_back(
            {std::string("AVR firmware, ") + id, undoTransform(byId(id), avr), id, Reason::Clear});
    }
    // Two banks of 6502 code, each erased at its end: only the vectors at the end of the second
    // tell which half comes first, against erased space that lies before the middle.
    const Bytes banks = testing_support::m6502TwoBanks(32 << 10, 21);
    for (const char* id : {"id", "halfswap"}) {
        table.push_back({std::string("6502 code in two banks, ") + id,
                         undoTransform(byId(id), banks), id, Reason::Clear});
    }
    // Code and messages filling the image, with no header, vectors or erased space: nothing
    // tells which half comes first, whichever way the halves lie.
    const Bytes noLayout = syntheticRom(32 << 10, SyntheticCode::Arm, 7, 1.0);
    table.push_back({"no layout clue, id", noLayout, std::nullopt, Reason::SmallMargin});
    table.push_back({"no layout clue, halfswap", undoTransform(byId("halfswap"), noLayout),
                     std::nullopt, Reason::SmallMargin});
    // Code past the middle and erased space after it: with the halves swapped the erased space
    // lies just before the middle and the code runs to the end.
    const Bytes pastMiddle = syntheticRom(32 << 10, SyntheticCode::Arm, 15);
    for (const char* id : {"id", "halfswap"}) {
        table.push_back({std::string("ARM code past the middle, ") + id,
                         undoTransform(byId(id), pastMiddle), id, Reason::Clear});
    }
    // Calls from one half into the other land on functions only when the halves lie right.
    const Bytes calling = testing_support::armCallingCode(32 << 10, 8);
    for (const char* id : {"id", "halfswap"}) {
        table.push_back({std::string("ARM calls across the middle, ") + id,
                         undoTransform(byId(id), calling), id, Reason::Clear});
    }
    // An x86 firmware's reset vector, 16 bytes from its end: two NOPs and a near jump back to
    // its start-up code (CLI, CLD, XOR AX,AX). It tells which half holds the end.
    Bytes x86 = syntheticRom(32 << 10, SyntheticCode::None, 12, 1.0);
    const std::size_t entry = x86.size() - 0x100;
    const std::size_t reset = x86.size() - 16;
    const Bytes startUp = {0xFA, 0xFC, 0x31, 0xC0, 0x8E, 0xD8};
    std::copy(startUp.begin(), startUp.end(), x86.begin() + static_cast<std::ptrdiff_t>(entry));
    std::fill(x86.begin() + static_cast<std::ptrdiff_t>(reset), x86.end(), 0x90);
    const auto back = static_cast<std::uint16_t>(entry - (reset + 5));
    x86[reset + 2] = 0xE9;
    x86[reset + 3] = static_cast<std::uint8_t>(back);
    x86[reset + 4] = static_cast<std::uint8_t>(back >> 8);
    for (const char* id : {"id", "halfswap"}) {
        table.push_back({std::string("x86 near reset jump, ") + id, undoTransform(byId(id), x86),
                         id, Reason::Clear});
    }
    // A 27C256's program read as a 27C512: both halves the same, so swapping them changes
    // nothing, and the reading with no step is the answer.
    Bytes mirrored = syntheticRom(32 << 10, SyntheticCode::M68k, 18);
    mirrored.insert(mirrored.end(), mirrored.begin(), mirrored.end());
    for (const char* id : {"id", "swap16", "deint2"}) {
        table.push_back({std::string("mirrored 68000 ROM, ") + id,
                         undoTransform(byId(id), mirrored), id, Reason::Clear});
    }
    const Bytes text = syntheticRom(16 << 10, SyntheticCode::None, 3);
    table.push_back(
        {"messages only, swap16", undoTransform(byId("swap16"), text), "swap16", Reason::Clear});
    // Sampled, not read whole.
    const Bytes large = syntheticRom(kWholeLimit * 2, SyntheticCode::M68k, 4, 0.9);
    table.push_back({"16 MiB 68000 ROM, deint2", undoTransform(byId("deint2"), large), "deint2",
                     Reason::Clear});
    table.push_back({"random bytes", testing_support::randomBytes(64 << 10, 5), std::nullopt,
                     Reason::HighEntropy});
    table.push_back({"all FF", Bytes(64 << 10, 0xFF), std::nullopt, Reason::NoSignal});
    table.push_back({"all 00", Bytes(64 << 10, 0x00), std::nullopt, Reason::NoSignal});
    table.push_back({"8 bytes", Bytes(8, 0x41), std::nullopt, Reason::TooSmall});
    return table;
}

TEST(GuessTable, SyntheticImages) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Judgement j = judgeImage(c.image);
        EXPECT_EQ(j.reason, c.reason) << describe(j);
        if (c.expected) {
            ASSERT_TRUE(j.answered());
            EXPECT_EQ(transformId(j.ranking.front().transform), *c.expected) << describe(j);
            EXPECT_GE(j.margin, kMarginNats);
            EXPECT_FALSE(j.ranking.front().evidence.empty());
        } else {
            EXPECT_FALSE(j.answered());
        }
    }
}

TEST(GuessEvidence, NamesTheTextAndTheCodeAsTheyReadAfterTheTransform) {
    const Bytes rom = syntheticRom(64 << 10, SyntheticCode::M68k, 1);
    const Judgement j = judgeImage(undoTransform(byId("swap16"), rom));
    ASSERT_TRUE(j.answered());
    const auto& evidence = j.ranking.front().evidence;
    const auto has = [&evidence](const std::string& words) {
        return std::any_of(evidence.begin(), evidence.end(), [&words](const std::string& e) {
            return e.find(words) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("68000 vector table at 0"));
    EXPECT_TRUE(has("68000 code: "));
    EXPECT_TRUE(has("RTS x"));
    // The messages read right.
    EXPECT_TRUE(std::any_of(
        std::begin(testing_support::kGuessMessages), std::end(testing_support::kGuessMessages),
        [&has](std::string_view m) { return has(std::string(m.substr(0, 24))); }))
        << describe(j);
    EXPECT_EQ(j.ranking.size(), candidates().size());
}

} // namespace
} // namespace morvane::ops::guess
