#include "ops/compare/model.h"

#include <algorithm>

namespace morvane::ops::compare {

std::uint64_t AddressStage::source(std::uint64_t q) const {
    switch (kind) {
    case Kind::Xor:
        return q < limit ? q ^ value : q;
    case Kind::Lines: {
        if (q >= limit) {
            return q;
        }
        const std::uint64_t mask = lines->blockBytes() - 1;
        return (q & ~mask) | lines->source(q & mask);
    }
    case Kind::Split:
        return q < value ? 2 * q : q < 2 * value ? 2 * (q - value) + 1 : q;
    case Kind::Exchange:
        return q < value ? q + value : q < 2 * value ? q - value : q;
    case Kind::Offset:
        return q + value;
    case Kind::Rotate:
        return (q + value) % limit;
    case Kind::Repeat:
        return q % value;
    case Kind::Force: {
        const std::uint64_t bit = std::uint64_t{1} << line;
        return level ? q | bit : q & ~bit;
    }
    }
    return q;
}

std::uint64_t Model::source(std::uint64_t q) const {
    for (const AddressStage& stage : address) {
        q = stage.source(q);
    }
    return q;
}

void Model::expected(Image& good, std::uint64_t q, std::span<std::uint8_t> into,
                     std::vector<std::uint8_t>& scratch) const {
    const std::uint64_t unit = data ? data->unitBytes() : 1;
    const std::uint64_t size = good.size();
    std::size_t i = 0;
    while (i < into.size()) {
        // The longest run from i whose sources follow each other.
        const std::uint64_t first = source(q + i);
        std::size_t n = 1;
        while (i + n < into.size() && source(q + i + n) == first + n) {
            ++n;
        }
        // Read whole units around the run, so that word data maps see their words.
        const std::uint64_t from = first / unit * unit;
        const std::uint64_t to = std::min(size, (first + n + unit - 1) / unit * unit);
        scratch.resize(static_cast<std::size_t>(to - from));
        good.read(from, scratch);
        if (data) {
            const std::size_t whole = scratch.size() / unit * unit;
            data->apply(std::span(scratch).first(whole));
        }
        std::copy_n(scratch.begin() + static_cast<std::ptrdiff_t>(first - from), n,
                    into.begin() + static_cast<std::ptrdiff_t>(i));
        i += n;
    }
}

} // namespace morvane::ops::compare
