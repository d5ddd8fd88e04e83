#include "ops/patch/djw.h"

#include "ops/patch/section_bits.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace morvane::ops::patch {

namespace {

constexpr std::size_t kAlphabet = 256;
constexpr unsigned kMaxTables = 8;
constexpr unsigned kTableCountBits = 3;    // the number of tables, less one
constexpr unsigned kSectorBits = 5;        // the sector size in units, less one
constexpr unsigned kSectorUnit = 5;        // bytes
constexpr unsigned kLengthSymbols = 22;    // two run symbols, then move-to-front indexes 1..20
constexpr unsigned kLengthsAlwaysSent = 7; // of the code-length code's lengths
constexpr unsigned kLengthsMoreBits = 4;   // how many more are sent
constexpr unsigned kLengthCodeBits = 4;    // each code-length code's length
constexpr unsigned kMaxLengthCodeLength = 15;
constexpr unsigned kMaxCodeLength = 20;
constexpr unsigned kSelectorLengthBits = 3;
constexpr unsigned kMaxSelectorLength = 7;
constexpr unsigned kRunSymbols = 2; // symbols 0 and 1 write a run's length in bijective base 2

// The code lengths' move-to-front list starts with 0, then the lengths most sections use.
constexpr std::array<std::uint8_t, kMaxCodeLength + 1> kLengthOrder = {
    0, 4, 5, 6, 7, 8, 9, 10, 3, 11, 2, 12, 13, 1, 14, 15, 16, 17, 18, 19, 20};

// A canonical prefix code: the codes of one length are consecutive, in symbol order, and each
// length's first code follows the last of the length before, shifted.
class PrefixCode {
  public:
    // False for lengths that no prefix code has (more codes than the lengths leave room for) or
    // that code nothing.
    bool build(std::span<const std::uint8_t> lengths, unsigned maxLength) {
        count_.fill(0);
        longest_ = 0;
        for (const std::uint8_t length : lengths) {
            if (length > maxLength) {
                return false;
            }
            ++count_[length];
            longest_ = std::max<unsigned>(longest_, length);
        }
        if (longest_ == 0) {
            return false;
        }
        std::int64_t room = 1;
        std::uint32_t code = 0;
        std::uint32_t index = 0;
        for (unsigned length = 1; length <= longest_; ++length) {
            room = room * 2 - count_[length];
            if (room < 0) {
                return false;
            }
            first_[length] = code;
            start_[length] = index;
            code = (code + count_[length]) << 1;
            index += count_[length];
        }
        symbols_.clear();
        for (unsigned length = 1; length <= longest_; ++length) {
            for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
                if (lengths[symbol] == length) {
                    symbols_.push_back(static_cast<std::uint16_t>(symbol));
                }
            }
        }
        return true;
    }

    unsigned decode(SectionBits& in) const {
        std::uint32_t code = 0;
        for (unsigned length = 1; length <= longest_; ++length) {
            code = code << 1 | in.bit();
            if (code - first_[length] < count_[length]) {
                return symbols_[start_[length] + (code - first_[length])];
            }
        }
        in.fail("holds a code that its table does not have");
    }

  private:
    std::array<std::uint32_t, kMaxCodeLength + 1> count_{};
    std::array<std::uint32_t, kMaxCodeLength + 1> first_{};
    std::array<std::uint32_t, kMaxCodeLength + 1> start_{};
    std::vector<std::uint16_t> symbols_;
    unsigned longest_ = 0;
};

// Reads `out.size()` values written as move-to-front indexes: symbols 0 and 1 repeat the front
// value (a run's length in bijective base 2, lowest digit first), symbol k > 1 brings entry k - 1
// of `order` to the front and gives it. With `skip`, a value is 0 and not written where the
// value `skip` places before it is 0 (a later table's unused symbols are the earlier one's).
void readMoveToFront(SectionBits& in, const PrefixCode& code, std::span<std::uint8_t> order,
                     std::span<std::uint8_t> out, std::size_t skip) {
    std::uint64_t run = 0;
    unsigned runDigit = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        if (skip != 0 && n >= skip && out[n - skip] == 0) {
            out[n] = 0;
            continue;
        }
        if (run == 0) {
            const unsigned symbol = code.decode(in);
            if (symbol < kRunSymbols) {
                run = std::uint64_t{symbol + 1} << runDigit;
                ++runDigit;
                if (run > out.size() - n) {
                    in.fail("repeats a value past the end of its table");
                }
            } else {
                runDigit = 0;
                const std::size_t index = symbol - 1;
                if (index >= order.size()) {
                    in.fail("moves a value that its list does not have");
                }
                std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(index),
                            order.begin() + static_cast<std::ptrdiff_t>(index) + 1);
                out[n] = order[0];
                continue;
            }
        }
        out[n] = order[0];
        --run;
    }
    if (run != 0) {
        in.fail("repeats a value past the end of its table");
    }
}

} // namespace

std::vector<std::uint8_t> decodeDjw(std::span<const std::uint8_t> packed, std::uint64_t size,
                                    std::uint64_t patchAt, const char* section) {
    SectionBits in(packed, patchAt, section);
    // Every byte takes one bit at least: a size beyond that is damage, refused before memory
    // is taken for it.
    if (size == 0 || size / 8 > packed.size()) {
        in.fail("claims a size that its bits cannot hold");
    }
    const unsigned tables = in.field(kTableCountBits) + 1;
    const std::uint64_t sectorSize =
        tables > 1 ? std::uint64_t{in.field(kSectorBits) + 1} * kSectorUnit : size;
    const std::uint64_t sectors = (size - 1) / sectorSize + 1;

    // The code that the tables' code lengths are written in: its first lengths always, then as
    // many more as the field says, 4 bits each.
    std::array<std::uint8_t, kLengthSymbols> lengthCodeLengths{};
    const unsigned sent = in.field(kLengthsMoreBits) + kLengthsAlwaysSent;
    for (unsigned k = 0; k < sent; ++k) {
        lengthCodeLengths[k] = static_cast<std::uint8_t>(in.field(kLengthCodeBits));
    }
    PrefixCode lengthCode;
    if (!lengthCode.build(lengthCodeLengths, kMaxLengthCodeLength)) {
        in.fail("has code lengths that make no code");
    }
    std::vector<std::uint8_t> lengths(tables * kAlphabet);
    std::array<std::uint8_t, kLengthOrder.size()> order = kLengthOrder;
    readMoveToFront(in, lengthCode, order, lengths, kAlphabet);
    std::array<PrefixCode, kMaxTables> codes;
    for (unsigned t = 0; t < tables; ++t) {
        if (!codes[t].build(std::span(lengths).subspan(t * kAlphabet, kAlphabet), kMaxCodeLength)) {
            in.fail("has code lengths that make no code");
        }
    }

    // Which table each sector uses, move-to-front coded in a code of its own.
    std::vector<std::uint8_t> selectors(static_cast<std::size_t>(sectors), 0);
    if (tables > 1) {
        std::array<std::uint8_t, kMaxTables + 1> selectorLengths{};
        for (unsigned k = 0; k <= tables; ++k) {
            selectorLengths[k] = static_cast<std::uint8_t>(in.field(kSelectorLengthBits));
        }
        PrefixCode selectorCode;
        if (!selectorCode.build(std::span(selectorLengths).first(tables + 1), kMaxSelectorLength)) {
            in.fail("has table selectors that make no code");
        }
        std::array<std::uint8_t, kMaxTables + 1> tableOrder{};
        std::iota(tableOrder.begin(), tableOrder.end(), std::uint8_t{0});
        readMoveToFront(in, selectorCode, std::span(tableOrder).first(tables + 1), selectors, 0);
        if (std::any_of(selectors.begin(), selectors.end(),
                        [&](std::uint8_t table) { return table >= tables; })) {
            in.fail("selects a table that it does not have");
        }
    }

    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    std::size_t at = 0;
    for (const std::uint8_t table : selectors) {
        const PrefixCode& code = codes[table];
        const std::size_t end =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, at + sectorSize));
        for (; at < end; ++at) {
            out[at] = static_cast<std::uint8_t>(code.decode(in));
        }
    }
    in.expectEnd(size);
    return out;
}

} // namespace morvane::ops::patch
