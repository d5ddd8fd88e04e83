#pragma once

// What a comparison found: the first rung of the ladder that explains how OTHER differs from
// GOOD, and what remains after it.
//
//   Identical      the images are the same
//   ByteOrder      OTHER is GOOD in another byte order (one of the guess's candidates)
//   DataLines      OTHER's data lines are GOOD's permuted, some inverted
//   AddressLines   OTHER's address lines are GOOD's permuted
//   Lines          both, or either after a byte order
//   Mapping        a size or mapping fault: an overdump, one half, a mirror, a moved block
//   Different      none of these; only what remains tells
//
// The terms are those of the jobs that undo it: GOOD is OTHER after `byteOrder`, then its
// lines from the chip (`lines`, `key`), as the guess and the lines job say it.

#include "job/job_value.h"
#include "job/line_map.h"
#include "ops/compare/residual.h"
#include "ops/guess/transform.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::ops::compare {

enum class Rung { Identical, ByteOrder, DataLines, AddressLines, Lines, Mapping, Different };

enum class MappingKind {
    None,
    Overdump, // OTHER is `copies` x GOOD, every copy GOOD
    Half,     // OTHER is the half of GOOD at `offset` (a chip read at half its size)
    TopStuck, // OTHER is GOOD's size, its top address line stuck at `level`: one half twice
    Mirror,   // address line `line` (below the top) stuck at `level`: OTHER mirrors a part
    Rotated,  // OTHER is GOOD turned by `offset`: OTHER's byte q is GOOD's byte q + offset
    PartOf,   // OTHER is GOOD's bytes from `offset`
    Contains, // GOOD stands in OTHER from `offset`
};

struct Mapping {
    MappingKind kind = MappingKind::None;
    unsigned line = 0;
    bool level = false;
    std::uint64_t offset = 0;
    std::uint64_t copies = 0;
};

// Chains of jobs, each run on the one before's result. Nothing: no chain of jobs does it (a
// half that was never read cannot be made back); empty: nothing to do.
using JobChain = std::optional<std::vector<JobSpec>>;

struct Explanation {
    Rung rung = Rung::Different;
    guess::Transform byteOrder;
    LineMap lines;          // data (8 or 16) and address lines from the chip; empty: straight
    std::uint16_t key = 0;  // XOR after the data lines
    std::uint64_t mask = 0; // address lines inverted besides, where no byte order names them
    Mapping mapping;
    std::uint64_t goodSize = 0;
    std::uint64_t otherSize = 0;
    Residual residual; // what remains, at OTHER's addresses
    // Whether the rungs were tried: images that differ in few bits are told as they are.
    bool searched = false;

    // Evidence: the weakest data line's agreement (or, for 16 data lines whose addresses moved,
    // the words' counts' disagreement), the address profiles' disagreement, the blocks found at
    // one offset.
    std::optional<double> dataAgreement;
    std::optional<std::uint64_t> addressDistance;
    std::optional<std::uint64_t> wordDataDistance; // 16 data lines from the words' counts
    std::optional<unsigned> anchors;

    JobChain toOther; // GOOD -> OTHER
    JobChain toGood;  // OTHER -> GOOD
};

} // namespace morvane::ops::compare
