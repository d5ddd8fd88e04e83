/*
 * Turns a line of the batch into the command line's Outcome, from which the command line's own
 * code makes the JSON text and decides whether the run was answered. Both public functions go
 * through outcomeOf(), so they judge the same facts.
 */
#include "app/batch_report.h"

#include "cli/report.h"

namespace {

namespace cli = morvane::cli;
namespace run = morvane::run;

// A batch never runs dry: a job without results (a report) runs without a folder, and is done.
cli::Outcome::Status statusOf(BatchLine::Status status) {
    switch (status) {
    case BatchLine::Status::Written:
        return cli::Outcome::Status::Written;
    case BatchLine::Status::Skipped:
        return cli::Outcome::Status::Skipped;
    case BatchLine::Status::Failed:
        break;
    }
    return cli::Outcome::Status::Failed;
}

// The facts of a result as the command line gathers them for its report.
cli::Outcome outcomeOf(const BatchLine& line) {
    const run::FileJobOutcome& ran = line.outcome;
    const std::size_t k = line.index;
    cli::Outcome outcome;
    outcome.sources = line.sources;
    outcome.index = k;
    outcome.status = statusOf(line.status);
    // A report job has no results, so the name is set only when this index has one.
    if (k < ran.results.size()) {
        outcome.result = ran.results[k];
    }
    outcome.existed = k < ran.existed.size() && ran.existed[k];
    if (line.status == BatchLine::Status::Failed) {
        outcome.errorPath = line.errorPath;
        outcome.errorOffset = line.errorOffset;
        outcome.error = line.error;
        // A failed line ends here: the report, record facts and digests belong to a run that came
        // through.
        return outcome;
    }
    outcome.report = ran.report;
    if (ran.usesRecords) {
        outcome.records = cli::RecordFacts{ran.from, ran.to, ran.base, ran.records, line.fill};
    }
    // Both lists must reach this index, so a line has either both digests or neither.
    if (k < ran.crc32.size() && k < ran.sha256.size()) {
        outcome.crc32 = ran.crc32[k];
        outcome.sha256 = ran.sha256[k];
    }
    if (!ran.notDurable.empty()) {
        outcome.notDurable = ran.notDurable;
    }
    return outcome;
}

} // namespace

std::string batchJsonLine(const morvane::JobSpec& job, const BatchLine& line) {
    return cli::jsonLine(job, outcomeOf(line));
}

bool batchLineAnswered(const morvane::JobSpec& job, const BatchLine& line) {
    return cli::answered(job, outcomeOf(line));
}
