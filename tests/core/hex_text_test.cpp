/*
 * Checks how hex text typed into job fields becomes numbers and how numbers become field text
 * again. Tables of named cases drive the readers and the field normalisers, while plain tests
 * cover printing, job codes and the key filter. The lower half follows a block's two bounds: Begin
 * is bounded by the file size first, and End is then bounded by that Begin and the size. The last
 * test skips the text and runs the two bounding functions in that order over a grid of sizes and
 * offsets.
 */
#include "job/fields.h"
#include "job/hex_text.h"
#include "job/job_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace morvane {
namespace {

struct ValueCase {
    // Becomes the suffix of the generated test's name, so it must be unique within its table and
    // hold only letters, digits and underscores.
    const char* name;
    const char* text;
    std::int32_t value;
};

class HexTextValue : public testing::TestWithParam<ValueCase> {};

// The result carries no error: refused text reads as 0, just as "0" does. Eight significant digits
// fill the 32 bits as two's complement, so "FFFFFFFF" is -1.
TEST_P(HexTextValue, ReadsTheFieldText) {
    EXPECT_EQ(hexTextValue(GetParam().text), GetParam().value) << GetParam().text;
}

// The limit of eight digits counts from the first non-zero one: "0000000012345678" has sixteen
// characters and is read, while "123456789" has nine significant digits and gives 0. Signs, blanks
// and prefixes refuse the whole text instead of ending the number early.
INSTANTIATE_TEST_SUITE_P(
    Table, HexTextValue,
    testing::Values(ValueCase{"Empty", "", 0}, ValueCase{"Zero", "0", 0},
                    ValueCase{"Lower", "abcd", 0xABCD}, ValueCase{"Mixed", "aBcD", 0xABCD},
                    ValueCase{"EightDigits", "7FFFFFFF", 0x7FFFFFFF},
                    ValueCase{"TopBitNegative", "FFFFFFFF", -1},
                    ValueCase{"HalfNegative", "80000000", INT32_MIN},
                    ValueCase{"LeadingZerosDoNotCount", "0000000012345678", 0x12345678},
                    ValueCase{"NineSignificant", "123456789", 0}, ValueCase{"Blank", " 1", 0},
                    ValueCase{"TrailingBlank", "1 ", 0}, ValueCase{"Sign", "-1", 0},
                    ValueCase{"Plus", "+1", 0}, ValueCase{"NotHex", "G", 0},
                    ValueCase{"Dash", "-", 0}, ValueCase{"DollarInside", "$10", 0},
                    ValueCase{"HexPrefix", "0x10", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct OffsetCase {
    const char* name;
    const char* text;
    // Empty means the text was refused, which keeps it apart from a valid offset of 0.
    std::optional<std::uint64_t> value;
};

class ParseHexOffset : public testing::TestWithParam<OffsetCase> {};

// Unlike hexTextValue, the top bit is no sign here: "FFFFFFFF" is 4294967295. Offsets past 4 GiB
// need this wider, unsigned reading.
TEST_P(ParseHexOffset, ReadsUpToSixteenDigitsUnsigned) {
    EXPECT_EQ(parseHexOffset(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseHexOffset,
    testing::Values(OffsetCase{"Zero", "0", 0}, OffsetCase{"Lower", "abc", 0xABC},
                    OffsetCase{"TopBitIsNoSign", "FFFFFFFF", 0xFFFFFFFFULL},
                    OffsetCase{"ThreeGiB", "C0000000", 0xC0000000ULL},
                    OffsetCase{"NineDigits", "140000002", 0x140000002ULL},
                    OffsetCase{"SixteenDigits", "FFFFFFFFFFFFFFFF", UINT64_MAX},
                    OffsetCase{"LeadingZerosDoNotCount", "00000000000000001234", 0x1234},
                    OffsetCase{"SeventeenDigits", "10000000000000000", std::nullopt},
                    OffsetCase{"Empty", "", std::nullopt}, OffsetCase{"Blank", " 1", std::nullopt},
                    OffsetCase{"Sign", "-4", std::nullopt}, OffsetCase{"Dash", "-", std::nullopt},
                    OffsetCase{"HexPrefix", "0x10", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The second argument is a minimum width, so 0x12345 asked for with 4 digits keeps all five.
TEST(HexTextForm, PadsNeverCutsAndUsesUpperCase) {
    EXPECT_EQ(hexTextForm(0), "0");
    EXPECT_EQ(hexTextForm(0xABC, 4), "0ABC");
    EXPECT_EQ(hexTextForm(0x12345, 4), "12345");
    // The cast to 32 bits comes first. Widened straight to 64 bits, -4 would print as sixteen
    // digits instead of eight.
    EXPECT_EQ(hexTextForm(static_cast<std::uint32_t>(-4)), "FFFFFFFC");
    EXPECT_EQ(hexTextForm(5368709122ULL), "140000002");
    EXPECT_EQ(hexTextForm(1, 8), "00000001");
}

// The first argument supplies the leading digit and the second the end of the code, so (5, 3)
// gives "503". Zeros are kept, as (0, 0) gives "000".
TEST(JobCodeText, IsThreeUpperCaseDigits) {
    EXPECT_EQ(jobCodeText(jobCode(0, 0)), "000");
    EXPECT_EQ(jobCodeText(jobCode(5, 3)), "503");
    EXPECT_EQ(jobCodeText(jobCode(1, 1)), "101");
}

TEST(HexFieldKey, PassesBackspaceAndHexDigitsOnly) {
    for (char32_t c : {U'\b', U'0', U'9', U'a', U'f', U'A', U'F'}) {
        EXPECT_TRUE(isHexFieldKey(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c :
         {U'G', U'g', U'-', U' ', U'\r', U'\t', U'\x16', U'\x7f', U'$', U'\u00e9', U'\uff10'}) {
        EXPECT_FALSE(isHexFieldKey(c)) << static_cast<unsigned>(c);
    }
}

struct OperandCase {
    const char* name;
    const char* text;
    int minDigits;
    const char* normal;
};

class OperandText : public testing::TestWithParam<OperandCase> {};

// Zero is the exception to the padding: "0000", empty text and unreadable text such as "12 34" all
// become a single "0", whatever minDigits asks for.
TEST_P(OperandText, NormalisesOnLeave) {
    EXPECT_EQ(field::operandText(GetParam().text, GetParam().minDigits), GetParam().normal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OperandText,
    testing::Values(OperandCase{"DataA", "a", field::kWordDigits, "000A"},
                    OperandCase{"DataAbc", "abc", field::kWordDigits, "0ABC"},
                    OperandCase{"DataZeros", "0000", field::kWordDigits, "0"},
                    OperandCase{"DataEmpty", "", field::kWordDigits, "0"},
                    OperandCase{"WordOne", "1", field::kWordDigits, "0001"},
                    OperandCase{"WordWide", "12345", field::kWordDigits, "12345"},
                    OperandCase{"WordUpper", "abcd", field::kWordDigits, "ABCD"},
                    OperandCase{"LongOne", "1", field::kLongDigits, "00000001"},
                    OperandCase{"LongWide", "12345", field::kLongDigits, "00012345"},
                    OperandCase{"WordAllOnes", "FFFFFFFF", field::kWordDigits, "FFFFFFFF"},
                    OperandCase{"LongAllOnes", "FFFFFFFF", field::kLongDigits, "FFFFFFFF"},
                    OperandCase{"LongZeros", "00000000", field::kLongDigits, "0"},
                    OperandCase{"PastedJunk", "12 34", field::kWordDigits, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shared by both bound tables. The Begin rows leave `begin` empty because their test does not read
// it.
struct BoundCase {
    const char* name;
    std::uint64_t size;
    const char* begin; // Begin's text as it stands when End is left
    const char* text;
    const char* normal;
};

class BeginField : public testing::TestWithParam<BoundCase> {};
class EndField : public testing::TestWithParam<BoundCase> {};

// The clamp leaves room for four bytes before the alignment rounds down. With size 0x1002, "FFFF"
// is cut to FFE and then aligned to FFC; clamping only to the last byte, 0x1001, would give 1000
// and leave two bytes.
TEST_P(BeginField, ClampsThenAligns) {
    EXPECT_EQ(field::beginText(GetParam().text, GetParam().size), GetParam().normal);
}

// The order matters. End is rounded down to a multiple of 4, raised to at least Begin + 4, and cut
// to the size last, so the size wins: in a file of two bytes "2" becomes 0, then 4, then 2.
TEST_P(EndField, AlignsRaisesAndClamps) {
    EXPECT_EQ(field::endText(GetParam().begin, GetParam().text, GetParam().size),
              GetParam().normal);
}

// 4098 is 0x1002, two bytes past a multiple of 4, so a clamped End may be unaligned.
constexpr std::uint64_t kSize4098 = 4098;
constexpr std::uint64_t kSize4096 = 4096;
constexpr std::uint64_t kSize3GiB = 0xC0000000;
constexpr std::uint64_t kSize5GiBPlus2 = 0x140000002;

INSTANTIATE_TEST_SUITE_P(
    Table, BeginField,
    testing::Values(BoundCase{"Over", kSize4098, "", "FFFF", "FFC"},
                    BoundCase{"Lower", kSize4098, "", "ffe", "FFC"},
                    BoundCase{"Odd", kSize4098, "", "7", "4"},
                    BoundCase{"Empty", kSize4098, "", "", "0"},
                    BoundCase{"AtSize", kSize4096, "", "1000", "FFC"},
                    BoundCase{"JustBelow", kSize4096, "", "FFD", "FFC"},
                    BoundCase{"Last", kSize4096, "", "FFC", "FFC"},
                    BoundCase{"TopBitTyped", kSize4096, "", "80000000", "FFC"},
                    BoundCase{"AllOnes", kSize4096, "", "FFFFFFFF", "FFC"},
                    BoundCase{"TwoByteFile", 2, "", "0", "0"},
                    BoundCase{"EmptyFile", 0, "", "8", "0"},
                    BoundCase{"LargeFile", kSize5GiBPlus2, "", "7FFFFFFF", "7FFFFFFC"},
                    BoundCase{"PastTwoGiB", kSize3GiB, "", "80000001", "80000000"},
                    BoundCase{"PastFourGiB", kSize5GiBPlus2, "", "140000002", "13FFFFFFC"},
                    BoundCase{"SeventeenDigits", kSize5GiBPlus2, "", "10000000000000000", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// With 0x140000002 bytes, typing exactly the size gives 140000000, because rounding comes first,
// while a larger value is cut to the unaligned size. In the last row Begin + 4 would wrap to 0 in
// 64 bits, and End must stop at the maximum instead.
INSTANTIATE_TEST_SUITE_P(
    Table, EndField,
    testing::Values(BoundCase{"ClampedToOddSize", kSize4098, "FFC", "FFFF", "1002"},
                    BoundCase{"AtBeginRaised", kSize4098, "FFC", "FFC", "1000"},
                    BoundCase{"Small", kSize4098, "0", "3", "4"},
                    BoundCase{"Aligned", kSize4098, "0", "1001", "1000"},
                    BoundCase{"AllOnesClamped", kSize4098, "0", "FFFFFFFF", "1002"},
                    BoundCase{"EmptyRaised", kSize4098, "10", "", "14"},
                    BoundCase{"ZeroRaised", kSize4098, "0", "0", "4"},
                    BoundCase{"Size4096", kSize4096, "0", "1003", "1000"},
                    BoundCase{"TwoByteFile", 2, "0", "2", "2"},
                    BoundCase{"BeginNotYetLeft", kSize4096, "2000", "10", "1000"},
                    // Files of 2 GiB and more keep their whole size as End.
                    BoundCase{"ThreeGiBStays", kSize3GiB, "0", "C0000000", "C0000000"},
                    BoundCase{"ThreeGiBBeginHigh", kSize3GiB, "BFFFFFFC", "C0000000", "C0000000"},
                    BoundCase{"ThreeGiBRaised", kSize3GiB, "A0000000", "80000000", "A0000004"},
                    BoundCase{"FiveGiBAligned", kSize5GiBPlus2, "0", "140000002", "140000000"},
                    BoundCase{"FiveGiBClamped", kSize5GiBPlus2, "0", "FFFFFFFFFF", "140000002"},
                    BoundCase{"FiveGiBTyped", kSize5GiBPlus2, "0", "FFFFFFFF", "FFFFFFFC"},
                    BoundCase{"TopBeginRaised", UINT64_MAX, "FFFFFFFFFFFFFFFC", "4",
                              "FFFFFFFFFFFFFFFF"}),
    [](const auto& info) { return std::string(info.param.name); });

// For any file size that is a multiple of 4, leaving Begin and then End yields a usable block
// as Start reads it, also for files of 2 GiB, 4 GiB and more.
TEST(BlockBounds, LeavingBothFieldsAlwaysGivesAUsableBlock) {
    using Offsets = std::initializer_list<std::uint64_t>;
    // Each size is a multiple of 4, so cutting End to the size keeps it aligned. Size 4 is the
    // tightest case, where the only block is 0 to 4.
    for (std::uint64_t size : Offsets{4, 8, 4096, 0x7FFFFFFC, 0xC0000000, 5368709120}) {
        for (std::uint64_t begin : Offsets{0, 3, 4, 0xFFF, 0x1000, 0x7FFFFFFF, 0x80000000,
                                           0xFFFFFFFF, 0x13FFFFFFF, UINT64_MAX}) {
            for (std::uint64_t end :
                 Offsets{0, 1, 4, 0x1000, 0x7FFFFFFF, 0xFFFFFFFC, 0x140000000, UINT64_MAX}) {
                const std::uint64_t b = field::boundedBegin(begin, size);
                // Takes the bounded b, not the typed begin. With size 4 and begin UINT64_MAX, b is
                // 0 and an end of 0 is raised to 4.
                const std::uint64_t e = field::boundedEnd(b, end, size);
                EXPECT_LT(b, e) << size << ' ' << begin << ' ' << end;
                EXPECT_LE(e, size);
                EXPECT_EQ(b % field::kBoundAlignment, 0u);
                EXPECT_EQ(e % field::kBoundAlignment, 0u);
            }
        }
    }
}

} // namespace
} // namespace morvane
