#pragma once

// How an image read (OTHER) is made from the known-good one (GOOD): each value of GOOD through
// a data map, in place (bytes, or big-endian words), then OTHER's byte at q is that image's
// byte at source(q), q running over the addresses compared. The source is a chain of address
// stages, each taking the address the one before gave.

#include "ops/compare/image.h"
#include "ops/lines/address_lines.h"
#include "ops/lines/data_lines.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace morvane::ops::compare {

struct AddressStage {
    enum class Kind {
        Xor,      // q ^ value below limit (a local byte order: words, longs), else q
        Lines,    // q's low lines through `lines` in every aligned block below limit
        Split,    // below 2 x value: even bytes first, then odd (the two chips of a bus)
        Exchange, // below 2 x value: the two halves of value bytes exchanged
        Offset,   // q + value
        Rotate,   // (q + value) mod limit
        Repeat,   // q mod value
        Force,    // address line `line` held at level `level`
    };
    Kind kind = Kind::Xor;
    std::uint64_t value = 0;
    std::uint64_t limit = 0;
    unsigned line = 0;
    bool level = false;
    std::optional<AddressLines> lines;

    std::uint64_t source(std::uint64_t q) const;
};

// Buffers a model reads through, kept from call to call.
struct ModelScratch {
    std::vector<std::uint8_t> bytes;
    std::uint64_t base = 0; // GOOD's address of bytes[0]
    std::vector<std::uint64_t> sources;
    std::vector<std::uint64_t> pages; // the pages of GOOD that sources lie in, in order
    std::vector<std::uint8_t> held;   // their bytes
};

struct Model {
    std::optional<DataLines> data; // nothing: values as they are
    std::vector<AddressStage> address;
    std::uint64_t begin = 0; // OTHER's addresses the model covers
    std::uint64_t end = 0;

    std::uint64_t source(std::uint64_t q) const;
    // Fills `into` with the bytes the model expects at OTHER's [q, q + into.size()), reading
    // GOOD; the range lies within [begin, end).
    void expected(Image& good, std::uint64_t q, std::span<std::uint8_t> into,
                  ModelScratch& scratch) const;

  private:
    // GOOD's [from, to) through the data map, into scratch.bytes from scratch.base.
    void readMapped(Image& good, std::uint64_t from, std::uint64_t to, ModelScratch& scratch) const;
};

} // namespace morvane::ops::compare
