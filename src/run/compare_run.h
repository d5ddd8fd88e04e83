#pragma once

// The runs of the comparisons over source files: a read against a known-good image, several
// reads of one chip against each other, a read-back against the image burnt. Each reads the
// same part (--begin/--end) of every source; the addresses reported count from the part's start
// (`base` is where it lies in the files).

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/block.h"
#include "job/job_value.h"
#include "ops/compare/explanation.h"
#include "ops/compare/reads.h"
#include "run/run_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace morvane::run {

// One explanation per OTHER (the sources after the first, GOOD).
struct CompareDetails {
    std::uint64_t base = 0;
    std::vector<ops::compare::Explanation> others;
};

struct ReadsDetails {
    std::uint64_t base = 0;
    ops::compare::ReadsReport reads;
};

struct VerifyDetails {
    std::uint64_t base = 0;
    ops::compare::Explanation explanation; // Buffer (the image) against Device (the read-back)
    std::optional<ops::compare::ProgramCheck> program;
};

// The jobs' runs: RunReport::details holds CompareDetails, ReadsDetails, VerifyDetails.
RunReport runCompare(const CompareJob& job, std::span<SourceFile* const> sources,
                     const RunCallbacks& callbacks = {});
// Writes the majority image into `result` (nullptr: a dry run); throws ReadsError when the reads
// differ in size or a bit has no majority (nothing of the run is then published).
RunReport runReads(const ReadsJob& job, std::span<SourceFile* const> sources, ByteSink* result,
                   const RunCallbacks& callbacks = {});
RunReport runVerify(const VerifyJob& job, std::span<SourceFile* const> sources,
                    const RunCallbacks& callbacks = {});

} // namespace morvane::run
