#pragma once

// The command line's words for each job: its name in the report, its own JSON fields, its
// dry-run line, and its words for the errors a run can end with. One overload set per job,
// visited over JobSpec by the driver and the report (report.cpp, run_files.cpp).
//
// NEWJOB: one block of overloads per job (see docs/adding-a-job.md).

#include "cli/report.h"
#include "io/result_file.h"
#include "io/source_file.h"
#include "job/job_value.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace morvane::cli {

// The job's name as morvane-cli takes it ("swap", "split").
std::string cliName(const JobSpec& job);
// The "job" of the JSON report: a word job's code ("101"), else the name.
std::string jsonJobName(const JobSpec& job);
// Fields of every result's object, whatever its status (split: chip, ways, width).
void addJobFields(const JobSpec& job, const Outcome& outcome, nlohmann::ordered_json& object);
// Fields of a written or dry-run result: the part worked on and the figures.
void addRunFields(const JobSpec& job, const Outcome& outcome, nlohmann::ordered_json& object);

// The objects of a run that reports on each source after the first, one JSON line each (compare:
// one per OTHER, with the common fields in front); empty for every other job.
std::vector<nlohmann::ordered_json> perSourceFields(const JobSpec& job, const Outcome& outcome);
// Whether a run that went through answers "no" (compare: not identical; verify: not equal, or a
// chip that cannot take the image; several reads: not consistent): its FILE ends with exit
// code 1, its report printed as usual.
bool reportsDifference(const JobSpec& job, const Outcome& outcome);

// The plain report line of a result in place of its path or dry-run line (a job whose report is
// its answer: a checksum, candidates); nothing for the jobs that report their result's path.
std::optional<std::string> reportLine(const JobSpec& job, const Outcome& outcome);

// A source's path in the job's words: "-" as given for a word job, else "standard input".
std::string sourceWords(const JobSpec& job, const std::string& path);
// What a skip (-n) names as left out: the FILE ("-" as given, for a word job), or the chips.
std::string skippedSources(const JobSpec& job, const Outcome& outcome);

// The dry-run line of one result.
std::string dryRunWords(const WordJob& job, const Outcome& outcome);
std::string dryRunWords(const SplitJob& job, const Outcome& outcome);
std::string dryRunWords(const InterleaveJob& job, const Outcome& outcome);
std::string dryRunWords(const FitJob& job, const Outcome& outcome);
std::string dryRunWords(const ConvertJob& job, const Outcome& outcome);
std::string dryRunWords(const LinesJob& job, const Outcome& outcome);
std::string dryRunWords(const SumJob& job, const Outcome& outcome);
std::string dryRunWords(const StampJob& job, const Outcome& outcome);
std::string dryRunWords(const FixsumJob& job, const Outcome& outcome);
std::string dryRunWords(const GuessJob& job, const Outcome& outcome);
std::string dryRunWords(const PatchApplyJob& job, const Outcome& outcome);
std::string dryRunWords(const PatchCreateJob& job, const Outcome& outcome);
std::string dryRunWords(const BankJob& job, const Outcome& outcome);
std::string dryRunWords(const BankSplitJob& job, const Outcome& outcome);
std::string dryRunWords(const CompareJob& job, const Outcome& outcome);
std::string dryRunWords(const ReadsJob& job, const Outcome& outcome);
std::string dryRunWords(const VerifyJob& job, const Outcome& outcome);
std::string dryRunWords(const IdentifyJob& job, const Outcome& outcome);

// An empty or inverted block or image (EmptyBlockError), in the flags' terms.
std::string emptyBlockText(const JobSpec& job, const SourceFile& source);
// What follows "The file is empty" for a source of 0 bytes.
std::string emptySourceNote(const JobSpec& job);
// The words of an error met while the job read its source (jobErrorText), with our own after
// them where the text alone would puzzle (a word job's source of odd size).
std::string explainReadError(const JobSpec& job, const JobError& error, const SourceFile& source);
// The text of a job's own error (one the core words in its terms), with the flags that chose
// what it is about; other errors' texts as errorWords() gives them. `file` is the FILE the run
// read, as the user gave it, for the commands an error prints.
std::string jobErrorText(const JobSpec& job, const JobError& error, const std::string& file = {});
// The path a job's own error is about when it names one (a patch, the ROM), else nothing: the
// driver's own choice (the FILE, or the result being made) stands.
std::optional<std::string> jobErrorPath(const JobSpec& job, const JobError& error);
// Where in that file the error lies, when the job's error says (a patch's damaged record).
std::optional<std::uint64_t> jobErrorOffset(const JobSpec& job, const JobError& error);
// An error's text in the command line's words: a file error that the system numbers only
// ("I/O error 5") in the system's words ("Input/output error").
std::string errorWords(const JobError& error);
// The same for what went wrong in a commit.
std::string errorWords(const CommitProblem& problem);
// True for an error that is the job's finding about its source (a checksum found wrong by
// fixsum --check, no answer for guess --apply), not a fault that kept it from the work.
bool isVerdict(const JobError& error);

} // namespace morvane::cli
