#pragma once

// The steps of one lines run in one direction. From the chip the bytes move first (the
// address lines), then each value goes through the data lines and the key; to the chip the
// exact inverse, values first. The order matters for words when A0 moves: moving single bytes
// then pairs other bytes into words.

#include "job/line_map.h"
#include "ops/lines/address_lines.h"
#include "ops/lines/data_lines.h"

#include <cstdint>
#include <optional>
#include <span>

namespace morvane::ops {

struct LineSteps {
    std::optional<AddressLines> address; // nothing where the addresses stay straight
    std::optional<DataLines> data;       // nothing where values stay as they are
    LineDirection direction = LineDirection::FromChip;

    // Runs both steps in their order on whole blocks in memory: `in` and `out` are the same
    // size (a multiple of the address block) and do not overlap; `in` may be changed.
    void apply(std::span<std::uint8_t> in, std::span<std::uint8_t> out) const;
};

LineSteps lineSteps(const LineMap& map, std::uint16_t key, LineDirection direction);

} // namespace morvane::ops
