// The chip set's rearrangement, one loop per width so that each group is one fixed-size move.
// Two chips get a loop of their own; two byte chips, the most common set, 16 bytes at a time
// with SSE2 (every x86-64 processor has it): the plain byte loop managed about 1.2 GB/s, less
// than reading and writing the files.

#include "ops/chips/chip_groups.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane::ops {
namespace {

constexpr std::size_t kVectorBytes = 16;

// Two byte chips: the even and the odd bytes of 2 × 16 bytes at a time; returns the bytes of
// each chip done.
std::size_t dealBytePairs(const std::uint8_t* image, std::size_t perChip, std::uint8_t* even,
                          std::uint8_t* odd) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    for (; i + kVectorBytes <= perChip; i += kVectorBytes) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + 2 * i));
        const __m128i b =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + 2 * i + kVectorBytes));
        // Little-endian lanes: the even byte of each pair is the low byte of its 16-bit lane.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(even + i),
                         _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + i),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
#endif
    return i;
}

std::size_t gatherBytePairs(const std::uint8_t* even, const std::uint8_t* odd, std::size_t perChip,
                            std::uint8_t* image) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + kVectorBytes <= perChip; i += kVectorBytes) {
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + i));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(odd + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(image + 2 * i), _mm_unpacklo_epi8(e, o));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(image + 2 * i + kVectorBytes),
                         _mm_unpackhi_epi8(e, o));
    }
#endif
    return i;
}

template <std::size_t W>
void deal(const std::uint8_t* image, std::size_t groups, std::span<std::uint8_t* const> chips) {
    const std::size_t ways = chips.size();
    if (ways == 2) {
        std::uint8_t* const first = chips[0];
        std::uint8_t* const second = chips[1];
        const std::size_t done = W == 1 ? dealBytePairs(image, groups / 2, first, second) : 0;
        for (std::size_t g = 2 * done; g < groups; g += 2) {
            std::memcpy(first + g / 2 * W, image + g * W, W);
            std::memcpy(second + g / 2 * W, image + (g + 1) * W, W);
        }
        return;
    }
    for (std::size_t g = 0, row = 0; g < groups; g += ways, row += W) {
        for (std::size_t k = 0; k < ways; ++k) {
            std::memcpy(chips[k] + row, image + (g + k) * W, W);
        }
    }
}

template <std::size_t W>
void gather(std::span<const std::uint8_t* const> chips, std::size_t groups, std::uint8_t* image) {
    const std::size_t ways = chips.size();
    if (ways == 2) {
        const std::uint8_t* const first = chips[0];
        const std::uint8_t* const second = chips[1];
        const std::size_t done = W == 1 ? gatherBytePairs(first, second, groups / 2, image) : 0;
        for (std::size_t g = 2 * done; g < groups; g += 2) {
            std::memcpy(image + g * W, first + g / 2 * W, W);
            std::memcpy(image + (g + 1) * W, second + g / 2 * W, W);
        }
        return;
    }
    for (std::size_t g = 0, row = 0; g < groups; g += ways, row += W) {
        for (std::size_t k = 0; k < ways; ++k) {
            std::memcpy(image + (g + k) * W, chips[k] + row, W);
        }
    }
}

} // namespace

bool isChipWidth(std::size_t width) {
    return std::find(std::begin(kChipWidths), std::end(kChipWidths), width) !=
           std::end(kChipWidths);
}

void dealGroups(std::span<const std::uint8_t> image, std::size_t width,
                std::span<std::uint8_t* const> chips) {
    const std::size_t groups = image.size() / width;
    switch (width) {
    case 1:
        return deal<1>(image.data(), groups, chips);
    case 2:
        return deal<2>(image.data(), groups, chips);
    default:
        return deal<4>(image.data(), groups, chips);
    }
}

void gatherGroups(std::span<const std::uint8_t* const> chips, std::size_t width,
                  std::span<std::uint8_t> image) {
    const std::size_t groups = image.size() / width;
    switch (width) {
    case 1:
        return gather<1>(chips, groups, image.data());
    case 2:
        return gather<2>(chips, groups, image.data());
    default:
        return gather<4>(chips, groups, image.data());
    }
}

} // namespace morvane::ops
