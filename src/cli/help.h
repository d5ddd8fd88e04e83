#pragma once

// The help's layout and its shared texts: the synopsis with the FILEs a job takes, the list of
// jobs with the codes of their results, the notes under it, and fit's table of parts.

#include "cli/commands.h"

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

namespace morvane::cli {

inline constexpr std::string_view kProgram = "morvane-cli";

class HelpFormatter final : public CLI::Formatter {
  public:
    // `jobList`: the lines of the top-level help's list of jobs.
    explicit HelpFormatter(std::string jobList) : jobList_(std::move(jobList)) {}

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override;

  private:
    std::string jobList_;
};

// The list of jobs: the word jobs with their codes, then the others under their groups'
// headings.
std::string jobList(const JobCommands& commands);

// The top-level help's description and footer.
const char* programDescription();
std::string programFooter();
// The word jobs' notes on numbers, standard input and exit codes.
const char* numbersNote();
// The part numbers and their sizes, a few to a line.
std::string partTable();

} // namespace morvane::cli
