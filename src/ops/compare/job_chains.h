#pragma once

// The existing jobs that carry out each step an explanation names, in either direction.

#include "job/job_value.h"
#include "ops/compare/explanation.h"
#include "ops/guess/transform.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::ops::compare {

// The jobs that apply `step` to an image of `size` bytes (undo: its inverse); nothing when no
// job does it for that size.
JobChain stepJobs(guess::Step step, std::uint64_t size, bool undo);
// The jobs of a whole transform (first, then second), or of its inverse.
JobChain transformJobs(guess::Transform transform, std::uint64_t size, bool undo);

// A lines run over an image of `size` bytes, the block kept to whole words with 16 data lines.
LinesJob linesJob(const LineMap& map, std::uint16_t key, LineDirection direction,
                  std::uint64_t size);

// The image turned so that byte q of the result is byte (q + by) mod size of the source.
JobChain rotationJobs(std::uint64_t by, std::uint64_t size);

// The image with address line `line` held at `level` (an open line: one part of every block
// mirrored over the other): the line exchanged with the top one, the half the top line then
// reads copied over the other, and the lines exchanged back. Images of 2^n bytes only, where
// the top line is one line; nothing for other sizes.
JobChain mirrorJobs(unsigned line, bool level, std::uint64_t size);

// The image with the address lines of `mask` inverted (byte q of the result is byte q ^ mask of
// the source), within every aligned 2^n-byte block of an image of a multiple of 2^n bytes. The
// lines job only permutes lines; turning a block back to front inverts all its lines, so the
// inverted lines are moved where whole blocks turned invert just them and moved back. Nothing
// when that would take more than kMaxInversionJobs turns.
inline constexpr std::uint64_t kMaxInversionJobs = 17;
JobChain inversionJobs(std::uint64_t mask, std::uint64_t size);

// Chains joined; nothing when either is.
JobChain joined(const JobChain& first, const JobChain& second);

} // namespace morvane::ops::compare
