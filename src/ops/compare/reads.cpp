/*
 * Tallies chunks of bytes into running reports, one for repeated reads of a chip and one for
 * whether an image can be programmed over what a device holds. Both classes add to their totals
 * from call to call and keep just the first few addresses, so the reports stay small however much
 * differs.
 */
#include "ops/compare/reads.h"

#include <bit>
#include <cstring>

namespace morvane::ops::compare {

void ReadsTally::add(std::uint64_t address, std::span<const std::span<const std::uint8_t>> chunks,
                     std::span<std::uint8_t> majority) {
    const std::span<const std::uint8_t> first = chunks[0];
    const std::size_t n = first.size();
    // Starting from the first read means that only bytes on which the reads differ need to be
    // rewritten below.
    std::memcpy(majority.data(), first.data(), n);
    report_.bytes += n;
    bool same = true;
    for (std::size_t r = 1; r < chunks.size() && same; ++r) {
        same = std::memcmp(first.data(), chunks[r].data(), n) == 0;
    }
    if (same) {
        return;
    }
    std::array<unsigned, 8> ones{};
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t differs = 0;
        for (std::size_t r = 1; r < chunks.size(); ++r) {
            // Comparing with the first read is enough: if two reads disagree on a bit, one of them
            // also disagrees with the first.
            differs |= static_cast<std::uint8_t>(first[i] ^ chunks[r][i]);
        }
        if (differs == 0) {
            continue;
        }
        ones.fill(0);
        for (std::size_t r = 0; r < chunks.size(); ++r) {
            for (unsigned bit = 0; bit < 8; ++bit) {
                ones[bit] += (chunks[r][i] >> bit) & 1U;
            }
        }
        std::uint8_t value = 0, tied = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            // This needs exactly reads_ chunks per call. For reads 0x41, 0x40, 0x41, bit 0 has two
            // ones against one zero, so the majority is 0x41.
            const std::size_t zeros = reads_ - ones[bit];
            if (ones[bit] > zeros) {
                value |= static_cast<std::uint8_t>(1U << bit);
            } else if (ones[bit] == zeros) {
                tied |= static_cast<std::uint8_t>(1U << bit);
                value |= static_cast<std::uint8_t>(first[i] & (1U << bit));
            }
            if ((differs >> bit) & 1U) {
                ++report_.bits[bit];
            }
        }
        majority[i] = value;
        ++report_.unstable;
        const std::uint64_t at = address + i;
        if (tied != 0) {
            ++report_.tied;
            // Kept apart from the list below, so that a tie is still listed when sixteen unstable
            // addresses without one came before it.
            if (report_.firstTied.size() < kFirstUnstable) {
                report_.firstTied.push_back(at);
            }
        }
        if (report_.first.size() < kFirstUnstable) {
            UnstableByte byte;
            byte.address = at;
            for (std::size_t r = 0; r < chunks.size(); ++r) {
                byte.values.push_back(chunks[r][i]);
            }
            byte.majority = value;
            byte.tied = tied;
            report_.first.push_back(std::move(byte));
        }
    }
}

void ProgramTally::add(std::uint64_t address, std::span<const std::uint8_t> image,
                       std::span<const std::uint8_t> device) {
    const std::size_t n = std::min(image.size(), device.size());
    check_.bytes += n;
    for (std::size_t i = 0; i < n; ++i) {
        // Ones the image wants where the device holds 0: image 0xF0 over device 0x3C gives 0xC0,
        // two blocked bits. The mask drops the high bits that ~ sets by promoting to int.
        const unsigned up = image[i] & ~device[i] & 0xFFU;
        check_.changed += image[i] != device[i] ? 1 : 0;
        if (up == 0) {
            continue;
        }
        ++check_.blocked;
        check_.bits += static_cast<unsigned>(std::popcount(up));
        if (check_.first.size() < kFirstUnstable) {
            check_.first.push_back(address + i);
        }
    }
}

} // namespace morvane::ops::compare
