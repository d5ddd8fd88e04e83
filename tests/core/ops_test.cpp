// The seven word operations: the worked examples and edge cases,
// round trips, and a contract over all 21 jobs checked against a literal per-word model of
// the job loops.

#include "job/progress.h"
#include "ops/words/job_table.h"
#include "ops/words/ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::ops {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Positions = std::vector<std::int64_t>;

// "12 34 56" → {0x12, 0x34, 0x56}
Bytes hexBytes(std::string_view text) {
    Bytes bytes;
    unsigned value = 0;
    int digits = 0;
    for (const char c : text) {
        if (c == ' ') {
            continue;
        }
        const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * 16 + digit;
        if (++digits == 2) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return Bytes(bytes.begin(), bytes.end()); // exact capacity, for the sanitizers
}

std::string hexText(const Bytes& bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02X", text.empty() ? "" : " ", b);
        text += pair;
    }
    return text;
}

class Recorder final : public ProgressSink {
  public:
    void setMaximum(std::int64_t maximum) override { maximumCalls.push_back(maximum); }
    void setPosition(std::int64_t position) override { positions.push_back(position); }

    Positions maximumCalls;
    Positions positions;
};

// Whether `part` appears in `whole` in order, not necessarily contiguously.
bool isSubsequence(const Positions& part, const Positions& whole) {
    auto it = whole.begin();
    for (const std::int64_t p : part) {
        it = std::find(it, whole.end(), p);
        if (it == whole.end()) {
            return false;
        }
        ++it;
    }
    return true;
}

int decreases(const Positions& positions) {
    int count = 0;
    for (std::size_t i = 1; i < positions.size(); ++i) {
        count += positions[i] < positions[i - 1];
    }
    return count;
}

Operands noOperands() {
    return {};
}
Operands data(std::uint16_t value) {
    return {.data = value};
}
Operands shiftBy(unsigned n) {
    return {.shift = n};
}
Operands replacing(std::uint32_t oldValue, std::uint32_t newValue) {
    return {.oldValue = oldValue, .newValue = newValue};
}

// Job codes.
enum Code : std::uint16_t {
    kSetOverwrite = 0x000,
    kSetInvert = 0x001,
    kClearOverwrite = 0x002,
    kClearInvert = 0x003,
    kSwapWord = 0x100,
    kSwapLong = 0x101,
    kNegateByte = 0x200,
    kNegateWord = 0x201,
    kNegateLong = 0x202,
    kReverseByte = 0x300,
    kReverseWord = 0x301,
    kReverseLong = 0x302,
    kOr = 0x400,
    kXor = 0x401,
    kAnd = 0x402,
    kShiftLeft = 0x500,
    kRotateLeft = 0x501,
    kShiftRight = 0x502,
    kRotateRight = 0x503,
    kReplaceWord = 0x600,
    kReplaceLong = 0x601,
};

const JobEntry& job(std::uint16_t code) {
    const JobEntry* entry = findJob(code);
    if (entry == nullptr) {
        throw std::invalid_argument("no job " + std::to_string(code));
    }
    return *entry;
}

// Block{0, 0} in a table stands for the whole file.
constexpr Block kWhole{0, 0};

struct Example {
    const char* name;
    std::uint16_t code;
    const char* input;
    Block block;
    Operands operands;
    const char* expected;
    Positions bar = {}; // the per-word loop's bar positions, where they are known
};

void PrintTo(const Example& example, std::ostream* os) {
    *os << example.name;
}

class OpsExample : public ::testing::TestWithParam<Example> {};

TEST_P(OpsExample, GivesTheExpectedBytes) {
    const Example& example = GetParam();
    Bytes image = hexBytes(example.input);
    const Block block = example.block == kWhole ? Block{0, image.size() / 2} : example.block;
    Recorder progress;
    job(example.code).run(image, block, example.operands, progress);

    EXPECT_EQ(hexText(image), hexText(hexBytes(example.expected)));
    EXPECT_TRUE(progress.maximumCalls.empty());
    if (!example.bar.empty()) {
        ASSERT_FALSE(progress.positions.empty());
        EXPECT_EQ(progress.positions.back(), example.bar.back());
        EXPECT_TRUE(isSubsequence(progress.positions, example.bar))
            << ::testing::PrintToString(progress.positions);
    }
}

std::string exampleName(const ::testing::TestParamInfo<Example>& info) {
    return info.param.name;
}

// Bit #15. Columns "12 34 →" and "92 34 →" of the table, by job code.
// clang-format off
const Example kBit15[] = {
    {"Set_1234", kSetOverwrite, "12 34", kWhole, noOperands(), "92 34"},
    {"Set_9234", kSetOverwrite, "92 34", kWhole, noOperands(), "92 34"},
    {"SetInvert_1234", kSetInvert, "12 34", kWhole, noOperands(), "92 34"},
    {"SetInvert_9234", kSetInvert, "92 34", kWhole, noOperands(), "12 34"},
    {"Clear_1234", kClearOverwrite, "12 34", kWhole, noOperands(), "12 34"},
    {"Clear_9234", kClearOverwrite, "92 34", kWhole, noOperands(), "12 34"},
    {"ClearInvert_1234", kClearInvert, "12 34", kWhole, noOperands(), "92 34"},
    {"ClearInvert_9234", kClearInvert, "92 34", kWhole, noOperands(), "12 34"},
    {"Set_Block1to3", kSetOverwrite, "12 34 12 34 12 34 12 34", {1, 3}, noOperands(),
     "12 34 92 34 92 34 12 34", {0, 1}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Bit15, OpsExample, ::testing::ValuesIn(kBit15), exampleName);

// Logic.
// clang-format off
const Example kLogic[] = {
    {"Or_00FF", kOr, "12 34", kWhole, data(0x00FF), "12 FF"},
    {"Xor_00FF", kXor, "12 34", kWhole, data(0x00FF), "12 CB"},
    {"And_00FF", kAnd, "12 34", kWhole, data(0x00FF), "00 34"},
    {"Or_F00F", kOr, "12 34", kWhole, data(0xF00F), "F2 3F"},
    {"Xor_F00F", kXor, "12 34", kWhole, data(0xF00F), "E2 3B"},
    {"And_F00F", kAnd, "12 34", kWhole, data(0xF00F), "10 04"},
    {"Xor_FFFF_Block1to3", kXor, "12 34 12 34 12 34", {1, 3}, data(0xFFFF), "12 34 ED CB ED CB",
     {0, 1}},
    {"Or_Empty", kOr, "12 34 F0 0F 00 00", kWhole, data(0), "12 34 F0 0F 00 00", {0, 1, 2}},
    {"Xor_Empty", kXor, "12 34 F0 0F 00 00", kWhole, data(0), "12 34 F0 0F 00 00"},
    {"And_Empty", kAnd, "12 34 F0 0F 00 00", kWhole, data(0), "00 00 00 00 00 00"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Logic, OpsExample, ::testing::ValuesIn(kLogic), exampleName);

// Shift.
// clang-format off
const Example kShift[] = {
    {"Left_1234_4", kShiftLeft, "12 34", kWhole, shiftBy(4), "23 40"},
    {"RotLeft_1234_4", kRotateLeft, "12 34", kWhole, shiftBy(4), "23 41"},
    {"Right_1234_4", kShiftRight, "12 34", kWhole, shiftBy(4), "01 23"},
    {"RotRight_1234_4", kRotateRight, "12 34", kWhole, shiftBy(4), "41 23"},
    {"Left_7FFF_15", kShiftLeft, "7F FF", kWhole, shiftBy(15), "80 00"},
    {"RotLeft_7FFF_15", kRotateLeft, "7F FF", kWhole, shiftBy(15), "BF FF"},
    {"Right_7FFF_15", kShiftRight, "7F FF", kWhole, shiftBy(15), "00 00"},
    {"RotRight_7FFF_15", kRotateRight, "7F FF", kWhole, shiftBy(15), "FF FE"},
    {"RotLeft_8123_4", kRotateLeft, "81 23", kWhole, shiftBy(4), "12 38"},
    {"RotRight_8123_4", kRotateRight, "81 23", kWhole, shiftBy(4), "38 12"},
    {"RotLeft_8000_15", kRotateLeft, "80 00", kWhole, shiftBy(15), "40 00"},
    {"RotRight_8000_15", kRotateRight, "80 00", kWhole, shiftBy(15), "00 01"},
    {"Left_8123_4", kShiftLeft, "81 23", kWhole, shiftBy(4), "12 30"},
    {"Left_0001_15", kShiftLeft, "00 01", kWhole, shiftBy(15), "80 00"},
    {"RotLeft_0001_15", kRotateLeft, "00 01", kWhole, shiftBy(15), "80 00"},
    {"Right_0001_15", kShiftRight, "00 01", kWhole, shiftBy(15), "00 00"},
    {"RotRight_0001_15", kRotateRight, "00 01", kWhole, shiftBy(15), "00 02"},
    {"Left_0001_1", kShiftLeft, "00 01", kWhole, shiftBy(1), "00 02"},
    {"RotLeft_0001_1", kRotateLeft, "00 01", kWhole, shiftBy(1), "00 02"},
    {"Right_0001_1", kShiftRight, "00 01", kWhole, shiftBy(1), "00 00"},
    {"RotRight_0001_1", kRotateRight, "00 01", kWhole, shiftBy(1), "80 00"},
    // Decision: a logical right shift brings in zeros.
    {"Right_8000_1_Zeros", kShiftRight, "80 00", kWhole, shiftBy(1), "40 00"},
    {"Right_FFFF_4_Zeros", kShiftRight, "FF FF", kWhole, shiftBy(4), "0F FF"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Shift, OpsExample, ::testing::ValuesIn(kShift), exampleName);

// Negate.
// clang-format off
const Example kNegate[] = {
    {"Byte_1234", kNegateByte, "12 34", kWhole, noOperands(), "EE CC"},
    {"Byte_0001", kNegateByte, "00 01", kWhole, noOperands(), "00 FF"},
    {"Byte_7F01", kNegateByte, "7F 01", kWhole, noOperands(), "81 FF"},
    {"Byte_8080", kNegateByte, "80 80", kWhole, noOperands(), "80 80"},
    {"Byte_FFFF", kNegateByte, "FF FF", kWhole, noOperands(), "01 01"},
    {"Byte_0000", kNegateByte, "00 00", kWhole, noOperands(), "00 00"},
    // Decision: each byte on its own, also when the second byte is 00.
    {"Byte_0100_EachByte", kNegateByte, "01 00", kWhole, noOperands(), "FF 00"},
    {"Word_1234", kNegateWord, "12 34", kWhole, noOperands(), "ED CC"},
    {"Word_0001", kNegateWord, "00 01", kWhole, noOperands(), "FF FF"},
    {"Word_0100", kNegateWord, "01 00", kWhole, noOperands(), "FF 00"},
    {"Word_8000", kNegateWord, "80 00", kWhole, noOperands(), "80 00"},
    {"Word_FFFF", kNegateWord, "FF FF", kWhole, noOperands(), "00 01"},
    {"Word_0000", kNegateWord, "00 00", kWhole, noOperands(), "00 00"},
    {"Long_12345678", kNegateLong, "12 34 56 78", kWhole, noOperands(), "ED CB A9 88"},
    {"Long_00000001", kNegateLong, "00 00 00 01", kWhole, noOperands(), "FF FF FF FF"},
    {"Long_FFFFFFFF", kNegateLong, "FF FF FF FF", kWhole, noOperands(), "00 00 00 01"},
    {"Long_00018000", kNegateLong, "00 01 80 00", kWhole, noOperands(), "FF FE 80 00"},
    {"Long_00000000", kNegateLong, "00 00 00 00", kWhole, noOperands(), "00 00 00 00"},
    // Decision: the full 32-bit negation, also when the second word is 0.
    {"Long_00010000_Full", kNegateLong, "00 01 00 00", kWhole, noOperands(), "FF FF 00 00"},
    {"Word_WholeFile", kNegateWord, "12 34 00 01 00 FF", kWhole, noOperands(), "ED CC FF FF FF 01",
     {1, 2, 3}},
    {"Byte_0001_NotWord", kNegateByte, "00 01", kWhole, noOperands(), "00 FF", {1}},
    {"Long_Block0to4", kNegateLong, "12 34 56 78 00 01 80 00", {0, 4}, noOperands(),
     "ED CB A9 88 FF FE 80 00", {2, 4}},
    {"Long_Block1to3", kNegateLong, "00 00 12 34 56 78 00 00", {1, 3}, noOperands(),
     "00 00 ED CB A9 88 00 00", {2}},
    // Decision: a trailing single word of an odd block stays as it is.
    {"Long_OddBlockLastWordKept", kNegateLong, "00 00 00 01 12 34", kWhole, noOperands(),
     "FF FF FF FF 12 34", {2}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Negate, OpsExample, ::testing::ValuesIn(kNegate), exampleName);

// Swap.
// clang-format off
const Example kSwap[] = {
    {"Word_Block0to4", kSwapWord, "00 01 02 03 04 05 06 07", {0, 4}, noOperands(),
     "01 00 03 02 05 04 07 06", {1, 2, 3, 4}},
    {"Long_Block0to4", kSwapLong, "00 01 02 03 04 05 06 07", {0, 4}, noOperands(),
     "03 02 01 00 07 06 05 04", {2, 4}},
    {"Word_Block1to5", kSwapWord, "00 01 02 03 04 05 06 07 08 09 0A 0B", {1, 5}, noOperands(),
     "00 01 03 02 05 04 07 06 09 08 0A 0B", {1, 2, 3, 4}},
    {"Long_Block1to5", kSwapLong, "00 01 02 03 04 05 06 07 08 09 0A 0B", {1, 5}, noOperands(),
     "00 01 05 04 03 02 09 08 07 06 0A 0B", {2, 4}},
    // Decision: a trailing single word of an odd block stays as it is.
    {"Long_OddBlockLastWordKept", kSwapLong, "00 01 02 03 04 05", kWhole, noOperands(),
     "03 02 01 00 04 05", {2}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Swap, OpsExample, ::testing::ValuesIn(kSwap), exampleName);

// Reverse. Both passes of the two-pass loop give 1 … n (2, 4, … in the first pass of the
// 32-bit mode); the last position is that of the second pass.
const char* const kBytes00to07 = "00 01 02 03 04 05 06 07";
const char* const kBytes00to0F = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
// clang-format off
const Example kReverse[] = {
    {"Byte_Block0to4", kReverseByte, kBytes00to07, {0, 4}, noOperands(), "07 06 05 04 03 02 01 00",
     {1, 2, 3, 4, 1, 2, 3, 4}},
    {"Word_Block0to4", kReverseWord, kBytes00to07, {0, 4}, noOperands(), "06 07 04 05 02 03 00 01",
     {1, 2, 3, 4, 1, 2, 3, 4}},
    {"Long_Block0to4", kReverseLong, kBytes00to07, {0, 4}, noOperands(), "04 05 06 07 00 01 02 03",
     {2, 4, 1, 2, 3, 4}},
    {"Byte_Block1to7", kReverseByte, kBytes00to0F, {1, 7}, noOperands(),
     "00 01 0D 0C 0B 0A 09 08 07 06 05 04 03 02 0E 0F"},
    {"Word_Block1to7", kReverseWord, kBytes00to0F, {1, 7}, noOperands(),
     "00 01 0C 0D 0A 0B 08 09 06 07 04 05 02 03 0E 0F"},
    {"Long_Block1to7", kReverseLong, kBytes00to0F, {1, 7}, noOperands(),
     "00 01 0A 0B 0C 0D 06 07 08 09 02 03 04 05 0E 0F"},
    {"Byte_OneWord", kReverseByte, "12 34 56 78", {1, 2}, noOperands(), "12 34 78 56", {1, 1}},
    {"Word_OneWord", kReverseWord, "12 34 56 78", {1, 2}, noOperands(), "12 34 56 78", {1, 1}},
    // Decision: a trailing single word of an odd block stays as it is.
    {"Long_OddBlockLastWordKept", kReverseLong, "00 01 02 03 04 05 06 07 08 09", kWhole,
     noOperands(), "04 05 06 07 00 01 02 03 08 09", {2, 4, 1, 2, 3, 4}},
    // Longer than one 16-byte exchange, with a middle left over, in every mode.
    {"Byte_Long", kReverseByte, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15",
     {1, 10}, noOperands(), "00 01 13 12 11 10 0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 14 15"},
    {"Word_Long", kReverseWord, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15",
     {1, 10}, noOperands(), "00 01 12 13 10 11 0E 0F 0C 0D 0A 0B 08 09 06 07 04 05 02 03 14 15"},
    {"Long_Long", kReverseLong, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15",
     {1, 11}, noOperands(), "00 01 12 13 14 15 0E 0F 10 11 0A 0B 0C 0D 06 07 08 09 02 03 04 05"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Reverse, OpsExample, ::testing::ValuesIn(kReverse), exampleName);

// Replace. Operands are the fields' values after their leave handlers.
const char* const kReplaceFile = "12 34 56 78 12 34 12 34 56 78 00 00";
// clang-format off
const Example kReplace[] = {
    {"Word_1234_ABCD", kReplaceWord, kReplaceFile, {0, 6}, replacing(0x1234, 0xABCD),
     "AB CD 56 78 AB CD AB CD 56 78 00 00", {1, 2, 3, 4, 5, 6}},
    {"Word_99991234_00FF", kReplaceWord, kReplaceFile, {0, 6}, replacing(0x99991234, 0x00FF),
     "00 FF 56 78 00 FF 00 FF 56 78 00 00"},
    {"Long_12345678", kReplaceLong, kReplaceFile, {0, 6}, replacing(0x12345678, 0xAABBCCDD),
     "AA BB CC DD 12 34 12 34 56 78 00 00"},
    {"Long_Block1to6_Unchanged", kReplaceLong, kReplaceFile, {1, 6},
     replacing(0x12345678, 0xAABBCCDD), kReplaceFile},
    {"Long_00001234_5", kReplaceLong, "00 00 12 34 12 34 00 00", {0, 4},
     replacing(0x00001234, 0x00000005), "00 00 00 05 12 34 00 00"},
    {"Long_Offset2_Unchanged", kReplaceLong, "00 00 12 34 56 78 00 00", {0, 4},
     replacing(0x12345678, 0x11112222), "00 00 12 34 56 78 00 00", {1, 2, 3, 4}},
    {"Long_FirstWordOnly_Unchanged", kReplaceLong, "12 34 12 34 56 78 00 00", {0, 4},
     replacing(0x12345678, 0x11112222), "12 34 12 34 56 78 00 00", {2, 3, 4}},
    {"Long_12341234", kReplaceLong, "12 34 12 34 56 78 00 00", {0, 4},
     replacing(0x12341234, 0x11112222), "11 11 22 22 56 78 00 00", {2, 3, 4}},
    {"Word_Block1to2", kReplaceWord, "12 34 12 34", {1, 2}, replacing(0x1234, 0x0009),
     "12 34 00 09", {1}},
    {"Word_Zero", kReplaceWord, "00 00 00 00", {0, 2}, replacing(0, 0x0001), "00 01 00 01"},
    {"Long_Zero", kReplaceLong, "00 00 00 00", {0, 2}, replacing(0, 0xFFFFFFFF), "FF FF FF FF",
     {2}},
    // Decision: a group reaching past the block end is no match.
    {"Long_GroupPastBlockEnd", kReplaceLong, "12 34 56 78", {0, 1},
     replacing(0x12345678, 0xAABBCCDD), "12 34 56 78", {1}},
    {"Long_OddFirstAlignment", kReplaceLong, "12 34 56 78 12 34 56 78 12 34 56 78", {1, 6},
     replacing(0x12345678, 0xAABBCCDD), "12 34 56 78 AA BB CC DD AA BB CC DD", {1, 3, 5}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Replace, OpsExample, ::testing::ValuesIn(kReplace), exampleName);

// The 32-bit modes of Swap, Negate and Reverse on a single word: no whole group, so there is
// no step and nothing is reported; the word stays.
TEST(OpsProgress, OneWordIn32BitModeIsLeftAndNotReported) {
    for (const std::uint16_t code : {kSwapLong, kNegateLong, kReverseLong}) {
        Bytes image = hexBytes("12 34 56 78");
        Recorder progress;
        job(code).run(image, Block{1, 2}, noOperands(), progress);
        EXPECT_EQ(hexText(image), "12 34 56 78") << code;
        EXPECT_TRUE(progress.positions.empty()) << code;
    }
}

// A literal model of the per-word loops (with the choices made for odd blocks and edge
// bytes), giving the bytes and the bar positions of every step, pass by pass.

struct Model {
    Bytes bytes;
    std::vector<Positions> passes;
};

std::uint16_t wordAt(const Bytes& b, std::size_t i) {
    return static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
}
void setWord(Bytes& b, std::size_t i, unsigned w) {
    b[2 * i] = static_cast<std::uint8_t>(w >> 8);
    b[2 * i + 1] = static_cast<std::uint8_t>(w);
}
unsigned swapped(unsigned w) {
    return (w & 0xFF) << 8 | (w >> 8 & 0xFF);
}

Model model(std::uint16_t code, Bytes bytes, Block block, const Operands& o) {
    const int option = code & 0xFF;
    const std::size_t first = block.first;
    const std::size_t end = block.end;
    Model m{std::move(bytes), {{}}};
    Bytes& w = m.bytes;
    auto step = [&](std::size_t cursor) {
        m.passes.back().push_back(static_cast<std::int64_t>(cursor - first));
    };
    switch (code >> 8) {
    case 0: // Bit #15
    case 4: // Logic
    case 5: // Shift
        for (std::size_t cursor = first; cursor < end; ++cursor) {
            const unsigned cur = wordAt(w, cursor);
            const unsigned n = o.shift;
            unsigned next = 0;
            if (code >> 8 == 0) {
                next = option == 0 ? cur | 0x8000 : option == 2 ? cur & 0x7FFF : cur ^ 0x8000;
            } else if (code >> 8 == 4) {
                next = option == 0 ? cur | o.data : option == 1 ? cur ^ o.data : cur & o.data;
            } else {
                const unsigned left = cur << n, right = cur >> n;
                next = option == 0   ? left
                       : option == 1 ? left | cur >> (16 - n)
                       : option == 2 ? right
                                     : right | cur << (16 - n);
            }
            setWord(w, cursor, next & 0xFFFF);
            step(cursor);
        }
        break;
    case 1: // Swap
        for (std::size_t cursor = first; cursor + (option == 1 ? 2 : 1) <= end;) {
            setWord(w, cursor, swapped(wordAt(w, cursor)));
            ++cursor;
            if (option == 1) {
                const unsigned cur = wordAt(w, cursor - 1);
                setWord(w, cursor - 1, swapped(wordAt(w, cursor)));
                setWord(w, cursor, cur);
                ++cursor;
            }
            step(cursor);
        }
        break;
    case 2: // Negate
        for (std::size_t cursor = first; cursor + (option == 2 ? 2 : 1) <= end;) {
            if (option == 0) {
                const unsigned cur = wordAt(w, cursor);
                setWord(w, cursor, ((0x100 - (cur >> 8)) & 0xFF) << 8 | ((0x100 - cur) & 0xFF));
                cursor += 1;
            } else if (option == 1) {
                setWord(w, cursor, (0x10000 - wordAt(w, cursor)) & 0xFFFF);
                cursor += 1;
            } else {
                const std::uint32_t v =
                    std::uint32_t{wordAt(w, cursor)} << 16 | wordAt(w, cursor + 1);
                const std::uint32_t negated = 0u - v;
                setWord(w, cursor, negated >> 16);
                setWord(w, cursor + 1, negated & 0xFFFF);
                cursor += 2;
            }
            step(cursor);
        }
        break;
    case 3: { // Reverse, with a scratch buffer, over the words of whole units
        const std::size_t stop = option == 2 ? first + (block.size() & ~std::size_t{1}) : end;
        std::vector<unsigned> scratch(w.size() / 2);
        for (std::size_t cursor = first; cursor < stop;) {
            scratch[cursor] = wordAt(w, cursor);
            if (option == 0) {
                scratch[cursor] = swapped(wordAt(w, cursor));
            }
            ++cursor;
            if (option == 2) {
                scratch[cursor - 1] = wordAt(w, cursor);
                scratch[cursor] = wordAt(w, cursor - 1);
                ++cursor;
            }
            step(cursor);
        }
        m.passes.emplace_back();
        std::size_t readIndex = stop - 1;
        for (std::size_t cursor = first; cursor < stop;) {
            setWord(w, cursor, scratch[readIndex]);
            --readIndex;
            ++cursor;
            step(cursor);
        }
        break;
    }
    case 6: { // Replace
        const unsigned oldLow = o.oldValue & 0xFFFF, oldHigh = o.oldValue >> 16;
        const unsigned newLow = o.newValue & 0xFFFF, newHigh = o.newValue >> 16;
        for (std::size_t cursor = first; cursor < end;) {
            const unsigned cur = wordAt(w, cursor);
            if (option == 0) {
                if (cur == oldLow) {
                    setWord(w, cursor, newLow);
                }
            } else if (cur == oldHigh && cursor % 2 == 0 && cursor + 1 < end) {
                ++cursor;
                if (wordAt(w, cursor) == oldLow) {
                    setWord(w, cursor - 1, newHigh);
                    setWord(w, cursor, newLow);
                }
            }
            ++cursor;
            step(cursor);
        }
        break;
    }
    }
    return m;
}

// Contract over all 21 jobs.

// Words drawn from a few values, so that Replace finds matches, or plain random words.
Bytes randomImage(std::size_t words, std::mt19937& rng, bool fewValues) {
    static constexpr std::uint16_t kValues[] = {0x1234, 0x5678, 0x0000, 0xFFFF, 0x8000};
    Bytes bytes(2 * words);
    for (std::size_t i = 0; i < words; ++i) {
        const unsigned w = fewValues ? kValues[rng() % 5] : rng() & 0xFFFF;
        setWord(bytes, i, w);
    }
    return bytes;
}

std::size_t reportBound(std::size_t words) {
    return (words + kProgressInterval - 1) / kProgressInterval + 1;
}

void checkContract(const JobEntry& entry, const Bytes& original, Block block,
                   const Operands& operands) {
    SCOPED_TRACE(::testing::Message()
                 << "job " << std::hex << entry.code << std::dec << ", block " << block.first
                 << ".." << block.end << " of " << original.size() / 2 << " words");
    Bytes image = original;
    Recorder progress;
    entry.run(image, block, operands, progress);
    const Model expected = model(entry.code, original, block, operands);

    ASSERT_EQ(image.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 2 * block.first, image.begin()));
    EXPECT_TRUE(std::equal(original.begin() + 2 * block.end, original.end(),
                           image.begin() + 2 * block.end));
    EXPECT_TRUE(image == expected.bytes) << "differs from the per-word model";

    const Positions& got = progress.positions;
    Positions allSteps;
    for (const Positions& pass : expected.passes) {
        allSteps.insert(allSteps.end(), pass.begin(), pass.end());
    }
    EXPECT_TRUE(progress.maximumCalls.empty());
    EXPECT_TRUE(isSubsequence(got, allSteps));
    EXPECT_LE(decreases(got), static_cast<int>(expected.passes.size()) - 1);
    EXPECT_LE(got.size(), reportBound(block.size()));
    if (allSteps.empty()) {
        EXPECT_TRUE(got.empty());
    } else {
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), allSteps.back());
        EXPECT_GE(got.back(), static_cast<std::int64_t>(block.size()) - 1);
    }
}

TEST(OpsContract, AllJobsKeepToTheBlockAndMatchThePerWordLoops) {
    std::mt19937 rng(20240611);
    const std::size_t words = 2 * kProgressInterval + 1001;
    const std::vector<Block> blocks = {
        {0, words},
        {1, words},
        {1, words - 1},
        {0, 1},
        {words - 1, words},
        {3, 4},
        {2, 5},
        {5, 12},
        {7, 50},
        {kProgressInterval - 3, kProgressInterval + 4},
        {1, kProgressInterval + 2},
        {2, 2 * kProgressInterval + 2},
        {3, 2 * kProgressInterval + 3},
    };
    ASSERT_EQ(jobTable().size(), 21u);
    for (const bool fewValues : {false, true}) {
        const Bytes original = randomImage(words, rng, fewValues);
        for (const JobEntry& entry : jobTable()) {
            for (const Block block : blocks) {
                Operands operands;
                operands.data = static_cast<std::uint16_t>(rng());
                operands.shift = 1 + rng() % 15;
                if (fewValues) { // a value that occurs, at an even word index
                    const std::size_t at = 2 * ((block.first + 1) / 2);
                    const std::size_t i = at + 1 < words ? at : 0;
                    operands.oldValue =
                        std::uint32_t{wordAt(original, i)} << 16 | wordAt(original, i + 1);
                } else {
                    operands.oldValue = static_cast<std::uint32_t>(rng());
                }
                operands.newValue = static_cast<std::uint32_t>(rng());
                checkContract(entry, original, block, operands);
            }
        }
    }
}

TEST(OpsContract, ReportsStayBoundedOnALargeBlock) {
    const std::size_t words = 5 * kProgressInterval + 3;
    Bytes original(2 * words, 0x5A);
    for (const JobEntry& entry : jobTable()) {
        for (const Block block : {Block{0, words}, Block{1, words}}) {
            Bytes image = original;
            Recorder progress;
            entry.run(image, block, replacing(0x5A5A, 0x1234), progress);
            EXPECT_GE(progress.positions.size(), 1u) << entry.code;
            EXPECT_LE(progress.positions.size(), reportBound(block.size())) << entry.code;
            EXPECT_GE(progress.positions.back(), static_cast<std::int64_t>(block.size()) - 1)
                << entry.code;
        }
    }
}

// Round trips.

class OpsRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        std::mt19937 rng(7);
        original = randomImage(kProgressInterval + 777, rng, false);
    }

    // Runs `there` then `back` on each test block and expects the original bytes.
    void expectRoundTrip(std::uint16_t there, std::uint16_t back, const Operands& operands = {}) {
        const std::size_t words = original.size() / 2;
        for (const Block block : {Block{0, words}, Block{1, words - 2}, Block{3, 10}}) {
            Bytes image = original;
            NullProgress progress;
            job(there).run(image, block, operands, progress);
            EXPECT_NE(image, original) << std::hex << there;
            job(back).run(image, block, operands, progress);
            EXPECT_EQ(image, original) << std::hex << there << " then " << back << std::dec
                                       << ", block " << block.first << ".." << block.end;
        }
    }

    Bytes original;
};

TEST_F(OpsRoundTrip, SwapTwice) {
    expectRoundTrip(kSwapWord, kSwapWord);
    expectRoundTrip(kSwapLong, kSwapLong);
}

TEST_F(OpsRoundTrip, XorTwice) {
    expectRoundTrip(kXor, kXor, data(0xA5C3));
}

TEST_F(OpsRoundTrip, RotateLeftThenRight) {
    for (unsigned n = 1; n <= 15; ++n) {
        expectRoundTrip(kRotateLeft, kRotateRight, shiftBy(n));
    }
}

TEST_F(OpsRoundTrip, ReverseTwice) {
    expectRoundTrip(kReverseByte, kReverseByte);
    expectRoundTrip(kReverseWord, kReverseWord);
    expectRoundTrip(kReverseLong, kReverseLong);
}

TEST_F(OpsRoundTrip, NegateTwice) {
    expectRoundTrip(kNegateWord, kNegateWord);
    expectRoundTrip(kNegateByte, kNegateByte);
    expectRoundTrip(kNegateLong, kNegateLong);
}

} // namespace
} // namespace morvane::ops
