#pragma once

// Which format a file is in, from its content (never from its name).

#include "job/image_format.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvane::ops {

// How many leading bytes detectFormat looks at.
inline constexpr std::size_t kDetectionProbeBytes = 4096;

// The format of a file from its first bytes (at most kDetectionProbeBytes of them; `whole`
// when they are the whole file). A record format needs a first record that is valid in every
// field but its checksum (a wrong one is reported when the file is read), and a second one
// unless the first ends the file (or is the whole file); anything else, any byte outside printable
// ASCII, tab, CR and LF, and an empty file, is a binary.
ImageFormat detectFormat(std::span<const std::uint8_t> probe, bool whole);

} // namespace morvane::ops
