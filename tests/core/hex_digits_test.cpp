// The digit codecs in runs of every length (the whole vectors and the tails after them): every
// byte value round-trips in either case, and the first character that is no digit is found
// wherever it lies, for characters on either side of each digit range.

#include "ops/records/digits.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::ops {
namespace {

constexpr std::size_t kLongestRun = 70; // past four vectors of 16 bytes, with a tail

std::vector<std::uint8_t> sample(std::size_t count, unsigned seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37 + seed * 101 + (i >> 3));
    }
    return bytes;
}

std::string reference(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

TEST(HexDigits, EveryLengthRoundTripsInEitherCase) {
    for (std::size_t count = 0; count <= kLongestRun; ++count) {
        for (unsigned seed = 0; seed < 8; ++seed) {
            const std::vector<std::uint8_t> bytes = sample(count, seed);
            std::string text(2 * count, '?');
            encodeHexDigits(bytes, text.data());
            ASSERT_EQ(text, reference(bytes)) << count;
            std::string lower = text;
            for (char& c : lower) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            for (const std::string& digits : {text, lower}) {
                std::vector<std::uint8_t> back(count, 0x55);
                EXPECT_EQ(decodeHexDigits(digits.data(), back), -1) << digits;
                EXPECT_EQ(back, bytes) << digits;
                // With the sum made on the way, counting every byte once.
                std::uint8_t sum = 0x55;
                EXPECT_EQ(decodeHexDigits(digits.data(), back, &sum), -1) << digits;
                EXPECT_EQ(sum, byteSum(bytes)) << count;
            }
        }
    }
    // All 256 values at once.
    std::vector<std::uint8_t> all(256);
    for (int b = 0; b < 256; ++b) {
        all[b] = static_cast<std::uint8_t>(b);
    }
    std::string text(512, '?');
    encodeHexDigits(all, text.data());
    EXPECT_EQ(text, reference(all));
    std::vector<std::uint8_t> back(256);
    EXPECT_EQ(decodeHexDigits(text.data(), back), -1);
    EXPECT_EQ(back, all);
}

TEST(HexDigits, FindsTheFirstCharacterThatIsNoDigit) {
    // Each neighbour of a digit range, a blank, a line end and bytes above 0x7F.
    const std::string strangers = std::string("/:@G`g \r\x80\xFF") + '\0';
    for (std::size_t count = 1; count <= kLongestRun; ++count) {
        const std::string good = reference(sample(count, 3));
        for (std::size_t at = 0; at < good.size(); ++at) {
            for (const char c : strangers) {
                std::string text = good;
                text[at] = c;
                if (at + 1 < text.size()) {
                    text[text.size() - 1] = 'Z'; // a later fault must not be the one named
                }
                std::vector<std::uint8_t> out(count);
                ASSERT_EQ(decodeHexDigits(text.data(), out), static_cast<std::ptrdiff_t>(at))
                    << "length " << count << ", '" << c << "' at " << at;
            }
        }
    }
}

// Against a plain sum, so that the decoder's sums above are checked against a known one.
TEST(HexDigits, ByteSumsWrapAtEveryLength) {
    for (std::size_t count = 0; count <= kLongestRun; ++count) {
        const std::vector<std::uint8_t> bytes = sample(count, 5);
        unsigned sum = 0;
        for (const std::uint8_t b : bytes) {
            sum += b;
        }
        EXPECT_EQ(byteSum(bytes), static_cast<std::uint8_t>(sum)) << count;
    }
    const std::vector<std::uint8_t> ones(1000, 0xFF); // 255000 = 0x3E418
    EXPECT_EQ(byteSum(ones), 0x18);
}

TEST(HexDigits, NumbersTakeTheirLowDigits) {
    char out[8];
    encodeHexNumber(0x123456789ABCDEFull, 8, out);
    EXPECT_EQ(std::string(out, 8), "89ABCDEF");
    encodeHexNumber(0xF, 1, out);
    EXPECT_EQ(out[0], 'F');
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('G'), -1);
}

} // namespace
} // namespace morvane::ops
