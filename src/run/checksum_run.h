#pragma once

// The checksum jobs' runs over a source: sum (values only), stamp (the image with a checksum
// field written) and fixsum (the image with its header checksum fixed).

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/job_value.h"
#include "ops/checksums/catalogue.h"
#include "ops/checksums/headers/header_checksums.h"
#include "ops/checksums/stamp.h"
#include "run/run_types.h"

#include <cstdint>
#include <vector>

namespace morvane::run {

// The algorithms' values over the job's part (its end clamped to the source's size), in one
// read; the report's details are SumDetails.
RunReport runSum(const SumJob& job, SourceFile& source, const RunCallbacks& callbacks = {});

// The source with the job's field written into `result` (nullptr: none); the details are
// StampDetails. The part's end is clamped to the source's size. The source is read twice (the
// value computed in a first pass, the image copied in a second): a seekable one, as execute()
// hands a stream over spooled.
RunReport runStamp(const StampJob& job, SourceFile& source, ByteSink* result,
                   const RunCallbacks& callbacks = {});

// The source's header checksum for the job's system (none: the content decides), and the image
// with the field fixed written into `result` (nullptr: none); the details are the
// ops::HeaderCheck. The rules read the source a chunk at a time, so memory stays the same
// whatever its size; the source is a seekable one (execute() spools a stream), as the sum is
// known only after a first pass.
// Throws JobError for an unknown system, and with check ops::HeaderMismatchError for a field
// that is wrong.
RunReport runFixsum(const FixsumJob& job, SourceFile& source, ByteSink* result,
                    const RunCallbacks& callbacks = {});

// What the checksum jobs report besides their results (RunReport::details).
struct SumDetails {
    std::vector<const ops::ChecksumAlgorithm*> algorithms;
    std::vector<std::vector<std::uint8_t>> values; // in the algorithms' order
};
struct StampDetails {
    const ops::ChecksumAlgorithm* algorithm = nullptr;
    ops::StampLayout layout;
    ops::StampOutcome outcome;
};

} // namespace morvane::run
