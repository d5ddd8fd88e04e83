#pragma once

// The command line's words for a fault of the lines job's options: the option it is in, the
// fact, and how to write it.

#include "job/line_map.h"

#include <string>

namespace morvane::cli {

// "--wire: chip A15 is reached twice (from A14 and A15); for a swap write A14=A15,A15=A14 or
// --swap A14,A15". A fault of the block (found when a FILE is read) names no option.
std::string lineFaultText(const LineError& error);

} // namespace morvane::cli
