#pragma once

#include "cli/console.h"
#include "cli/options.h"

#include <cstddef>
#include <string>

namespace morvane::cli {

// The extension of chip k of a set: "even" and "odd" for a pair of byte chips (the high and the
// low byte of each big-endian word), else the chip's number in bus order from 0.
std::string chipExtension(std::size_t ways, std::size_t width, std::size_t k);

// The extension of fit's results.
inline constexpr std::string_view kFitExtension = "fit";

// Runs a chip-set job (split, fit: on every FILE in order; interleave: once, on the chips) and
// reports each result on `console`: its path, a dry-run line or a JSON object per result. The
// results of one run are committed together (all the chips of a FILE, or none). Returns the exit
// code, as runFiles does.
int runChipFiles(const CliOptions& options, Console& console);

} // namespace morvane::cli
