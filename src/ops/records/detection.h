#pragma once

// Which format a file is in, from its content (never from its name).

#include "job/image_format.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvane::ops {

// How many leading bytes detectFormat looks at.
inline constexpr std::size_t kDetectionProbeBytes = 4096;

// The format of a file from its first bytes (at most kDetectionProbeBytes of them): a record
// format when they are all printable ASCII, tab, CR and LF and the first that is no blank leads
// with the format's mark (`:`, `S` and a digit, `@`), whether or not its records are valid (the
// reader reports a fault with its line); anything else, and an empty file, is a binary.
ImageFormat detectFormat(std::span<const std::uint8_t> probe);

} // namespace morvane::ops
