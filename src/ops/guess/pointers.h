#pragma once

// Pointers to strings as a signal of where things lie: code and tables hold the addresses of
// the strings they print, so when an image is placed right, many of its 32-bit words point at
// the starts of its text runs. Moving the halves moves the strings but not the pointers.

#include <cstdint>
#include <span>

namespace morvane::ops::guess {

struct PointerFinding {
    std::uint64_t hits = 0; // words that point at a string start from the most common base
    double score = 0;       // nats; 0 below kMinPointerHits
    bool littleEndian = false;
    std::uint64_t base = 0; // the address the image appears to be placed at
};

// Looks for 32-bit words (each byte order) in `image`, a whole candidate image, that point at
// one of `starts` (offsets of text runs, ascending) from an address that is a multiple of the
// image's size rounded up to a power of two (where ROMs are mapped).
PointerFinding stringPointers(std::span<const std::uint8_t> image,
                              std::span<const std::uint64_t> starts);

} // namespace morvane::ops::guess
