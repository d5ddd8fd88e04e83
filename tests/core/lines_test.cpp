// The lines job's terms and transforms: the worked vectors of both forms, the round trip on
// random permutations and images, and the faults a request can have.

#include "job/line_map.h"
#include "ops/lines/line_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 00 01 02 … of `size` bytes.
Bytes counting(std::size_t size) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

Bytes run(const LineMap& map, std::uint16_t key, LineDirection direction, const Bytes& in) {
    Bytes source = in;
    Bytes out(in.size());
    ops::lineSteps(map, key, direction).apply(source, out);
    return out;
}

struct Vector {
    const char* name;
    LineRequest request;
    std::uint16_t key;
    LineDirection direction;
    Bytes in;
    Bytes out;
    std::vector<unsigned> inverseList; // checked where given
};

constexpr auto kFrom = LineDirection::FromChip;
constexpr auto kTo = LineDirection::ToChip;

LineRequest dataList(const char* list, unsigned lines = kByteDataLines) {
    LineRequest request;
    request.dataLines = lines;
    request.dataList = list;
    return request;
}
LineRequest addressList(const char* list) {
    LineRequest request;
    request.addressList = list;
    return request;
}
LineRequest wiring(const char* pairs) {
    LineRequest request;
    request.wirings = {pairs};
    return request;
}
LineRequest swaps(std::vector<std::string> pairs) {
    LineRequest request;
    request.swaps = std::move(pairs);
    return request;
}

const Bytes kEight = counting(8);

const Vector kVectors[] = {
    // Data, byte mode, list form
    {"Reverse",
     dataList("0,1,2,3,4,5,6,7"),
     0,
     kFrom,
     {0x01, 0x12, 0x0F, 0x80, 0xA5, 0x55},
     {0x80, 0x48, 0xF0, 0x01, 0xA5, 0xAA},
     {0, 1, 2, 3, 4, 5, 6, 7}},
    {"SwapD0D1",
     dataList("7,6,5,4,3,2,0,1"),
     0,
     kFrom,
     {0x01, 0x02, 0x03, 0x55, 0xAA, 0xFE},
     {0x02, 0x01, 0x03, 0x56, 0xA9, 0xFD},
     {}},
    {"RotateLeft",
     dataList("6,5,4,3,2,1,0,7"),
     0,
     kFrom,
     {0x01, 0x80, 0x81, 0x12},
     {0x02, 0x01, 0x03, 0x24},
     {0, 7, 6, 5, 4, 3, 2, 1}},
    {"RotateLeftToChip",
     dataList("6,5,4,3,2,1,0,7"),
     0,
     kTo,
     {0x02, 0x01, 0x03, 0x24},
     {0x01, 0x80, 0x81, 0x12},
     {}},
    {"WordHalves", dataList("7-0,15-8", kWordDataLines), 0, kFrom, {0x12, 0x34}, {0x34, 0x12}, {}},
    {"ReverseThenXor", dataList("0,1,2,3,4,5,6,7"), 0xFF, kFrom, {0x01}, {0x7F}, {}},
    {"XorThenReverseToChip", dataList("0,1,2,3,4,5,6,7"), 0xFF, kTo, {0x7F}, {0x01}, {}},
    // Address, list form, on 00 01 …
    {"Interleave",
     addressList("0,2,1"),
     0,
     kFrom,
     kEight,
     {0x00, 0x04, 0x01, 0x05, 0x02, 0x06, 0x03, 0x07},
     {1, 0, 2}},
    {"InterleaveBack",
     addressList("1,0,2"),
     0,
     kFrom,
     {0x00, 0x04, 0x01, 0x05, 0x02, 0x06, 0x03, 0x07},
     kEight,
     {}},
    {"Cycled",
     addressList("0,3,2,1"),
     0,
     kFrom,
     counting(16),
     {0x00, 0x08, 0x01, 0x09, 0x02, 0x0A, 0x03, 0x0B, 0x04, 0x0C, 0x05, 0x0D, 0x06, 0x0E, 0x07,
      0x0F},
     {}},
    {"SwapA0A1",
     addressList("2,0,1"),
     0,
     kFrom,
     kEight,
     {0x00, 0x02, 0x01, 0x03, 0x04, 0x06, 0x05, 0x07},
     {}},
    {"SwapA0A1Pair",
     swaps({"A0,A1"}),
     0,
     kFrom,
     kEight,
     {0x00, 0x02, 0x01, 0x03, 0x04, 0x06, 0x05, 0x07},
     {}},
    {"ThreeCycle",
     addressList("1,2,0"),
     0,
     kFrom,
     kEight,
     {0x00, 0x01, 0x04, 0x05, 0x02, 0x03, 0x06, 0x07},
     {}},
    // Words are made after the bytes move, and undone before they move back.
    {"WordsAfterTheMove",
     [] {
         LineRequest r = dataList("7-0,15-8", kWordDataLines);
         r.addressList = "0,1";
         return r;
     }(),
     0,
     kFrom,
     {0x00, 0x01, 0x02, 0x03},
     {0x02, 0x00, 0x03, 0x01},
     {}},
    // Wiring form
    {"WiredAddressFromChip",
     wiring("A0=A1,A1=A2,A2=A0"),
     0,
     kFrom,
     kEight,
     {0x00, 0x02, 0x04, 0x06, 0x01, 0x03, 0x05, 0x07},
     {}},
    {"WiredAddressToChip",
     wiring("A0=A1,A1=A2,A2=A0"),
     0,
     kTo,
     kEight,
     {0x00, 0x04, 0x01, 0x05, 0x02, 0x06, 0x03, 0x07},
     {}},
    {"WiredDataSwap", wiring("D0=D1,D1=D0"), 0, kFrom, {0x55}, {0x56}, {}},
    {"WiredDataReverse",
     wiring("D0=D7,D1=D6,D2=D5,D3=D4,D4=D3,D5=D2,D6=D1,D7=D0"),
     0,
     kFrom,
     {0x12},
     {0x48},
     {}},
    {"WiredDataCycle",
     wiring("d0=d1, d1=d2, d2=d0"),
     0,
     kFrom,
     {0x01, 0x02, 0x04},
     {0x04, 0x01, 0x02},
     {}},
};

class LinesVector : public ::testing::TestWithParam<Vector> {};

TEST_P(LinesVector, GivesTheExpectedBytes) {
    const Vector& v = GetParam();
    const LineMap map = readLineMap(v.request);
    EXPECT_EQ(run(map, v.key, v.direction, v.in), v.out);
    // The other direction brings the bytes back.
    const LineDirection back = v.direction == kFrom ? kTo : kFrom;
    EXPECT_EQ(run(map, v.key, back, v.out), v.in);
    if (!v.inverseList.empty()) {
        const LineMap inverted = inverse(map);
        EXPECT_EQ(listOrder(map.data.empty() ? inverted.address : inverted.data), v.inverseList);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LinesVector, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinesTerms, ListsReadAsWrittenAndWiringKeepsOnlyTheLinesThatMove) {
    // Ranges run the way they are written, and come back in list order.
    EXPECT_EQ(listOrder(readLineMap(dataList("15-8,0-7", kWordDataLines)).data),
              (std::vector<unsigned>{15, 14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7}));
    // A list names its n lines, straight ones included: they set the block.
    EXPECT_EQ(readLineMap(addressList("3,2,0,1")).address.size(), 4u);
    // Wiring and swaps stop at the highest line that moves; straight ones add nothing.
    const LineMap swapped = readLineMap(swaps({"A14,A15", "A16,A17"}));
    EXPECT_EQ(swapped.address.size(), 18u);
    EXPECT_TRUE(readLineMap(wiring("A3=A3,D2=D2")).address.empty());
    // Swaps apply in order: A0,A1 then A1,A2 sends board A0 to chip A1, A1 to A2, A2 to A0.
    EXPECT_EQ(readLineMap(swaps({"A0,A1", "A1,A2"})), readLineMap(wiring("A0=A1,A1=A2,A2=A0")));
    // Swaps add to a wiring table of the same kind.
    EXPECT_EQ(readLineMap([] {
                  LineRequest r = wiring("A1=A13,A13=A1");
                  r.swaps = {"A2,A12"};
                  return r;
              }()),
              readLineMap(wiring("A1=A13,A13=A1,A2=A12,A12=A2")));
}

TEST(LinesTerms, AddressRunsFollowTheLowLinesInPlace) {
    const ops::AddressLines a0Moves(readLineMap(addressList("2,0,1")).address);
    EXPECT_EQ(a0Moves.runBytes(), 1u);
    const LineMap high = readLineMap(swaps({"A14,A15"}));
    const ops::AddressLines a14Up(high.address);
    EXPECT_EQ(a14Up.fixedLines(), 14u);
    EXPECT_EQ(a14Up.runBytes(), 0x4000u);
    EXPECT_EQ(a14Up.blockBytes(), 0x10000u);
    EXPECT_EQ(a14Up.source(0x4000), 0x8000u);
    EXPECT_EQ(a14Up.source(0xC000), 0xC000u);
    // Two blocks of 0x10000: each is worked alone.
    Bytes image(0x20000);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i >> 14);
    }
    const Bytes out = run(high, 0, kFrom, image);
    EXPECT_EQ(out[0x4000], 2);
    EXPECT_EQ(out[0x8000], 1);
    EXPECT_EQ(out[0x14000], 6);
    EXPECT_EQ(out[0x1BFFF], 5);
}

// A random permutation of `lines` lines in list form, ranges included now and then.
std::string randomList(unsigned lines, std::mt19937& random) {
    std::vector<unsigned> order(lines);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), random);
    std::string text;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const bool rangeDown = i + 1 < order.size() && order[i + 1] + 1 == order[i];
        text += (text.empty() ? "" : ",") + std::to_string(order[i]);
        if (rangeDown) {
            std::size_t end = i + 1;
            while (end + 1 < order.size() && order[end + 1] + 1 == order[end]) {
                ++end;
            }
            text += "-" + std::to_string(order[end]);
            i = end;
        }
    }
    return text;
}

TEST(LinesProperty, ToChipAfterFromChipIsTheIdentity) {
    std::mt19937 random(31);
    for (int round = 0; round < 200; ++round) {
        LineRequest request;
        request.dataLines = round % 2 == 0 ? kByteDataLines : kWordDataLines;
        request.dataList = randomList(request.dataLines, random);
        const unsigned lines = 1 + random() % 12;
        request.addressList = randomList(lines, random);
        const LineMap map = readLineMap(request);
        ASSERT_EQ(map.address.size(), lines) << *request.addressList;
        const auto key = static_cast<std::uint16_t>(random() & ((1u << request.dataLines) - 1));

        Bytes image((1u << lines) * (1 + random() % 3));
        std::generate(image.begin(), image.end(), [&] { return random() & 0xFF; });
        const Bytes dump = run(map, key, kTo, image);
        ASSERT_EQ(run(map, key, kFrom, dump), image)
            << *request.dataList << " / " << *request.addressList << " key " << key;

        // The tables agree with the permutation bit by bit.
        const ops::DataLines data(map.data, key, kFrom);
        const auto probe = static_cast<std::uint16_t>(random() & ((1u << request.dataLines) - 1));
        ASSERT_EQ(data.value(probe), applyPermutation(map.data, probe) ^ key) << *request.dataList;
        const ops::AddressLines address(map.address);
        const std::uint64_t offset = random() & (address.blockBytes() - 1);
        ASSERT_EQ(address.source(offset), applyPermutation(map.address, offset));
    }
}

struct Fault {
    const char* name;
    LineRequest request;
    std::uint64_t blockBytes; // checked against the map when not 0
    LineFault fault;
    const char* says;
};

LineRequest both(LineRequest request, const char* dataBits, const char* addressBits) {
    if (dataBits) {
        request.dataList = dataBits;
    }
    if (addressBits) {
        request.addressList = addressBits;
    }
    return request;
}

const Fault kFaults[] = {
    {"BitTwiceOneMissing", dataList("7,6,5,4,3,3,1,0"), 0, LineFault::Repeated,
     "bit 3 appears twice and bit 2 is missing (8 entries for D7..D0 expected)"},
    {"TooFewBits", dataList("7,6,5"), 0, LineFault::Count, "3 entries given, 8 expected (D7..D0)"},
    {"BitBeyondWidth", dataList("8,6,5,4,3,2,1,0"), 0, LineFault::OutOfRange,
     "bit 8 is beyond the 8 data lines D7..D0"},
    {"NotANumber", dataList("7,6,x,4,3,2,1,0"), 0, LineFault::BadEntry,
     "'x' is not a line number or a range such as 15-8"},
    {"OpenRange", dataList("7-"), 0, LineFault::BadEntry, "'7-'"},
    {"BlockNotWhole", addressList("16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,0,1"), 0x30000,
     LineFault::BlockSize,
     "17 address lines make 128 KiB blocks; the block is 0x30000 bytes, not a multiple of "
     "0x20000"},
    {"OddWords", dataList("7-0,15-8", kWordDataLines), 0x30001, LineFault::OddWords,
     "the block is 0x30001 bytes, not a whole number of 16-bit words"},
    {"TooManyAddressLines", addressList("32-0"), 0, LineFault::Count,
     "33 lines given, 1 to 32 expected"},
    {"PinReachedTwice", wiring("A14=A15"), 0, LineFault::PinTwice,
     "chip A15 is reached twice (from A14 and A15)"},
    {"BoardNamedTwice", wiring("A1=A2,A1=A3"), 0, LineFault::BoardTwice,
     "board A1 is named twice (to chip A2 and A3)"},
    {"AddressToData", wiring("A3=D2"), 0, LineFault::MixedKinds, "'A3=D2' joins an address"},
    {"HighDataLineInByteMode", wiring("D8=D0"), 0, LineFault::OutOfRange,
     "D8 is not one of the 8 data lines D7..D0"},
    {"AddressLine32", wiring("A32=A0"), 0, LineFault::OutOfRange,
     "A32 is not one of the 32 address lines A31..A0"},
    {"NotAPair", wiring("A1A2"), 0, LineFault::BadEntry, "'A1A2' is not a pair BOARD=CHIP"},
    {"DataListAndWiring", both(wiring("D0=D1,D1=D0"), "7-0", nullptr), 0, LineFault::MixedForms,
     "the data lines are given both as a list and as pairs"},
    {"AddressListAndSwap", both(swaps({"A0,A1"}), nullptr, "1,0"), 0, LineFault::MixedForms,
     "the address lines are given both"},
    {"SwapWithItself", swaps({"A1,A1"}), 0, LineFault::SameLine, "'A1,A1' names the same line"},
    {"SwapOfOne", swaps({"A1"}), 0, LineFault::BadEntry, "'A1' is not two lines"},
    {"SwapAcrossKinds", swaps({"A1,D1"}), 0, LineFault::MixedKinds, "'A1,D1' joins"},
};

class LinesFault : public ::testing::TestWithParam<Fault> {};

TEST_P(LinesFault, IsRefusedWithItsFacts) {
    const Fault& f = GetParam();
    try {
        const LineMap map = readLineMap(f.request);
        ASSERT_NE(f.blockBytes, 0u) << "read without a fault";
        checkLineBlock(map, f.blockBytes);
        FAIL() << "block accepted";
    } catch (const LineError& e) {
        EXPECT_EQ(e.facts().fault, f.fault);
        EXPECT_NE(std::string(e.what()).find(f.says), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LinesFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinesFault, FactsNameTheLines) {
    try {
        readLineMap(wiring("A14=A15"));
        FAIL();
    } catch (const LineError& e) {
        EXPECT_EQ(e.facts().kind, LineKind::Address);
        EXPECT_EQ(e.facts().line, 15u);
        EXPECT_EQ(e.facts().first, 14u);
        EXPECT_EQ(e.facts().second, 15u);
    }
    // A block of whole 2^n-byte blocks passes.
    EXPECT_NO_THROW(checkLineBlock(readLineMap(swaps({"A14,A15"})), 0x30000));
}

} // namespace
} // namespace morvane
