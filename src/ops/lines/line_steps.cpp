#include "ops/lines/line_steps.h"

#include <algorithm>
#include <numeric>

namespace morvane::ops {

void LineSteps::apply(std::span<std::uint8_t> in, std::span<std::uint8_t> out) const {
    if (data && direction == LineDirection::ToChip) {
        data->apply(in);
    }
    if (address) {
        address->apply(in, out);
    } else {
        std::copy(in.begin(), in.end(), out.begin());
    }
    if (data && direction == LineDirection::FromChip) {
        data->apply(out);
    }
}

LineSteps lineSteps(const LineMap& map, std::uint16_t key, LineDirection direction) {
    LineSteps steps;
    steps.direction = direction;
    if (!map.address.empty()) {
        steps.address.emplace(
            direction == LineDirection::FromChip ? map.address : inversePermutation(map.address));
    }
    if (!map.data.empty() || key != 0) {
        std::vector<unsigned> straight(map.dataLines);
        std::iota(straight.begin(), straight.end(), 0u);
        steps.data.emplace(map.data.empty() ? straight : map.data, key, direction);
    }
    return steps;
}

} // namespace morvane::ops
