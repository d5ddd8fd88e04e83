#pragma once

// clrmamepro's text DATs: `clrmamepro ( name "..." version ... )`, then `game ( ... )` blocks
// with `rom ( name ... size ... crc ... )` lines.

#include "ops/identify/dat_model.h"

#include <string>
#include <string_view>

namespace morvane::ops::identify {

// Reads a whole text DAT into the sink. A block that cannot be read (a ROM without its
// parentheses, a value missing) is skipped with a warning and the rest kept; a document that is
// no such DAT, or whose block is never closed, throws DatError with the line.
void readCmproDat(std::string_view text, DatSink& sink, const std::string& source);

} // namespace morvane::ops::identify
