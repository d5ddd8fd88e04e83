#pragma once

// The jobs of the command line, one JobCommand each: its place in the help, its options (bound
// to typed texts of its own), its checks and the job value it builds through the builders of
// cli/commands/*_terms.h. Every job goes the same way through parseCommandLine.
//
// NEWJOB: a JobCommand in its family's file under cli/commands/, and a line in that family's
// list (a new family: one line in jobCommands()).

#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace morvane::cli {

// The help texts of the options every job takes, as a job words them; nullptr: the job takes
// no such option (it has no block, or no one result to name).
struct CommonHelp {
    const char* begin;
    const char* end;
    const char* length;
    const char* output;
    const char* outDir;
    const char* noClobber;
    const char* dryRun;
    const char* json;
    const char* quiet;
    bool outDirFirst = false; // --out listed before -o
};

// What the help says of a job.
struct JobInfo {
    const char* group; // the heading it is listed under; nullptr: a word job, listed first
    std::string name;
    std::string description; // the help line; the list of jobs shows it up to its colon
    std::string footer;
    CommonHelp common;
    const char* fileName = "FILE"; // what its FILEs are called: "CHIP" for interleave's
    const char* files = "";        // the help of its FILEs
    std::string codes = {};        // the result codes a word job lists
    std::string example = {};      // a command line, and what it writes
    bool writesRecords = true;     // false: a report only, no record-output options
};

class JobCommand {
  public:
    explicit JobCommand(JobInfo info) : info_(std::move(info)) {}
    virtual ~JobCommand() = default;
    JobCommand(const JobCommand&) = delete;
    JobCommand& operator=(const JobCommand&) = delete;

    const JobInfo& info() const { return info_; }
    // Declares the job's own options on its subcommand, bound to its texts.
    virtual void addOptions(CLI::App& sub, CommonTexts& common, FlagNames& flags) = 0;
    // The job from the typed texts, or the text of a usage error.
    virtual std::variant<JobSpec, std::string> build(const CommonTexts& common) const = 0;
    // The usage error of a word after the job name that it has no place for, or nothing.
    virtual std::optional<std::string> misplaced(const std::string&) const { return std::nullopt; }
    // The paths of the sources the typed FILEs name (bank: IMAGE@HEX names IMAGE).
    virtual std::vector<std::string> sourcePaths(const CommonTexts& common) const {
        return common.files;
    }
    // A text printed instead of a run (sum --algo list), or nothing.
    virtual std::optional<std::string> listing() const { return std::nullopt; }

  private:
    JobInfo info_;
};

using JobCommands = std::vector<std::unique_ptr<JobCommand>>;

// Every job, in the order of the help's list; made for one reading of a command line.
JobCommands jobCommands();

// The families' jobs (cli/commands/*.cpp).
JobCommands wordCommands();
JobCommands chipCommands();
JobCommands recordCommands();
JobCommands bankCommands();
JobCommands checksumCommands();
JobCommands guessCommands();
JobCommands lineCommands();
JobCommands compareCommands();

// The words of the options every job takes, for the word jobs and before the job name.
const CommonHelp& wordJobHelp();
// The record files' options, which every job takes.
void addRecordOptions(CLI::App& app, RecordTexts& texts, FlagNames& flags);
// Leaves the options of how records are written out of a job's help (it accepts them still).
void hideRecordOutputOptions(CLI::App& app);

} // namespace morvane::cli
