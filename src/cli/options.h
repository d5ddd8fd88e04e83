#pragma once

// The command line read into the options of one run: the CLI11 wiring, the options every job
// takes and their checks, one path for every job of cli/commands.h.

#include "cli/commands/records_terms.h"
#include "cli/validators.h"
#include "job/job_value.h"
#include "run/records/image_source.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace morvane::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFileFailed = 1;
inline constexpr int kExitUsage = 2;

// What one invocation asks for, checked and converted: the job, where its results go and how
// they are reported.
struct CliOptions {
    JobSpec job;
    std::string outDir;                // empty: each source's own directory
    std::optional<std::string> output; // -o PATH, "-" for standard output
    bool quiet = false;
    bool json = false;
    bool dryRun = false;
    bool noClobber = false;
    std::vector<std::string> files; // interleave: the chips, in bus order
    run::RecordChoices records;     // how record files are read and results written
    // --name: what the results of FILE - (standard input) in outDir are named after (split and
    // fit); empty: standard input's result goes to standard output.
    std::string standardInputName;

    // True when the (only) result goes to standard output: -o -, or FILE - without -o or
    // --name.
    bool resultToStandardOutput() const;
    // True when -o names standard output by one of its other names (/dev/stdout, /dev/fd/1, a
    // link to one): the result goes there as with -o -, under the same rules.
    bool resultNamesStandardOutput() const;
};

// Why a run must not start when standard output is a terminal: binary data there would be
// garbled with the progress line and could upset the terminal. Empty when it may start.
std::string terminalRefusal(const CliOptions& options, bool outputIsTerminal);

// Reads the command line (arguments without the program name). Returns the options, or the exit
// code when there is nothing to run: kExitDone after --help or --version (printed on stdout),
// kExitUsage after a bad command line (explained on stderr).
std::variant<CliOptions, int> parseCommandLine(const std::vector<std::string>& args);

// The texts as typed of the options every job takes; bound on the main app (before the job
// name) and on each job's subcommand alike.
struct CommonTexts {
    RangeTexts range; // --begin, --end, --length
    std::string outDir;
    std::string output;
    bool quiet = false;
    bool json = false;
    bool dryRun = false;
    bool noClobber = false;
    std::vector<std::string> files;
    RecordTexts records;
    std::string name; // --name: what standard input's results are named after (chip sets)

    bool hasStandardInput() const;
};

// Names of the options that take no value; "--name=value" for these is refused, since CLI11
// would read "--clear=false" as the flag given.
class FlagNames {
  public:
    CLI::Option* add(CLI::App& app, const std::string& name, const std::string& help);
    CLI::Option* add(CLI::App& app, const std::string& names, bool& value, const std::string& help);
    bool contains(const std::string& name) const { return names_.count(name) != 0; }

  private:
    std::set<std::string> names_;
};

// A rule of cli/validators.h as an option's check.
CLI::Validator checkedBy(std::function<std::string(const std::string&)> problem);
// 1 to `digits` hex digits, the one hex-number rule.
CLI::Validator hexNumber(int digits);

struct CommonHelp;
// Declares the options every job takes on `app`, in the words of `help`.
void addCommonOptions(CLI::App& app, CommonTexts& texts, FlagNames& flags, const CommonHelp& help);

} // namespace morvane::cli
