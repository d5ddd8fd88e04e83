#pragma once

// Several images in one larger chip: where each image's bank lies, how it is grown to its bank
// (filled, or the image repeated, as fit grows an image to a part), and which high address
// lines select each bank. Pure arithmetic on sizes: the run streams the bytes from the plan.

#include "job/errors.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvane::ops {

// What the plan needs of each image, in the order given.
struct BankImage {
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> offset; // where its bank begins; nothing: the next equal bank
    bool mirror = false;                 // repeat the image to fill its bank
};

// One image's bank: [begin, begin + bytes) of the chip.
struct Bank {
    std::size_t image = 0; // index into the images given
    std::uint64_t begin = 0;
    std::uint64_t bytes = 0;
};

// A run of the chip's bytes: `bytes` bytes from `imageOffset` of image `image`, or fill.
struct BankSegment {
    std::uint64_t begin = 0;
    std::uint64_t bytes = 0;
    std::optional<std::size_t> image; // nothing: fill
    std::uint64_t imageOffset = 0;
};

struct BankPlan {
    std::uint64_t chipBytes = 0;
    std::vector<Bank> banks;           // in chip order
    std::vector<BankSegment> segments; // cover [0, chipBytes) in order, no gaps
};

// Sizes or offsets that do not make a chip, as facts in bytes.
class BankError : public JobError {
  public:
    enum class Fault {
        NoImages,
        TooManyImages,       // more images than `chipBytes` has bytes of banks
        ImageLargerThanBank, // image `image` (`bytes`) exceeds its bank (`limit`)
        OutsideChip,         // image `image`'s bank begins at `offset`, past the chip's `limit`
        Overlap,             // the banks of `image` and `other` share bytes from `offset`
        MirrorNotMultiple,   // bank `limit` is not a multiple of image `image`'s `bytes`
        EmptyImage,          // image `image` has no bytes
        OddImageForSwap,     // image `image` (`bytes`, odd) cannot be read as 16-bit words
        NotChipSize,         // an image of `bytes` cut as a chip of `limit`
        BanksNotWhole,       // a chip of `limit` is not `bytes` (the count) whole banks
    };
    BankError(Fault fault, std::size_t image, std::size_t other, std::uint64_t bytes,
              std::uint64_t limit, std::uint64_t offset);
    // The same fault, its images named by `paths` (every image's, in the order given) in place
    // of their numbers.
    BankError(const BankError& error, std::vector<std::string> paths);

    Fault fault;
    std::size_t image = 0;
    std::size_t other = 0;
    std::uint64_t bytes = 0;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
    std::vector<std::string> paths; // the images' paths, when the run knows them
};

// How a bank error names image `index`: its path ("rom.bin as image 2" when another image has the
// same path); "image N" (counted from 1) when `paths` does not reach it.
std::string bankImageName(std::span<const std::string> paths, std::size_t index);

// The bank size when none is given: the chip's size over the number of images rounded up to a
// power of two (3 images in 64 KiB: banks of 16 KiB).
std::uint64_t equalBankBytes(std::uint64_t chipBytes, std::size_t images);

// The plan for `images` in a chip of `chipBytes`. Images without an offset take bank k of the
// equal size (k: their place in the list); an image with an offset gets the bytes from there to
// the next bank's begin or the chip's end. Throws BankError.
BankPlan planBanks(std::uint64_t chipBytes, std::span<const BankImage> images);

// One address line of the chip at a level.
struct LineLevel {
    unsigned line = 0; // A<line>
    bool high = false;
};

// The address lines that select a bank: its begin's bits above the bank's size, when the bank
// is a power of two in size aligned to it and the chip a power of two; nothing otherwise (the
// bank is then only a range). `wordWide`: the chip's address counts 16-bit words, so A0 is the
// byte offset's bit 1. The highest line first.
std::optional<std::vector<LineLevel>> selectingLines(std::uint64_t chipBytes, const Bank& bank,
                                                     bool wordWide);

// The smallest image that `bank`'s bytes repeat, by halves: 0x4000 for a 16 KiB image doubled
// into 32 KiB; the bank's own size when its halves differ (or its size is odd).
std::uint64_t mirrorPeriod(std::span<const std::uint8_t> bank);

} // namespace morvane::ops
