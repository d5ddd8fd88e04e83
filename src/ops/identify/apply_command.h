#pragma once

// The command of an existing job that turns a dump into a matched view: `swap --word` for
// swap16, `fit` for a header, a half or padding, `split` for lanes. A view no job makes has
// identify's own --apply.

#include "ops/identify/identification.h"

#include <string>
#include <vector>

namespace morvane::ops::identify {

// One morvane-cli command: its words after the program's name, then its input, which is the
// dump's path followed by `inputSuffix` (the result of the step before, when not empty).
struct CommandStep {
    std::vector<std::string> words;
    std::string inputSuffix;
    bool identifyApply = false; // no other job makes this view: identify --apply does
};

// The steps that make `view` of a dump of `dumpSize` bytes; none for the view as-is.
std::vector<CommandStep> applyCommand(const View& view, std::uint64_t dumpSize);

// The steps that split a dump into the chips of a lane answer.
std::vector<CommandStep> laneCommand(const LaneAnswer& answer, std::uint64_t dumpSize);

// "0x1A2B": sizes and offsets as the commands take them.
std::string hexArgument(std::uint64_t value);

} // namespace morvane::ops::identify
