#pragma once

#include "job/job_value.h"
#include "run/records/image_source.h"

#include <cstddef>
#include <cstdint>
#include <optional>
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

} // namespace morvane::cli
