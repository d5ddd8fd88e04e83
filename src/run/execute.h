#pragma once

// The one entry into the engine: any job (job/job_value.h) over its sources into its results.
// Every face runs its jobs here: the command line's per-file driver for all of them, the window
// and tests alike.
//
// How a host uses it, per run:
//   SourceFile source = SourceFile::open(path);
//   ResultSet results(...);                      // run/results.h: names, checks, opens
//   RunReport report = execute(job, {&source}, results.sinks(), callbacks);
//   results.commit();                            // published whole or not at all
// A dry run passes nullptr sinks. Errors are JobErrors that carry their facts: EmptyBlockError
// and EmptySourceError, FileError (io/file_error.h), SpoolError, the jobs' own.

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/job_value.h"
#include "run/records/forms.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace morvane::run {

struct RunReport {
    // The part of the source the job worked on, in bytes: a word job's block as applied
    // (word-aligned, end clamped to the source), a chip set's image (interleave: 0 and the bytes
    // of each chip).
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t resultBytes = 0;             // bytes of each result
    std::optional<std::uint64_t> wordsChanged; // word jobs, with RunCallbacks::countChanges
    // NEWJOB: what a job finds besides its results (a checksum, candidates), in the job's own
    // type; its face reads it back with std::any_cast.
    std::any details;
};

// The details of a lines run with verify: the source's digests, which the inverse of the
// result matched.
struct LinesVerified {
    std::string crc32;
    std::string sha256;
};

struct RunCallbacks {
    // Every output chunk of result `index`, in order (also in a dry run, without sinks).
    std::function<void(std::size_t index, std::span<const std::uint8_t>)> onOutput;
    std::function<void(std::uint64_t bytesDone, std::optional<std::uint64_t> total)> onProgress;
    bool countChanges = false;  // fill RunReport::wordsChanged (dry run, --json)
    std::size_t chunkBytes = 0; // 0: the default; tests choose small chunks
};

// Runs `job` over `sources` (one, or the chips of interleave, in bus order) into `results`
// (resultCount(job) sinks; nullptr entries write nothing). With `forms`, each source is decoded
// into a spool first and each result encoded on its way out. A job that reads its source at
// positions (needsPositions) gets a stream (standard input, a FIFO) spooled first.
RunReport execute(const JobSpec& job, std::span<SourceFile* const> sources,
                  std::span<ByteSink* const> results, const RunCallbacks& callbacks = {},
                  const Forms& forms = {});

} // namespace morvane::run
