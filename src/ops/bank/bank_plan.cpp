#include "ops/bank/bank_plan.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace morvane::ops {
namespace {

std::string faultText(BankError::Fault fault, std::size_t image, std::size_t other,
                      std::uint64_t bytes, std::uint64_t limit, std::uint64_t offset,
                      std::span<const std::string> paths) {
    // A sentence that begins with a number's name begins in upper case; a path stays as it is.
    const auto named = [&](std::size_t index, bool first) {
        std::string name = bankImageName(paths, index);
        if (first && index >= paths.size()) {
            name.front() = 'I';
        }
        return name;
    };
    switch (fault) {
    case BankError::Fault::NoImages:
        return "No image to place";
    case BankError::Fault::TooManyImages:
        return "The chip of " + bytesText(limit) + " has no room for " + std::to_string(bytes) +
               " banks";
    case BankError::Fault::ImageLargerThanBank:
        return named(image, true) + " (" + bytesText(bytes) + ") is larger than its bank (" +
               bytesText(limit) + ")";
    case BankError::Fault::OutsideChip:
        return named(image, true) + "'s bank begins at " + std::to_string(offset) +
               ", past the chip's " + bytesText(limit);
    case BankError::Fault::Overlap:
        return named(other, true) + " and " + named(image, false) + " overlap from byte " +
               std::to_string(offset);
    case BankError::Fault::MirrorNotMultiple:
        return "A bank of " + bytesText(limit) + " is not a multiple of " + named(image, false) +
               " (" + bytesText(bytes) + ") to repeat";
    case BankError::Fault::EmptyImage:
        return named(image, true) + " is empty";
    case BankError::Fault::OddImageForSwap:
        return named(image, true) + " (" + bytesText(bytes) + ") is not whole 16-bit words to swap";
    case BankError::Fault::NotChipSize:
        return "The image (" + bytesText(bytes) + ") is not the chip's size (" + bytesText(limit) +
               ")";
    case BankError::Fault::BanksNotWhole:
        return "A chip of " + bytesText(limit) + " does not cut into " + std::to_string(bytes) +
               " equal banks";
    }
    return "Bad bank layout";
}

} // namespace

BankError::BankError(Fault fault, std::size_t image, std::size_t other, std::uint64_t bytes,
                     std::uint64_t limit, std::uint64_t offset)
    : JobError(faultText(fault, image, other, bytes, limit, offset, {})), fault(fault),
      image(image), other(other), bytes(bytes), limit(limit), offset(offset) {}

BankError::BankError(const BankError& error, std::vector<std::string> paths)
    : JobError(faultText(error.fault, error.image, error.other, error.bytes, error.limit,
                         error.offset, paths)),
      fault(error.fault), image(error.image), other(error.other), bytes(error.bytes),
      limit(error.limit), offset(error.offset), paths(std::move(paths)) {}

std::string bankImageName(std::span<const std::string> paths, std::size_t index) {
    const std::string number = "image " + std::to_string(index + 1);
    if (index >= paths.size()) {
        return number;
    }
    const bool shared = std::count(paths.begin(), paths.end(), paths[index]) > 1;
    return shared ? paths[index] + " as " + number : paths[index];
}

std::uint64_t equalBankBytes(std::uint64_t chipBytes, std::size_t images) {
    if (images == 0) {
        return chipBytes;
    }
    const std::uint64_t slots = std::bit_ceil(static_cast<std::uint64_t>(images));
    return chipBytes / slots;
}

BankPlan planBanks(std::uint64_t chipBytes, std::span<const BankImage> images) {
    using F = BankError::Fault;
    if (images.empty()) {
        throw BankError(F::NoImages, 0, 0, 0, chipBytes, 0);
    }
    const std::uint64_t equal = equalBankBytes(chipBytes, images.size());
    if (equal == 0) {
        throw BankError(F::TooManyImages, 0, 0, images.size(), chipBytes, 0);
    }
    BankPlan plan;
    plan.chipBytes = chipBytes;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (images[i].bytes == 0) {
            throw BankError(F::EmptyImage, i, 0, 0, 0, 0);
        }
        const std::uint64_t begin = images[i].offset.value_or(i * equal);
        if (begin >= chipBytes) {
            throw BankError(F::OutsideChip, i, 0, images[i].bytes, chipBytes, begin);
        }
        plan.banks.push_back({i, begin, 0});
    }
    std::stable_sort(plan.banks.begin(), plan.banks.end(),
                     [](const Bank& a, const Bank& b) { return a.begin < b.begin; });
    for (std::size_t k = 0; k < plan.banks.size(); ++k) {
        Bank& bank = plan.banks[k];
        const BankImage& image = images[bank.image];
        const std::uint64_t next = k + 1 < plan.banks.size() ? plan.banks[k + 1].begin : chipBytes;
        // An equal bank keeps its size; a bank placed at an offset runs to the next one.
        const std::uint64_t end = image.offset ? next : bank.begin + equal;
        const bool last = k + 1 == plan.banks.size();
        if (end > next || (!last && end == bank.begin)) {
            throw BankError(F::Overlap, plan.banks[k + 1].image, bank.image, image.bytes, 0, next);
        }
        bank.bytes = end - bank.begin;
        if (image.bytes > bank.bytes) {
            if (!last && image.offset && bank.begin + image.bytes <= chipBytes) {
                throw BankError(F::Overlap, plan.banks[k + 1].image, bank.image, image.bytes,
                                bank.bytes, next);
            }
            throw BankError(F::ImageLargerThanBank, bank.image, 0, image.bytes, bank.bytes,
                            bank.begin);
        }
        if (image.mirror && bank.bytes % image.bytes != 0) {
            throw BankError(F::MirrorNotMultiple, bank.image, 0, image.bytes, bank.bytes,
                            bank.begin);
        }
    }
    std::uint64_t at = 0;
    for (const Bank& bank : plan.banks) {
        if (bank.begin > at) {
            plan.segments.push_back({at, bank.begin - at, std::nullopt, 0});
        }
        const BankImage& image = images[bank.image];
        if (image.mirror) {
            for (std::uint64_t copy = 0; copy < bank.bytes; copy += image.bytes) {
                plan.segments.push_back({bank.begin + copy, image.bytes, bank.image, 0});
            }
        } else {
            plan.segments.push_back({bank.begin, image.bytes, bank.image, 0});
            if (image.bytes < bank.bytes) {
                plan.segments.push_back(
                    {bank.begin + image.bytes, bank.bytes - image.bytes, std::nullopt, 0});
            }
        }
        at = bank.begin + bank.bytes;
    }
    if (at < chipBytes) {
        plan.segments.push_back({at, chipBytes - at, std::nullopt, 0});
    }
    return plan;
}

std::optional<std::vector<LineLevel>> selectingLines(std::uint64_t chipBytes, const Bank& bank,
                                                     bool wordWide) {
    if (!std::has_single_bit(chipBytes) || !std::has_single_bit(bank.bytes) ||
        bank.begin % bank.bytes != 0) {
        return std::nullopt;
    }
    const unsigned low = static_cast<unsigned>(std::countr_zero(bank.bytes));
    const unsigned high = static_cast<unsigned>(std::countr_zero(chipBytes));
    const unsigned shift = wordWide ? 1 : 0;
    std::vector<LineLevel> lines;
    for (unsigned bit = high; bit-- > low;) {
        if (bit < shift) {
            break;
        }
        lines.push_back({bit - shift, ((bank.begin >> bit) & 1) != 0});
    }
    return lines;
}

std::uint64_t mirrorPeriod(std::span<const std::uint8_t> bank) {
    std::span<const std::uint8_t> part = bank;
    while (part.size() >= 2 && part.size() % 2 == 0) {
        const std::size_t half = part.size() / 2;
        if (std::memcmp(part.data(), part.data() + half, half) != 0) {
            break;
        }
        part = part.first(half);
    }
    return part.size();
}

} // namespace morvane::ops
