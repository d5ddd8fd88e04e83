#pragma once

// Chip files given together, matched as one image: their interleave, in the order given and
// the reverse, one byte or one 16-bit word from each chip in turn, looked up as a merged entry
// (a console DAT's image, a software list's data area).

#include "io/source_file.h"
#include "job/job_value.h"
#include "ops/identify/identification.h"
#include "run/identify/dat_collection.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace morvane::run {

struct ChipSetMatch {
    std::vector<std::size_t> order; // the sources' places, in bus order
    std::size_t width = 1;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    ops::identify::Sha1Digest sha1{};
    std::vector<ops::identify::Hit> hits;
};

// The ways a chip set is tried in: two or four chips of one size.
bool isChipSetCount(std::size_t chips);
bool isChipSet(std::span<SourceFile* const> chips);

// The interleaves of `chips` (seekable, isChipSet) that are entries of the index, each
// confirmed by its SHA-1 (or MD5).
std::vector<ChipSetMatch> identifyChipSet(std::span<SourceFile* const> chips,
                                          const ops::identify::DatIndex& index);

// Files found together to be one entry: the match, the files' paths in its bus order, and the
// DATs its hits are of.
struct ChipFilesMatch {
    ChipSetMatch match;
    std::vector<std::string> chips;
    std::shared_ptr<const DatCollection> dats;
};

// The last step of an identify job over `files`, once each has run alone (its DATs read,
// `job.loaded`): when some file went unanswered (`answered` false), two or four files of one
// size are tried together as one chip set. Nothing for any other job, for files that are
// answered, are not such a set, or cannot be opened (their own runs said why); nothing either
// for standard input, which a run has read up.
std::vector<ChipFilesMatch>
identifyFilesTogether(const JobSpec& job, const std::vector<std::string>& files, bool answered);

} // namespace morvane::run
