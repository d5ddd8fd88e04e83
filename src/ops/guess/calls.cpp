// Calls across the middle. Every call of the form is decoded at each offset its unit allows
// (data decodes as calls too; most such targets fall outside the image and the rest land at
// random). A crossing call counts when its target is also the target of a call within one half;
// its null is the same count for the targets moved by a few units, where real calls do not land
// but random ones land as often.

#include "ops/guess/calls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace morvane::ops::guess {
namespace {

constexpr std::uint64_t kMinCallHits = 4;
constexpr double kCallCap = 60.0;
// The moves of the null, in units of the form's alignment.
constexpr std::array<std::int64_t, 4> kShifts = {1, 3, 7, 15};

double poissonLlr(double k, double lambda) {
    if (k <= lambda || lambda <= 0) {
        return 0;
    }
    return k * std::log(k / lambda) - (k - lambda);
}

std::int64_t signExtend(std::uint32_t value, int bits) {
    const std::uint32_t sign = 1U << (bits - 1);
    return static_cast<std::int64_t>(value ^ sign) - static_cast<std::int64_t>(sign);
}

std::uint32_t be16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}
std::uint32_t le16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
std::uint32_t be32(const std::uint8_t* p) {
    return be16(p) << 16 | be16(p + 2);
}
std::uint32_t le32(const std::uint8_t* p) {
    return le16(p + 2) << 16 | le16(p);
}

// The offsets at which the form's calls may start.
std::size_t unitOf(CallForm form) {
    switch (form) {
    case CallForm::X86Call:
        return 1;
    case CallForm::M68kBsr:
    case CallForm::ThumbBl:
    case CallForm::RiscvJal: // among compressed instructions
        return 2;
    default:
        return 4;
    }
}

// The call's displacement from its own offset, when the bytes at `p` (4 of them, or 5 for x86)
// are a call of the form.
std::optional<std::int64_t> displacement(CallForm form, const std::uint8_t* p) {
    switch (form) {
    case CallForm::None:
        return std::nullopt;
    case CallForm::M68kBsr: {
        const std::int64_t d = signExtend(be16(p + 2), 16);
        return be16(p) == 0x6100 && d != 0 ? std::optional(2 + d) : std::nullopt;
    }
    case CallForm::ThumbBl: {
        const std::uint32_t first = le16(p);
        const std::uint32_t second = le16(p + 2);
        if ((first & 0xF800) != 0xF000 || (second & 0xD000) != 0xD000) {
            return std::nullopt;
        }
        const std::uint32_t s = first >> 10 & 1;
        const std::uint32_t i1 = ~((second >> 13 & 1) ^ s) & 1;
        const std::uint32_t i2 = ~((second >> 11 & 1) ^ s) & 1;
        const std::uint32_t offset =
            s << 24 | i1 << 23 | i2 << 22 | (first & 0x3FF) << 12 | (second & 0x7FF) << 1;
        return 4 + signExtend(offset, 25);
    }
    case CallForm::RiscvJal: {
        const std::uint32_t w = le32(p);
        if ((w & 0xFFF) != 0x0EF) { // jal with rd = ra
            return std::nullopt;
        }
        const std::uint32_t imm = (w >> 31 & 1) << 20 | (w >> 21 & 0x3FF) << 1 |
                                  (w >> 20 & 1) << 11 | (w >> 12 & 0xFF) << 12;
        return signExtend(imm, 21);
    }
    case CallForm::PpcBl: {
        const std::uint32_t w = be32(p);
        return (w & 0xFC000003) == 0x48000001 ? std::optional(signExtend(w & 0x03FFFFFC, 26))
                                              : std::nullopt;
    }
    case CallForm::SparcCall: {
        const std::uint32_t w = be32(p);
        return w >> 30 == 1 ? std::optional(4 * signExtend(w & 0x3FFFFFFF, 30)) : std::nullopt;
    }
    case CallForm::ArmBl: {
        const std::uint32_t w = le32(p);
        return (w & 0xFF000000) == 0xEB000000
                   ? std::optional(8 + 4 * signExtend(w & 0x00FFFFFF, 24))
                   : std::nullopt;
    }
    case CallForm::AlphaBsr: {
        const std::uint32_t w = le32(p);
        return (w & 0xFFE00000) == 0xD3400000
                   ? std::optional(4 + 4 * signExtend(w & 0x001FFFFF, 21))
                   : std::nullopt;
    }
    case CallForm::X86Call:
        return p[0] == 0xE8 ? std::optional(5 + signExtend(le32(p + 1), 32)) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

CallFinding crossingCalls(std::span<const std::uint8_t> image, CallForm form) {
    CallFinding found;
    const std::size_t size = image.size();
    constexpr std::size_t kLongestCall = 5;
    if (form == CallForm::None || size < 2 * kLongestCall) {
        return found;
    }
    const std::size_t unit = unitOf(form);
    const std::size_t half = size / 2;
    std::vector<std::uint8_t> calledWithin(size);
    std::vector<std::uint64_t> crossing;
    for (std::size_t at = 0; at + kLongestCall <= size; at += unit) {
        const std::optional<std::int64_t> d = displacement(form, image.data() + at);
        if (!d) {
            continue;
        }
        const std::int64_t target = static_cast<std::int64_t>(at) + *d;
        if (target < 0 || target >= static_cast<std::int64_t>(size)) {
            continue;
        }
        const auto t = static_cast<std::uint64_t>(target);
        if ((at < half) == (t < half)) {
            calledWithin[t] = 1;
        } else {
            crossing.push_back(t);
        }
    }
    found.crossing = crossing.size();
    std::array<std::uint64_t, kShifts.size()> moved{};
    for (const std::uint64_t t : crossing) {
        found.hits += calledWithin[t];
        for (std::size_t k = 0; k < kShifts.size(); ++k) {
            const std::uint64_t m = t + static_cast<std::uint64_t>(kShifts[k]) * unit;
            moved[k] += m < size && calledWithin[m];
        }
    }
    std::sort(moved.begin(), moved.end());
    const double null = std::max(static_cast<double>(moved[0] + moved[1]) / 2, 1.0);
    if (found.hits >= kMinCallHits) {
        found.score = std::min(poissonLlr(static_cast<double>(found.hits), null), kCallCap);
    }
    return found;
}

} // namespace morvane::ops::guess
