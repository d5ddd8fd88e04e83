#pragma once

// What became of each result of a run, and the one place that turns it into the report's
// lines: the JSON object (--json), the dry-run line, the messages. What a job adds of its own
// comes from its words (job_words.h).

#include "job/image_format.h"
#include "job/job_value.h"
#include "ops/records/flat_image.h"
#include "run/execute.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace morvane::run {
struct ChipFilesMatch;
} // namespace morvane::run

namespace morvane::cli {

// What the record layer did in a run: the FILE's format and layout, the results' format.
struct RecordFacts {
    ImageFormat from = ImageFormat::Binary;
    ImageFormat to = ImageFormat::Binary;
    std::uint64_t base = 0;
    std::optional<ops::FlatImage> image;   // a record FILE's
    std::uint8_t fill = ops::kDefaultFill; // the byte of its holes
};

struct Outcome {
    enum class Status { Written, DryRun, Skipped, Failed };

    std::vector<std::string> sources; // the FILE; interleave: the chips
    std::string result;               // "-" for standard output; empty: none named (dry run)
    std::size_t index = 0;            // which result of the run (split: the chip)
    bool streamed = false;            // written to a stream (a device, a FIFO) as it came
    bool existed = false;             // -n: this result was there, and the run was skipped
    Status status = Status::Failed;
    run::RunReport report;              // Written and DryRun
    std::optional<RecordFacts> records; // where a record format was read or written
    std::optional<std::string> crc32;   // with --json
    std::optional<std::string> sha256;
    // Written: the result holds its name, but its directory could not be flushed, so that the
    // name may not survive a power cut (why).
    std::optional<std::string> notDurable;
    std::string errorPath; // Failed: the path the error is about (a source or a result)
    std::optional<std::uint64_t> errorOffset; // Failed: where in that file (a patch's fault)
    std::string error;                        // Failed: the text, after the path
    bool verdict = false; // Failed: by the job's finding about the content, not by a fault
};

// One JSON object on one line: source (or sources), result, job, status, the job's own fields,
// and either the figures and digests or the error and the path it is about. A path that is not
// UTF-8 shows with U+FFFD, and its exact bytes follow in hex under NAME_bytes.
std::string jsonLine(const JobSpec& job, const Outcome& outcome);

// Whether a run that went through identified what it was asked about (identify: the dump);
// one that did not counts as a FILE not done in the exit code, unless the FILEs together are a
// chip set that is an entry. Its report is printed as ever.
bool answered(const JobSpec& job, const Outcome& outcome);

// The JSON object, on one line, of files that an identify job found together to be one entry
// after their runs (run::identifyFilesTogether): their paths in bus order, the interleave, the
// hits and the command that makes the image.
std::string chipSetJsonLine(const run::ChipFilesMatch& found);

// A record FILE's address ranges: "0x0-0xFF, 0x8000-0x80FF".
std::string rangesText(const ops::FlatImage& image);

// The exit status of a run: 0 every FILE done, 1 some FILE failed. A check that writes nothing
// (fixsum --check, compare, verify) answers as cmp does: 1 when it found a FILE wrong, 2 when
// some FILE could not be checked at all (`anyFault`: a failure that is no finding).
int exitStatus(const JobSpec& job, bool anyFailed, bool anyFault);

// The plain line of a dry run, in the job's words.
std::string dryRunLine(const JobSpec& job, const Outcome& outcome);

} // namespace morvane::cli
